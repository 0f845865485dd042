/*
 * Runs hand-written tool listings through the parsers and checks the rankings that come out. Rows
 * pass through a parser, are grouped by the bundle that `bundle_of` returns or else by name, and
 * are then sorted and cut to the requested length. One test reads the live process list instead,
 * and the last one checks the protected names of each platform.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "monitor/network_apps.h"
#include "monitor/processes.h"

namespace brisklane::monitor {
namespace {

// pids 50 and 51 run inside one application bundle; every other process stands alone.
std::optional<AppBundle> bundle_of(std::uint32_t pid)
{
    // Both pids get the same path, so their rows must merge into one application.
    if (pid == 50 || pid == 51)
        return bundle_of_path("/Applications/Mail.app/Contents/MacOS/Mail");
    return std::nullopt;
}

TEST(TopApps, ListingRowsAndTheirGroups)
{
    // Hand-written in the layout of `ps -Aceo pid,pcpu,rss,comm`, with a CR line end.
    const auto rows = parse_app_listing(
        "  PID  %CPU    RSS COMM\n"
        "   51   3.0   2048 Mail Helper\r\n"
        "   50  10.0   1024 Mail\n"
        "    7   x.0    100 broken\n"
        "  +30   2.5    512 Google  Chrome\n"
        "   31   2.5    512 Google Chrome\n"
        "   40   1.0   4096 Brisklane\n"
        "    1   0.0    512 launchd\n"
        "   60   9.0 18014398509481984 huge\n");
    // Eight process rows go in and only pid 7 is lost, because `x.0` is no number.
    ASSERT_EQ(rows.size(), 7u) << "the header and a non-numeric processor field drop out";
    EXPECT_EQ(rows[0].name, "Mail Helper");
    EXPECT_EQ(rows[2].name, "Google Chrome") << "single spaces between the words";
    // `+30` is read as plain 30.
    EXPECT_EQ(rows[2].pid, 30u);
    // The column is in KiB: 18014398509481984 is 2^54, and times 1024 that is 2^64, one more than
    // 64 bits hold. The result stops at the maximum instead of wrapping to 0.
    EXPECT_EQ(rows.back().memory, UINT64_MAX);

    const auto apps = rank_top_apps(rows, bundle_of, 10);
    // Seven rows become five entries: pids 50 and 51 share a bundle, 30 and 31 share a name.
    ASSERT_EQ(apps.by_cpu.size(), 5u);
    EXPECT_EQ(apps.by_cpu[0].name, "Mail");
    EXPECT_EQ(apps.by_cpu[0].pid, 50u);
    // The group's figures are sums: 3.0 + 10.0 percent here, and 2048 + 1024 KiB below.
    EXPECT_EQ(apps.by_cpu[0].cpu, 13.0);
    EXPECT_EQ(apps.by_cpu[0].memory, 3072u * 1024);
    EXPECT_FALSE(apps.by_cpu[0].quittable) << "an application bundle is never quittable";
    EXPECT_EQ(apps.by_cpu[1].name, "huge");
    EXPECT_EQ(apps.by_cpu[2].name, "Google Chrome");
    EXPECT_EQ(apps.by_cpu[2].cpu, 5.0);
    EXPECT_TRUE(apps.by_cpu[2].quittable);
    // This application is on the never-quit list of every platform.
    const auto own = std::find_if(apps.by_cpu.begin(), apps.by_cpu.end(), [](auto& a) { return a.name == "Brisklane"; });
    EXPECT_FALSE(own->quittable) << "system process in any case";
    EXPECT_FALSE(apps.by_cpu.back().quittable) << "process 1";
    EXPECT_EQ(apps.by_memory[0].name, "huge");
    EXPECT_EQ(rank_top_apps(rows, bundle_of, 0).by_cpu.size(), 0u);
}

TEST(TopApps, EqualMemoryKeepsProcessorOrder)
{
    // Memory is equal throughout, so only processor use can decide the order. With a limit of 2,
    // `low` is cut although it comes first in the input.
    const std::vector<ListedProcess> rows = {{10, 1.0, 100, "low"}, {11, 5.0, 100, "high"}, {12, 3.0, 100, "mid"}};
    const auto apps = rank_top_apps(rows, bundle_of, 2);
    ASSERT_EQ(apps.by_memory.size(), 2u);
    EXPECT_EQ(apps.by_memory[0].name, "high");
    EXPECT_EQ(apps.by_memory[1].name, "mid");
    EXPECT_EQ(core::Json(apps.by_cpu[0]).dump(), R"({"pid":11,"name":"high","cpu":5.0,"memory":100,"quittable":true})");
}

TEST(TopApps, ThisMachineListsTheTestItself)
{
    // The limit is high so that the nearly idle test process is not cut from the ranking.
    const auto apps = list_top_apps(1000);
    EXPECT_FALSE(apps.by_cpu.empty());
    EXPECT_TRUE(std::any_of(apps.by_cpu.begin(), apps.by_cpu.end(),
        [](const AppUsage& a) { return a.name.starts_with("brisklane_moni"); }));
    EXPECT_FALSE(app_bundle_of_pid(-1));
}

TEST(NetworkApps, OnlyTheSecondSampleCounts)
{
    // Hand-written in the layout of `nettop -P -d -x -L 2 -s 1 -J bytes_in,bytes_out`.
    const auto apps = rank_network_apps(
        "time,,bytes_in,bytes_out,\n"
        "12:00:00.1,Mail.50,999999,999999,\n"
        ",bytes_in,bytes_out,\n"
        "Mail.50,1000,10,\n"
        "Mail Helper.51,500,0,\n"
        "com.apple.WebKit.Networking.77,300,30,\n"
        "curl.notanumber,5,5,\n"
        "idle.80,0,0,\n"
        "bad.81,-1,5,\n"
        "inf.82,inf,5,\n"
        "short.83,5\n",
        bundle_of, 10);
    // Mail, WebKit and curl remain. The idle, negative, infinite and short rows are dropped.
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].id, "/Applications/Mail.app");
    // 1000 + 500 from the two Mail processes; the 999999 stands before the second header and is
    // ignored.
    EXPECT_EQ(apps[0].down_bps, 1500.0);
    EXPECT_EQ(apps[1].id, "process:com.apple.WebKit.Networking") << "dots in a name stay";
    EXPECT_EQ(apps[2].name, "curl.notanumber") << "a suffix that is no number is part of the name";
    EXPECT_EQ(rank_network_apps("Mail.50,1,1\n", bundle_of, 0).size(), 0u);
    EXPECT_EQ(rank_network_apps("x.1,1,1\n", bundle_of, 5).size(), 1u) << "output without a header is used whole";
}

TEST(SystemProcesses, EachPlatformHasItsOwnList)
{
    EXPECT_TRUE(is_system_process("WindowServer", ProcessPlatform::MacOS));
    EXPECT_FALSE(is_system_process("Xwayland", ProcessPlatform::MacOS));
    EXPECT_TRUE(is_system_process("Xwayland", ProcessPlatform::Linux));
    EXPECT_FALSE(is_system_process("Finder", ProcessPlatform::Linux)) << "no Finder to protect on Linux";
    EXPECT_TRUE(is_system_process("gnome-session-b", ProcessPlatform::Linux)) << "the kernel's 15 bytes of a listed name";
    EXPECT_FALSE(is_system_process("gnome-session", ProcessPlatform::MacOS));
    EXPECT_FALSE(is_system_process("systemd-udevd-x", ProcessPlatform::Linux)) << "15 bytes that begin no listed name";
    EXPECT_FALSE(is_system_process("gnome-shell-calendar-server", ProcessPlatform::Linux));
    // Case does not matter: the ranking test above protects the same name written `Brisklane`.
    for (auto platform : {ProcessPlatform::MacOS, ProcessPlatform::Linux})
        EXPECT_TRUE(is_system_process("BRISKLANE", platform));
}

}  // namespace
}  // namespace brisklane::monitor
