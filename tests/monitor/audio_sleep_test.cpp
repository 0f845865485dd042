/*
 * Checks the parsers for the sound volume and for the processes that keep a computer awake. Both
 * work on text or records written in the test, so no sound device or power state is involved.
 * Sleep blockers come from two sources, the macOS assertion list and login manager locks, and each
 * merges its entries into one blocker per process with flags and reasons.
 */
#include "monitor/audio_output.h"
#include "monitor/sleep_blockers.h"

#include <gtest/gtest.h>

namespace brisklane::monitor {
namespace {

// Volume and mute state are read independently: one usable piece is enough for a result, whose
// other field stays empty, and only a text without either gives nothing.
TEST(AudioOutput, PiecesOfTheVolumeSettings)
{
    const auto normal = parse_volume_settings("output volume:50, input volume:75, alert volume:100, output muted:false\n");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->volume, 50);
    EXPECT_EQ(normal->muted, false);
    EXPECT_EQ(parse_volume_settings("output volume:missing value, output muted:missing value"), std::nullopt);
    const auto muted = parse_volume_settings("output volume:x, output muted:true");
    ASSERT_TRUE(muted);
    EXPECT_EQ(muted->volume, std::nullopt);
    EXPECT_EQ(muted->muted, true);
    // 150 is out of range, so the volume is empty, but the valid mute piece keeps the result
    // present and the arrow valid.
    EXPECT_EQ(parse_volume_settings("output volume:150, output muted:false")->volume, std::nullopt);
    EXPECT_EQ(parse_volume_settings("output volume:10, output volume:+20")->volume, 20) << "a later piece wins";
    EXPECT_EQ(parse_volume_settings(""), std::nullopt);
    EXPECT_EQ(core::Json(*muted).dump(), R"({"volume":null,"muted":true})");
}

// Hand-written in the layout of `pmset -g assertions`.
constexpr std::string_view assertions =
    "2024-06-01 10:00:00 +0200 \n"
    "Assertion status system-wide:\n"
    "   BackgroundTask                 0\n"
    "   PreventUserIdleDisplaySleep    1\n"
    "Listed by owning process:\n"
    "   pid 900(beta): [0x0000a1b2000190ab] 00:10:00 PreventUserIdleSystemSleep named: \"Syncing\" \n"
    "   pid 42(Alpha): [0x0000a1b2000190ac] 00:02:00 NoIdleSleepAssertion named: \"Playing audio\" \n"
    "   pid 42(Alpha): [0x0000a1b2000190ad] 00:02:00 PreventUserIdleDisplaySleep named: \"Playing audio\" \n"
    "\tTimeout will fire in 3600 secs Action=TimeoutActionRelease\n"
    "   pid 12(Alpha): [0x0000a1b2000190ae] 00:00:10 NoDisplaySleepAssertion named: \"Video \n"
    "   pid 13(gamma): [0x0000a1b2000190af] 00:00:10 PreventUserIdleSystemSleep\n"
    "   pid 14(delta): [0x0000a1b2000190b0] 00:00:10 BackgroundTask named: \"com.example.backup\"\n"
    "   pid x(bad): [0x0000a1b2000190b1] 00:00:10 PreventSystemSleep named: \"x\"\n"
    "Kernel Assertions: 0x4=USB\n"
    "   pid 7(kernel): [0x1] 00:00:10 PreventSystemSleep named: \"after the section\"\n";

// Only lines between the "Listed by owning process" heading and the kernel line count, so pid 7 is
// left out. Also dropped are gamma without a name part, delta with a type that blocks nothing, and
// the pid that is no number. The two lines of pid 42 merge, and their equal reason appears once.
TEST(SleepAssertions, MergedPerProcessAndSortedByNameThenPid)
{
    const auto blockers = parse_sleep_assertions(assertions);
    ASSERT_TRUE(blockers) << blockers.error();
    std::vector<std::string> seen;
    for (const auto& b : *blockers) {
        std::string reasons;
        for (const auto& r : b.reasons)
            reasons += "[" + r + "]";
        seen.push_back(b.name + " " + std::to_string(b.pid) + (b.system ? " system" : "") + (b.display ? " display" : "")
            + " " + reasons);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
        "Alpha 12 display ",  // the unclosed quote leaves it without a reason
        "Alpha 42 system display [Playing audio]",
        "beta 900 system [Syncing]",
    }));
    // Without the heading the text is an error, not an empty list, so a failed reading cannot pass
    // for a computer with no blockers.
    auto missing = parse_sleep_assertions("Assertion status system-wide:\n");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "macOS did not return its sleep assertions.");
}

// The first lock only delays sleep and the lid switch lock covers neither sleep nor idle, so both
// are dropped. The two Firefox locks become one entry with their reasons in order, and an empty
// reason adds none.
TEST(SleepAssertions, LoginManagerLocksBlockingSleepOrIdle)
{
    const std::vector<Inhibitor> locks = {
        {"sleep", "NetworkManager", "NetworkManager needs to turn off networks", "delay", 0, 800},
        {"idle", "Firefox", "video-playing", "block", 1000, 2000},
        {"sleep:idle", "Firefox", "Downloading", "block", 1000, 2000},
        {"handle-lid-switch", "gnome-settings", "lid", "block", 1000, 50},
        {"shutdown:sleep", "backup", "", "block", 0, 30},
    };
    const auto blockers = blockers_from_inhibitors(locks);
    ASSERT_EQ(blockers.size(), 2u);
    EXPECT_EQ(blockers[0].name, "Firefox");
    EXPECT_TRUE(blockers[0].system);
    EXPECT_TRUE(blockers[0].display);
    EXPECT_EQ(blockers[0].reasons, (std::vector<std::string>{"video-playing", "Downloading"}));
    EXPECT_EQ(blockers[1].name, "backup");
    EXPECT_TRUE(blockers[1].reasons.empty());
    // A bus that cannot be reached gives no value, which differs from an empty list of locks.
    EXPECT_EQ(read_logind_inhibitors("unix:path=/nonexistent/bus"), std::nullopt);
}

}  // namespace
}  // namespace brisklane::monitor
