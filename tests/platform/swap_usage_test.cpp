#include "platform/swap_usage.h"

#include <gtest/gtest.h>

namespace brisklane::platform {
namespace {

constexpr std::string_view kHeader = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

struct SwapsCase {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> bytes;
};
void PrintTo(const SwapsCase& c, std::ostream* os) { *os << c.name; }
class ParseProcSwaps : public testing::TestWithParam<SwapsCase> {};

TEST_P(ParseProcSwaps, SumsTheUsedColumn)
{
    EXPECT_EQ(parse_proc_swaps(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Tables, ParseProcSwaps, testing::Values(
    SwapsCase{"no_swap", std::string(kHeader), 0},
    SwapsCase{"two_areas", std::string(kHeader) + "/dev/dm-1                               partition\t8388604\t\t262144\t\t-2\n"
        "/swap\\040file                           file\t\t1048572\t\t512\t\t-3\n", (262144u + 512u) * 1024u},
    SwapsCase{"no_header", "/dev/dm-1 partition 8388604 262144 -2\n", std::nullopt},
    SwapsCase{"broken_row", std::string(kHeader) + "/dev/dm-1 partition 8388604 lots -2\n", std::nullopt}),
    [](const testing::TestParamInfo<SwapsCase>& info) { return info.param.name; });

TEST(ParseMeminfoSwapUsed, IsTotalMinusFree)
{
    EXPECT_EQ(parse_meminfo_swap_used("MemTotal:  16000000 kB\nSwapTotal:   2097148 kB\nSwapFree:    2096124 kB\n"), 1024u * 1024u);
    EXPECT_EQ(parse_meminfo_swap_used("MemTotal:  16000000 kB\nSwapTotal:   2097148 kB\n"), std::nullopt);
}

}  // namespace
}  // namespace brisklane::platform
