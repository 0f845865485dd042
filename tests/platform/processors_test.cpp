/*
 * Checks how many processors the process may use, in three stages. cgroup_cpu_limit turns quota
 * files into a number of processors, run here on a made-up proc folder and cgroup mount;
 * usable_processors(mask, limit) combines that number with the affinity count as pure arithmetic;
 * the version without arguments is run on the live process. Only the last test touches real
 * process state, and it restores it.
 */
#include "platform/processors.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;

// A process's cgroup as the kernel shows it: the /proc/self/cgroup text and the settings files
// below the cgroup mount, both written by hand in the kernel's format.
struct QuotaCase {
    const char* name;
    const char* self_cgroup;                   // nullptr: no /proc/self/cgroup at all
    std::map<std::string, std::string> files;  // relative to the cgroup mount
    // In processors, quota divided by period; no value means that no quota applies.
    std::optional<double> limit;
};
void PrintTo(const QuotaCase& c, std::ostream* os) { *os << c.name; }
class CgroupCpuLimit : public testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupCpuLimit, ReadsTheSmallestQuotaOnTheWayUp)
{
    const QuotaCase& c = GetParam();
    testing_support::TempDir dir;
    const fs::path proc = dir.path() / "proc";
    const fs::path cgroup = dir.path() / "cgroup";
    fs::create_directories(proc / "self");
    fs::create_directories(cgroup);
    if (c.self_cgroup != nullptr)
        testing_support::write_text_file(proc / "self/cgroup", c.self_cgroup);
    for (const auto& [relative, text] : c.files)
        testing_support::write_text_file(cgroup / relative, text);

    const auto limit = cgroup_cpu_limit(proc, cgroup);
    if (!c.limit) {
        // The message is evaluated only when the expectation fails, which is when `limit` holds a
        // value to print.
        EXPECT_FALSE(limit) << *limit;
        return;
    }
    ASSERT_TRUE(limit);
    EXPECT_DOUBLE_EQ(*limit, *c.limit);
}

constexpr const char* kUnified = "0::/user.slice/user-1000.slice/session-2.scope\n";
// The path from kUnified without its leading slash and with one at the end, so that it can be
// joined to the mount and a file name appended.
constexpr const char* kScope = "user.slice/user-1000.slice/session-2.scope/";
// One line per hierarchy. The quota is looked up through the line that lists cpu, whose whole
// controller list "cpu,cpuacct" is also the folder name below the mount.
constexpr const char* kControllers =
    "12:pids:/docker/4f1c\n5:cpu,cpuacct:/docker/4f1c\n4:memory:/docker/4f1c\n0::/docker/4f1c\n";

// A cpu.max of "150000 100000" is 1.5 processors. With 4.0 on the scope and 0.5 on user.slice the
// parent's 0.5 wins, because each level caps those below it. "max" and a quota of -1 both mean no
// limit. The last case places a 1.0 quota beside the mount as a decoy: the answer 3.0 shows that
// ".." in the path is not followed out of it.
INSTANTIATE_TEST_SUITE_P(Hierarchies, CgroupCpuLimit, testing::Values(
    QuotaCase{"unified_without_limit", kUnified, {{std::string(kScope) + "cpu.max", "max 100000\n"}}, std::nullopt},
    QuotaCase{"unified_one_and_a_half", kUnified, {{std::string(kScope) + "cpu.max", "150000 100000\n"}}, 1.5},
    QuotaCase{"unified_parent_limits_more", kUnified,
        {{std::string(kScope) + "cpu.max", "400000 100000\n"}, {"user.slice/cpu.max", "50000 100000\n"}}, 0.5},
    QuotaCase{"unified_container_sees_itself_as_root", "0::/\n", {{"cpu.max", "200000 100000\n"}}, 2.0},
    QuotaCase{"unified_malformed_is_no_limit", kUnified, {{std::string(kScope) + "cpu.max", "lots 100000\n"}},
        std::nullopt},
    QuotaCase{"controller_files", kControllers,
        {{"cpu,cpuacct/docker/4f1c/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/docker/4f1c/cpu.cfs_period_us", "100000\n"}},
        2.5},
    QuotaCase{"controller_without_quota", kControllers,
        {{"cpu,cpuacct/docker/4f1c/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/docker/4f1c/cpu.cfs_period_us", "100000\n"}},
        std::nullopt},
    // Without a cgroup namespace the container's own cgroup is mounted as the hierarchy's root,
    // while /proc/self/cgroup still names its path on the host.
    QuotaCase{"controller_mounted_at_its_own_cgroup", kControllers,
        {{"cpu/cpu.cfs_quota_us", "50000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 0.5},
    QuotaCase{"missing_files", kUnified, {}, std::nullopt},
    QuotaCase{"missing_self_cgroup", nullptr, {{"cpu.max", "100000 100000\n"}}, std::nullopt},
    QuotaCase{"path_outside_the_namespace_reads_the_root", "0::/../../system.slice\n",
        {{"cpu.max", "300000 100000\n"}, {"../system.slice/cpu.max", "100000 100000\n"}}, 3.0}),
    [](const testing::TestParamInfo<QuotaCase>& info) { return info.param.name; });

struct UsableCase {
    const char* name;
    // The number of processors the affinity mask allows, not the mask's bits.
    unsigned mask;
    std::optional<double> limit;
    unsigned usable;
};
void PrintTo(const UsableCase& c, std::ostream* os) { *os << c.name; }
class UsableProcessors : public testing::TestWithParam<UsableCase> {};

TEST_P(UsableProcessors, TakeTheMaskOrTheRoundedUpQuota)
{
    const UsableCase& c = GetParam();
    EXPECT_EQ(usable_processors(c.mask, c.limit), c.usable);
}

// The quota is rounded up before the smaller number is taken: 1.5 gives 2 of 8, and 0.2 gives 1.
// The result never falls below one, even for a mask count of 0, so a caller can use it as a thread
// count.
INSTANTIATE_TEST_SUITE_P(Limits, UsableProcessors, testing::Values(
    UsableCase{"mask_alone", 8, std::nullopt, 8},
    UsableCase{"quota_below_the_mask", 8, 1.5, 2},
    UsableCase{"mask_below_the_quota", 1, 4.0, 1},
    UsableCase{"small_quota_keeps_one", 8, 0.2, 1},
    UsableCase{"empty_mask_keeps_one", 0, std::nullopt, 1}),
    [](const testing::TestParamInfo<UsableCase>& info) { return info.param.name; });

// The calling process's own answer follows its affinity mask, as `taskset -c 0` sets it.
TEST(UsableProcessorsOfThisProcess, FollowTheAffinityMask)
{
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor already allowed instead of assuming number 0, which a container's
    // mask may leave out.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned usable = usable_processors();
    // The old mask is restored before the result is judged, so later tests in this process do not
    // stay pinned to one processor.
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usable, 1u);
}

}  // namespace
}  // namespace brisklane::platform
