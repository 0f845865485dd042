/*
 * Covers the commands that change the achievements store without the network: recording badges,
 * recording scans and saving share links. Some checks call the pure functions on a store in
 * memory, others go through the service and read the file back. A recurring rule is that a refused
 * or repeated request leaves the file untouched. The fixture's clock is set by hand, so days and
 * times are exact.
 */
#include "achievements/local_commands.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/text.h"

#include "service_fixture.h"
#include "support/error_of.h"

namespace brisklane::achievements {
namespace {

using fixtures::kNoon;
using fixtures::ServiceWorld;
using testing_support::error_of;

// Gives 0 when the file cannot be read, so a comparison means something only once the file exists.
ino_t inode_of(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(RecordAchievement, AcceptsOnlyLocallyEarnableBadges)
{
    // The rows sit on both sides of each edge of the accepted numbers: 1 to 28, 31 to 38, and 49
    // alone.
    constexpr std::pair<unsigned, bool> rows[] = {{0, false},  {1, true},   {28, true},  {29, false}, {30, false},
                                                  {31, true},  {38, true},  {39, false}, {48, false}, {49, true},
                                                  {50, false}, {255, false}};
    for (const auto& [badge, earnable] : rows) {
        SCOPED_TRACE(badge);
        Store s;
        EXPECT_EQ(record_badge(s, badge, 100), earnable);
        // A refused badge must leave no trace in either list, and an accepted one enters both: the
        // earned badges and those still to be reported.
        EXPECT_EQ(s.badges.size(), earnable ? 1u : 0u);
        EXPECT_EQ(s.unsent.size(), earnable ? 1u : 0u);
    }
}

TEST(RecordAchievement, KeepsTheFirstTimeAndWritesTheStoreBack)
{
    ServiceWorld world;
    auto first = world.service->record_achievement(5);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(*first);
    world.clock->store(kNoon + 500);
    // `value_or(true)` turns an error into true, so only a successful answer of "not new" passes.
    EXPECT_EQ(world.service->record_achievement(5).value_or(true), false);
    const Store s = world.stored();
    // The clock has moved on by 500 seconds, yet the time of the first record stays.
    EXPECT_EQ(s.badges, (std::map<BadgeId, std::int64_t>{{5, kNoon}}));
    EXPECT_EQ(s.unsent, (std::vector<BadgeId>{5}));

    // A save replaces the file by a rename, so the same inode proves nothing was written.
    const auto written = inode_of(world.file());
    EXPECT_EQ(world.service->record_achievement(5).value_or(true), false);
    // A badge that cannot be earned locally is answered with false, not with an error.
    EXPECT_EQ(world.service->record_achievement(29).value_or(true), false);
    EXPECT_EQ(inode_of(world.file()), written) << "an unchanged store is not written again";
}

TEST(RecordAchievementScan, CountsTenADayAndRestartsOnANewDay)
{
    ServiceWorld world;
    // Twelve scans on one day: the counter stops at 10, while the pending scan goes on being
    // replaced up to the twelfth, {12, 1200, 12}.
    for (std::uint64_t n = 1; n <= 12; ++n)
        ASSERT_TRUE(world.service->record_achievement_scan({n, n * 100, std::uint32_t(n)}));
    Store s = world.stored();
    EXPECT_EQ(s.scans_today, 10u);
    EXPECT_EQ(s.scans_day, world.today());
    EXPECT_EQ(s.pending_scan, (ScanTotals{12, 1200, 12})) << "the latest scan, not a sum";
    EXPECT_TRUE(world.service->get_achievements().streak.waiting);

    // 86,400 seconds is exactly one day, so the next scan starts the counter again at 1.
    world.clock->store(kNoon + 86'400);
    ASSERT_TRUE(world.service->record_achievement_scan({1, 2, 3}));
    s = world.stored();
    EXPECT_EQ(s.scans_today, 1u);
    EXPECT_EQ(s.scans_day, world.today());
}

TEST(SaveAchievementShare, ChecksPlatformAndLink)
{
    struct Row {
        const char* platform;
        std::string url;
        const char* stored;  // nullptr: refused
    };
    const Row rows[] = {
        {"reddit", " \u00a0https://reddit.example/r/1\u3000\n", "https://reddit.example/r/1"},
        {"Reddit", "https://reddit.example/r/1", nullptr},
        {"x", "http://x.example/1", nullptr},
        {"x", "https://" + std::string(293, 'a'), nullptr},
        {"x", "https://" + std::string(292, 'a'), "https://"},
        {"bluesky", "https://", "https://"},
        {"peerlist", "https:/", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.platform) + " " + row.url.substr(0, 30));
        auto got = checked_share_url(row.platform, row.url);
        if (!row.stored) {
            EXPECT_EQ(error_of(got), "invalid_share_urls");
            continue;
        }
        ASSERT_TRUE(got) << got.error();
        // For the 300-character row only the start is given, so the size check on the next line
        // proves that nothing was cut off.
        EXPECT_TRUE(got->starts_with(row.stored));
        EXPECT_EQ(got->size(), std::string_view(core::trim_white_space(row.url)).size());
    }
}

TEST(SaveAchievementShare, StoresRemovesAndRefusesWithoutTouchingTheFile)
{
    ServiceWorld world;
    auto refused = world.service->save_achievement_share("x", "http://x.example");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid_share_urls");
    EXPECT_FALSE(std::filesystem::exists(world.file())) << "a refused link reads and writes nothing";

    ASSERT_TRUE(world.service->save_achievement_share("x", " https://x.example/1 "));
    Store s = world.stored();
    // Placed in the store directly, since this name is not among the platforms used with the
    // command.
    s.share_urls["anything"] = "https://kept.example";
    world.store(s);
    EXPECT_EQ(world.service->get_achievements().share_urls.at("x"), "https://x.example/1");

    // A blank link means removal, and this works for an unlisted platform too, so an odd entry in
    // the file can still be cleared. The other link stays.
    ASSERT_TRUE(world.service->save_achievement_share("anything", "  "));
    EXPECT_EQ(world.stored().share_urls, (std::map<std::string, std::string>{{"x", "https://x.example/1"}}));
}

TEST(LocalCommands, ConcurrentRecordsNeverLoseABadge)
{
    ServiceWorld world;
    std::vector<std::thread> threads;
    // Eight threads each alternate between a badge and the one nine higher, such as 1 and 10. The
    // two groups, 1 to 7 with 9 and 10 to 16 with 18, do not overlap, which gives 16 badges.
    // Loading, changing and saving must happen under one lock, or a thread would overwrite the
    // file with a copy that lacks another's badge.
    for (unsigned badge : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u})
        threads.emplace_back([&, badge] {
            for (int i = 0; i < 5; ++i)
                (void)world.service->record_achievement(badge + 9u * unsigned(i % 2));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(world.stored().badges.size(), 16u);
}

TEST(LocalCommands, AFailedSaveAnswersItsText)
{
    ServiceWorld world;
    std::filesystem::create_directories(world.dir.path() / "data");
    // A plain file stands where the data path needs a folder, so the folder below it cannot be
    // created. The save fails whatever the user's rights are.
    std::ofstream(world.dir.path() / "blocker") << "";
    AchievementsEnvironment env;
    env.data_dir = [&] { return std::expected<std::filesystem::path, std::string>(world.dir.path() / "blocker/data"); };
    AchievementsService service(std::move(env), std::make_unique<MemoryCredentialStore>());
    auto got = service.record_achievement(5);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("os error"), std::string::npos) << got.error();
}

}  // namespace
}  // namespace brisklane::achievements
