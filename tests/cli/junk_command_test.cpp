#include "cli/junk_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/junk_listing.h"
#include "cli/text_format.h"
#include "cli_harness.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "junk/junk_scan.h"
#include "support/junk_home.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using testing::CapturedRun;
using testing_support::JunkFixtureHome;
using testing_support::JunkFixtureSizes;
using junk::JunkCategoryId;

class JunkCommand : public ::testing::Test {
protected:
    JunkFixtureHome fixture;
    CapturedRun run;

    void SetUp() override { run.context.applications_root = fixture.applications_root(); }

    // The categories the command itself scans, read straight from the library.
    std::vector<junk::JunkCategory> scanned() const
    {
        junk::JunkScanOptions options;
        options.applications_root = fixture.applications_root();
        auto categories = junk::scan_junk(options);
        return categories ? *categories : std::vector<junk::JunkCategory>{};
    }
};

TEST_F(JunkCommand, ListsEveryCategoryWithTheSizeTheFixtureHolds)
{
    const auto expected = testing_support::junk_fixture_category_totals();
    EXPECT_EQ(run_junk(run.context, Junk{false}), 0) << run.err.str();
    const std::string out = run.out.str();
    EXPECT_TRUE(out.starts_with("Junk Cleaner\n\n  ")) << out;
    std::size_t previous = 0;
    std::uint64_t total = 0;
    for (const auto& [id, size] : expected) {
        const std::string header = "\n  " + std::string(junk::category_label(id)) + " (" + format_size(size) + ")\n";
        const auto at = out.find(header);
        EXPECT_NE(at, std::string::npos) << header;
        EXPECT_GT(at, previous) << header << " is out of order";
        previous = at == std::string::npos ? previous : at;
        total += size;
    }
    EXPECT_EQ(out.find(std::string(junk::category_label(JunkCategoryId::LanguagePacks))), std::string::npos);
    EXPECT_NE(out.find("\n  " + format_size(total) + " total ("), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("  DRY RUN — nothing was deleted. Re-run with --apply to clean safe items.\n"));
    EXPECT_TRUE(safety::list_cleanup_history().value_or(std::vector<safety::CleanupSession>{}).empty());
}

// --apply moves exactly the items that are safe by default, under one "cli_junk" session that
// the application's restore can undo.
TEST_F(JunkCommand, ApplyTrashesTheSafeItemsUnderARestorableSession)
{
    const auto categories = scanned();
    ASSERT_FALSE(categories.empty());
    auto safe = paths_to_clean(collect_safe_items(categories));
    ASSERT_FALSE(safe.empty());
    std::vector<std::string> unsafe;
    for (const auto& category : categories)
        for (const auto& item : category.items)
            if (!item.safe_default)
                unsafe.push_back(item.path.string());

    EXPECT_EQ(run_junk(run.context, Junk{true}), 0) << run.err.str();
    EXPECT_TRUE(run.out.str().ends_with(
        "  Cleaned " + format_size(items_size(collect_safe_items(categories))) + " — moved to Trash (recoverable).\n"))
        << run.out.str();
    for (const auto& path : safe)
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " was not moved";
    for (const auto& path : unsafe)
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path << " was moved without being safe";

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    const safety::CleanupSession& session = sessions->front();
    EXPECT_EQ(session.cleanup_type, "cli_junk");
    std::vector<std::string> recorded;
    for (const auto& file : session.deleted_files)
        recorded.push_back(file.original_path);
    std::sort(recorded.begin(), recorded.end());
    std::sort(safe.begin(), safe.end());
    EXPECT_EQ(recorded, safe);

    auto restored = safety::restore_session(session.session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, safe.size());
    for (const auto& path : safe)
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path << " did not come back";
}

}  // namespace
}  // namespace brisklane::cli
