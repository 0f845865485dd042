/*
 * Checks how the amount of swap in use is found. parse_proc_swaps adds up the Used column of the
 * swaps table, or gives nothing when the table is malformed; swap_used_bytes reads that table
 * below a given folder and turns to meminfo when it cannot.
 */
#include "platform/swap_usage.h"

#include <gtest/gtest.h>

#include "platform/procfs.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

constexpr std::string_view kHeader = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

struct SwapsCase {
    const char* name;
    std::string text;
    // 0 means a valid table without swap areas, nullopt a text that is no such table.
    std::optional<std::uint64_t> bytes;
};
// Makes a failing case print its name instead of the struct's raw bytes.
void PrintTo(const SwapsCase& c, std::ostream* os) { *os << c.name; }
class ParseProcSwaps : public testing::TestWithParam<SwapsCase> {};

TEST_P(ParseProcSwaps, SumsTheUsedColumn)
{
    EXPECT_EQ(parse_proc_swaps(GetParam().text), GetParam().bytes);
}

// For two_areas, 262144 and 512 KiB make 262656 KiB, or 268959744 bytes. One bad row voids the
// whole table, since a partial sum would look like a real figure.
INSTANTIATE_TEST_SUITE_P(Tables, ParseProcSwaps, testing::Values(
    SwapsCase{"no_swap", std::string(kHeader), 0},
    SwapsCase{"two_areas", std::string(kHeader) + "/dev/dm-1                               partition\t8388604\t\t262144\t\t-2\n"
        "/swap\\040file                           file\t\t1048572\t\t512\t\t-3\n", (262144u + 512u) * 1024u},
    SwapsCase{"no_header", "/dev/dm-1 partition 8388604 262144 -2\n", std::nullopt},
    SwapsCase{"broken_row", std::string(kHeader) + "/dev/dm-1 partition 8388604 lots -2\n", std::nullopt}),
    [](const testing::TestParamInfo<SwapsCase>& info) { return info.param.name; });

TEST(SwapUsedBytes, FallsBackToMeminfoOnlyWhenTheTableCannotBeRead)
{
    testing_support::TempDir proc;
    testing_support::write_text_file(proc.path() / "meminfo", "MemTotal:  16000000 kB\nSwapTotal:   2097148 kB\nSwapFree:    2096124 kB\n");
    // SwapTotal 2097148 less SwapFree 2096124 leaves 1024 kB.
    EXPECT_EQ(swap_used_bytes(proc.path()), 1024u * 1024u) << "no swaps table";
    testing_support::write_text_file(proc.path() / "swaps", std::string(kHeader) + "/swap file 1048572 512 -3\n");
    EXPECT_EQ(swap_used_bytes(proc.path()), 512u * 1024u) << "the table wins";
    // Now both sources fail: the table has no header and meminfo lacks one of the two figures.
    testing_support::write_text_file(proc.path() / "swaps", "not a table\n");
    testing_support::write_text_file(proc.path() / "meminfo", "MemTotal:  16000000 kB\nSwapTotal:   2097148 kB\n");
    EXPECT_EQ(swap_used_bytes(proc.path()), std::nullopt) << "SwapFree missing";
}

}  // namespace
}  // namespace brisklane::platform
