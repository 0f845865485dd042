// The memory figure of `jvq monitor` and of the desktop's snapshot against `free`, on this
// machine, with a gibibyte really held in a memory file system: that memory is shared memory,
// which a "used" figure that leaves it out misses by 4 % of a 24 GiB machine.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/runner.h"
#include "monitor/sampler.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::cli {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

// The "Mem:" row of `free -b`: procps 4 prints "used" as total less available.
struct FreeRow {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t shared = 0;
};

std::optional<FreeRow> run_free()
{
    const auto run = core::run_with_timeout(core::Command{.program = "/usr/bin/free", .args = {"-b"}}, 60);
    if (!run || run->wait_status != 0)
        return std::nullopt;
    std::istringstream lines(run->stdout_bytes);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Mem:"))
            continue;
        std::istringstream fields(line.substr(4));
        FreeRow row;
        std::uint64_t free_bytes = 0;
        if (fields >> row.total >> row.used >> free_bytes >> row.shared)
            return row;
    }
    return std::nullopt;
}

// The percentage on the Memory line of `jvq monitor` ("  Memory    13.5%  …").
std::optional<double> jvq_memory_percent()
{
    const auto run = core::run_with_timeout(
        core::Command{.program = JVQ_EXECUTABLE, .args = {"monitor"}, .env = {{"NO_COLOR", "1"}}}, 120);
    if (!run || run->wait_status != 0)
        return std::nullopt;
    const std::string& out = run->stdout_bytes;
    const auto line = out.find("  Memory ");
    if (line == std::string::npos)
        return std::nullopt;
    const auto start = out.find_first_not_of(' ', line + 9);
    double percent = 0;
    const auto [end, ec] = std::from_chars(out.data() + start, out.data() + out.size(), percent);
    if (ec != std::errc() || *end != '%')
        return std::nullopt;
    return percent;
}

// Takes `figure` (bytes used) between two runs of free. Other tests and builds run beside this
// one, and their memory can rise and fall again between the two runs, so a figure outside the
// bracket is taken again, however still the bracket looks; a figure that is wrong by more than
// the tolerance fails on every try.
template <typename Figure>
void expect_within_free(const char* what, Figure figure, double tolerance)
{
    constexpr int kTries = 8;
    std::string last;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const auto before = run_free();
        const auto used = figure();
        const auto after = run_free();
        ASSERT_TRUE(before && after) << "free -b gave no Mem: row";
        ASSERT_TRUE(used) << what << " gave no figure";
        const double total = static_cast<double>(after->total);
        const auto low = static_cast<double>(std::min(before->used, after->used));
        const auto high = static_cast<double>(std::max(before->used, after->used));
        if (low - tolerance * total <= *used && *used <= high + tolerance * total)
            return;
        last = std::string(what) + " says " + std::to_string(*used) + " bytes used, free between " +
               std::to_string(before->used) + " and " + std::to_string(after->used) + " of " +
               std::to_string(after->total);
    }
    ADD_FAILURE() << last;
}

TEST(MonitorMemory, JvqAndTheSnapshotAgreeWithFreeAfterAGibibyteWrittenToATmpfs)
{
    const testing_support::TempDir dir;
    const testing_support::ScopedMount tmpfs("tmpfs", dir.path(), "tmpfs", "size=1100m");
    BRISKLANE_SKIP_UNLESS_MOUNTED(tmpfs.error() != 0, "a tmpfs for the gibibyte");
    const auto before = run_free();
    ASSERT_TRUE(before) << "free -b gave no Mem: row";
    testing_support::write_file_of_size(dir.path() / "held-in-memory", kGiB);
    const auto written = run_free();
    ASSERT_TRUE(written);
    ASSERT_GE(written->shared, before->shared + kGiB * 9 / 10) << "the write did not land in shared memory";

    const auto snapshot = core::Json(monitor::take_system_snapshot());
    EXPECT_EQ(snapshot["memory"]["total"].get<std::uint64_t>(), written->total);
    expect_within_free(
        "get_system_snapshot",
        [] {
            const auto memory = core::Json(monitor::take_system_snapshot())["memory"];
            return std::optional<double>(static_cast<double>(memory["used"].get<std::uint64_t>()));
        },
        0.01);
    // jvq prints a tenth of a percent, so its figure is half of that coarser.
    const double total = static_cast<double>(written->total);
    expect_within_free(
        "jvq monitor",
        [total] {
            const auto printed = jvq_memory_percent();
            return printed ? std::optional<double>(*printed / 100.0 * total) : std::nullopt;
        },
        0.0105);
}

}  // namespace
}  // namespace brisklane::cli
