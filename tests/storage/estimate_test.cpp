/*
 * Checks the size estimates given for a list of category ids. Each test fills a fake home folder,
 * asks for ids and compares the reply as JSON text, so that a size of null and a size of 0 stay
 * distinct. A budget with a cancel flag and a deadline limits the measuring, and the two end
 * differently: a passed deadline keeps the records without sizes, a cancellation drops them all.
 * The last test uses the entry point that takes a scan identifier.
 */
#include "storage/estimate.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"
#include "support/trash_home.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::allocated_bytes;
using testing_support::write_file_of_size;

// Each call makes its own flag, so cancelling one budget does not touch another. Five minutes is
// far more than these small trees need, and the steady clock is not moved by changes to the system
// time.
MeasureBudget open_budget()
{
    return {.cancel = std::make_shared<std::atomic<bool>>(false), .deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5)};
}

// Comparing text also covers key order and shows a missing size as null.
std::string reply(const std::vector<ReclaimEstimate>& estimates)
{
    return core::Json(estimates).dump();
}

class EstimateCategories : public testing::Test {
protected:
    testing_support::FakeHome home_;
};

TEST_F(EstimateCategories, MeasuresKnownIdsInRequestOrder)
{
    const fs::path cache = home_.path() / "Library/Caches/com.example.app/blob";
    const fs::path trashed = home_.path() / ".Trash/old.bin";
    write_file_of_size(cache, 200'000);
    write_file_of_size(trashed, 30'000);
    // Following this link would add the cache's 200,000 bytes to the trash.
    fs::create_symlink(home_.path() / "Library/Caches", home_.path() / ".Trash/link");  // adds nothing

    // Four ids give three records: "unknown" is skipped without an error, while the repeated
    // "trash" is answered twice.
    const auto estimates = estimate_categories({"caches", "unknown", "trash", "trash"}, open_budget());
    EXPECT_EQ(reply(estimates), core::Json::array({
        {{"id", "caches"}, {"bytes", allocated_bytes(cache)}, {"kind", "reclaimable"}},
        {{"id", "trash"}, {"bytes", allocated_bytes(trashed)}, {"kind", "reclaimable"}},
        {{"id", "trash"}, {"bytes", allocated_bytes(trashed)}, {"kind", "reclaimable"}},
    }).dump()) << "folders add only what they hold, and a repeated id is measured again";
}

TEST_F(EstimateCategories, MissingFoldersAreNullAndEmptyOnesZero)
{
    const fs::path npm = home_.path() / ".npm/_cacache/index";
    write_file_of_size(npm, 10'000);
    // Created but left empty, which must give 0. Nothing is created for "xcode", which gives null:
    // no folder was there to measure.
    home_.make_dir("Library/Logs");
    const auto estimates = estimate_categories({"xcode", "logs", "devcaches"}, open_budget());
    // For "devcaches" the npm folder alone is present, and its size is the whole answer.
    EXPECT_EQ(reply(estimates), core::Json::array({
        {{"id", "xcode"}, {"bytes", nullptr}, {"kind", "reclaimable"}},
        {{"id", "logs"}, {"bytes", 0}, {"kind", "reclaimable"}},
        {{"id", "devcaches"}, {"bytes", allocated_bytes(npm)}, {"kind", "reclaimable"}},
    }).dump());
}

// Downloads, Pictures and iCloud Drive are folders the removal guard always refuses; a scan's
// scope is only read, so its size must still arrive.
TEST_F(EstimateCategories, ScopeFoldersAreMeasuredThoughTheGuardProtectsThem)
{
    const fs::path download = home_.path() / "Downloads/installer.dmg";
    const fs::path photo = home_.path() / "Pictures/photo.jpg";
    write_file_of_size(download, 40'000);
    write_file_of_size(photo, 20'000);
    const auto estimates = estimate_categories({"downloads", "photos", "icloud"}, open_budget());
    // The kind is "scope" here, not "reclaimable". No iCloud folder was created, so its record
    // stays in the reply with null.
    EXPECT_EQ(reply(estimates), core::Json::array({
        {{"id", "downloads"}, {"bytes", allocated_bytes(download)}, {"kind", "scope"}},
        {{"id", "photos"}, {"bytes", allocated_bytes(photo)}, {"kind", "scope"}},
        {{"id", "icloud"}, {"bytes", nullptr}, {"kind", "scope"}},
    }).dump());
}

TEST_F(EstimateCategories, ASpentBudgetKeepsTheRecordsWithoutSizes)
{
    // The trash holds a file, so its null below comes from the deadline and not from a missing
    // folder.
    write_file_of_size(home_.path() / ".Trash/old.bin", 30'000);
    MeasureBudget expired = open_budget();
    // Set to the present moment, so it has passed by the time the measuring looks at the clock.
    expired.deadline = std::chrono::steady_clock::now();
    EXPECT_EQ(reply(estimate_categories({"trash", "downloads"}, expired)), core::Json::array({
        {{"id", "trash"}, {"bytes", nullptr}, {"kind", "reclaimable"}},
        {{"id", "downloads"}, {"bytes", nullptr}, {"kind", "scope"}},
    }).dump());

    MeasureBudget cancelled = open_budget();
    // The cast gives write access to the flag. open_budget() created it as a non-const object, so
    // storing through the pointer is well defined.
    std::const_pointer_cast<std::atomic<bool>>(cancelled.cancel)->store(true);
    EXPECT_TRUE(estimate_categories({"trash"}, cancelled).empty()) << "a cancelled request answers nothing";
}

// The Trash estimate is what the Trash view lists: the desktop's home Trash and ~/.Trash.
TEST_F(EstimateCategories, TrashCountsTheDesktopTrashAndTheLegacyTrash)
{
    const auto filled = testing_support::fill_both_trashes(home_);
    // Both folders go into a single record whose size is their sum.
    EXPECT_EQ(reply(estimate_categories({"trash"}, open_budget())), core::Json::array({
        {{"id", "trash"}, {"bytes", filled.legacy + filled.desktop}, {"kind", "reclaimable"}},
    }).dump());
}

// Runs once for each way of replacing a trash folder by a link. The case names the folder and says
// which of the two amounts still counts.
class EstimateTrashLink : public testing::TestWithParam<testing_support::TrashLinkCase> {};

TEST_P(EstimateTrashLink, WhatALinkedTrashFolderPointsAtIsNotCounted)
{
    testing_support::FakeHome home;
    // The sizes are taken before the link is planted, so filled still knows both amounts
    // afterwards.
    const auto filled = testing_support::fill_both_trashes(home);
    testing_support::plant_trash_link(home, GetParam().folder);
    // If only the legacy folder counts, the result is filled.legacy alone. If neither counts it is
    // 0, and the record still appears with that number, not null.
    const std::uint64_t bytes = (GetParam().legacy_counts ? filled.legacy : 0) + (GetParam().desktop_counts ? filled.desktop : 0);
    EXPECT_EQ(reply(estimate_categories({"trash"}, open_budget())), core::Json::array({
        {{"id", "trash"}, {"bytes", bytes}, {"kind", "reclaimable"}},
    }).dump());
}

// The generator turns each case's name into the test name, so the names must differ from one
// another.
INSTANTIATE_TEST_SUITE_P(Folders, EstimateTrashLink, testing::ValuesIn(testing_support::kTrashLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EstimateCategories, AnswersNothingWithoutHome)
{
    const testing_support::ScopedHome no_home(std::nullopt);
    // Without HOME the list is empty, unlike a passed deadline, which still gives one record for
    // each known id.
    EXPECT_TRUE(estimate_categories({"trash"}, open_budget()).empty());
}

TEST_F(EstimateCategories, RegistersTheScanIdentifierOnlyWhileMeasuring)
{
    const auto estimates = estimate_reclaimable({"trash"}, "estimate-1");
    ASSERT_TRUE(estimates);
    EXPECT_EQ(estimates->size(), 1u);
    // cancel_scan answers false for an identifier that is not registered. If the entry stayed
    // behind, it would return true here.
    EXPECT_FALSE(cancel_scan("estimate-1")) << "the identifier is gone once the reply is made";
}

}  // namespace
}  // namespace brisklane::storage
