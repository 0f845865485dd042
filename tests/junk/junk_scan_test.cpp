/*
 * Runs the whole junk scan against fixture homes and checks what comes back: category order,
 * sizes, texts, and that no path is offered twice. The scan finds the home through the HOME
 * variable, so a fixture has to exist before scan_junk is called. The later tests start from
 * default_junk_tasks, swap single tasks for throwing or recording ones, and check which error the
 * scan returns. The result holds either the categories or an error text, so each test asserts
 * which one it has before reading it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "junk/junk_scan.h"
#include "support/fake_home.h"
#include "support/junk_home.h"

namespace brisklane::junk {
namespace {

using testing_support::JunkFixtureHome;
using testing_support::JunkFixtureSizes;

// Reduces the list to its id texts in the order given, so one comparison checks presence, order
// and the absence of extra categories.
std::vector<std::string> ids_of(const std::vector<JunkCategory>& categories)
{
    std::vector<std::string> ids;
    for (const JunkCategory& c : categories)
        ids.emplace_back(category_id_text(c.id));
    return ids;
}

// Returns a reference into the caller's vector, so that vector must outlive it. A missing category
// throws, which fails the test with a message rather than reading past the end.
const JunkCategory& find(const std::vector<JunkCategory>& categories, JunkCategoryId id)
{
    for (const JunkCategory& c : categories)
        if (c.id == id)
            return c;
    throw std::logic_error("category missing");
}

// The 14 categories of a scan without language packs. The order matters beyond display: when two
// categories list the same path, the earlier one keeps it.
const std::vector<std::string> kReplyOrder{
    "user-caches", "user-logs", "download-junk", "old-large-folders", "xcode-junk", "developer-caches", "app-caches",
    "installed-app-caches", "browser-caches", "ios-backups", "mail-downloads", "trash", "large-downloads", "empty-items"};

TEST(ScanJunk, FixtureHomeGivesEveryCategoryItsKnownSize)
{
    JunkFixtureHome fixture;
    auto categories = scan_junk(JunkScanOptions{.include_language_packs = true,
                                                .applications_root = fixture.applications_root()});
    ASSERT_TRUE(categories) << categories.error();
    // Language packs are scanned only on request, and their category then comes last.
    auto order = kReplyOrder;
    order.push_back("language-packs");
    EXPECT_EQ(ids_of(*categories), order);

    auto expected = testing_support::junk_fixture_category_totals();
    // The fixture's totals leave out language packs, so their size is added here to match the
    // option set above.
    expected.emplace_back(JunkCategoryId::LanguagePacks, JunkFixtureSizes::language_packs);
    for (const auto& [id, size] : expected)
        EXPECT_EQ(find(*categories, id).total_size, size) << category_id_text(id);
    // A total does not reveal how many rows produced it, so the empty items are counted as well.
    EXPECT_EQ(find(*categories, JunkCategoryId::EmptyItems).items.size(), JunkFixtureSizes::empty_item_rows);
    EXPECT_EQ(find(*categories, JunkCategoryId::DownloadJunk).description,
              "Disk images, installers, and mobile build artifacts (.aab, .apk, .ipa) in Downloads older than 30 days.");
}

struct CategoryText {
    JunkCategoryId id;
    const char* label;
    const char* description;
    bool safe_default;
};

// The category records of the chat-app, developer-tool, Mail, browser, device-backup and Xcode
// bodies, as the scan wraps them.
TEST(ScanJunk, FixedFolderCategoriesCarryTheirLabelsDescriptionsAndDefaults)
{
    constexpr CategoryText kExpected[] = {
        {JunkCategoryId::AppCaches, "Chat App Caches",
         "Slack, Discord, Teams, Spotify, Notion, Figma, and Zoom desktop cache data (HTTP, code, GPU, and service-worker "
         "caches). Rebuilt automatically; sign-in sessions and messages are untouched.",
         true},
        {JunkCategoryId::DeveloperCaches, "Developer Tool Caches",
         "Homebrew downloads, Cargo registry & git checkouts, Gradle and Maven caches, CocoaPods, Go build & module caches, "
         "Android SDK cache and emulators, JetBrains IDE caches, and VS Code caches & workspace state. Re-downloaded or "
         "rebuilt on demand; anything that costs a slow re-download or re-index is off by default. Toolchains, settings, and "
         "extensions are never touched.",
         false},
        {JunkCategoryId::MailDownloads, "Mail Downloads", "Attachments saved by Mail.app. Off by default.", false},
        {JunkCategoryId::BrowserCaches, "Browser Caches", "Cached web content for Safari, Chrome, Firefox, Edge, and Brave.", true},
        {JunkCategoryId::IosBackups, "iOS Device Backups", "Local backups of iPhones/iPads. Your data \u2014 off by default.",
         false},
        {JunkCategoryId::XcodeJunk, "Xcode Junk",
         "DerivedData, iOS DeviceSupport, and Archives from Xcode \u2014 often tens of GB.", true},
    };
    testing_support::FakeHome home;
    // The test puts nothing into this home and names an applications folder it never creates,
    // because the label, description and default must be present even for a category without rows.
    auto categories = scan_junk(JunkScanOptions{.applications_root = home.path() / "none"});
    ASSERT_TRUE(categories) << categories.error();
    for (const CategoryText& expected : kExpected) {
        SCOPED_TRACE(category_id_text(expected.id));
        const JunkCategory& category = find(*categories, expected.id);
        EXPECT_EQ(category.label, expected.label);
        EXPECT_EQ(category.description, expected.description);
        EXPECT_EQ(category.safe_default, expected.safe_default);
    }
}

// Gives a null pointer when no row has exactly this path, so tests can check absence as well as
// presence. The pointer refers into the category's items and lasts only as long as they do.
const JunkItem* item_at(const JunkCategory& category, const std::filesystem::path& path)
{
    for (const JunkItem& item : category.items)
        if (item.path == path)
            return &item;
    return nullptr;
}

// A path must appear once in the whole list, and never inside another listed path, or its bytes
// are counted (and offered for cleaning) twice. The outer row stays; of two equal rows the first
// in reply order does.
TEST(ScanJunk, NoPathIsListedTwiceOrInsideAnotherListedPath)
{
    JunkFixtureHome fixture;
    auto& home = fixture.fake_home();
    home.write_sized("Library/Caches/Google/Chrome/data", 4096);
    // Go keeps zero-byte lock files beside its downloads: empty items, but inside the module cache.
    const auto zip = home.write_sized("go/pkg/mod/cache/download/example.com/m/@v/v1.0.0.zip", 8192);
    const auto lock = home.write_text("go/pkg/mod/cache/download/example.com/m/@v/v1.0.0.lock", "");
    // An old installer of 60 MB is both an old installer and a large download.
    const auto installer = home.path() / "Downloads/Big Setup.dmg";
    testing_support::write_file_of_size(installer, 60'000'000, testing_support::Fill::Sparse);
    // Forty days is 3,456,000 seconds before the fixture's build time, past the 30 days that the
    // download category's description names. The age makes the file an old installer; its size
    // makes it a large download too.
    testing_support::set_mtime(installer, fixture.built_at() - 40 * 86'400);

    auto categories = scan_junk(JunkScanOptions{.applications_root = fixture.applications_root()});
    ASSERT_TRUE(categories) << categories.error();
    std::vector<std::filesystem::path> seen;
    for (const JunkCategory& c : *categories) {
        // Dropping a covered row must also take its bytes out of the total.
        EXPECT_EQ(c.total_size, total_item_size(c.items)) << category_id_text(c.id);
        // A row with targets is compared by those, since they are what cleaning would act on;
        // otherwise its own path counts.
        for (const JunkItem& item : c.items)
            for (const auto& path : item.targets.empty() ? std::vector{item.path} : item.targets) {
                for (const auto& other : seen) {
                    // Two paths are apart only if the relative path starts with ".." in both
                    // directions. For "/h/a/x" against "/h/a" one direction gives "x" and the
                    // other "..", so testing a single direction would miss half of the nestings.
                    // Equal paths give ".", which fails too.
                    const auto rel = path.lexically_relative(other);
                    const auto back = other.lexically_relative(path);
                    EXPECT_TRUE(!rel.empty() && *rel.begin() == ".." && !back.empty() && *back.begin() == "..")
                        << path << " overlaps " << other;
                }
                seen.push_back(path);
            }
    }
    // The module cache stays as the outer row and swallows the lock file's row. The installer's
    // two rows are equal, so the earlier category, download junk, keeps it.
    EXPECT_NE(item_at(find(*categories, JunkCategoryId::DeveloperCaches), home.path() / "go/pkg/mod/cache"), nullptr);
    EXPECT_EQ(item_at(find(*categories, JunkCategoryId::EmptyItems), lock), nullptr);
    EXPECT_NE(item_at(find(*categories, JunkCategoryId::DownloadJunk), installer), nullptr);
    EXPECT_EQ(item_at(find(*categories, JunkCategoryId::LargeDownloads), installer), nullptr);
    // Scanning only reports; the archive inside the listed cache must still be on disk.
    EXPECT_TRUE(std::filesystem::exists(zip));
}

TEST(ScanJunk, RaisedCancelStillGivesEveryCategory)
{
    JunkFixtureHome fixture;
    // The flag is raised before the scan starts. Cancelling is not an error: the full list of
    // categories still comes back, each without items.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    auto categories = scan_junk(JunkScanOptions{.cancel = cancel, .applications_root = fixture.applications_root()});
    ASSERT_TRUE(categories) << categories.error();
    EXPECT_EQ(ids_of(*categories), kReplyOrder);
    for (const JunkCategory& c : *categories)
        EXPECT_TRUE(c.items.empty()) << category_id_text(c.id);
}

TEST(ScanJunk, WithoutHomeFailsBeforeDiscovery)
{
    testing_support::ScopedHome unset(std::nullopt);
    bool discovered = false;
    JunkTasks tasks = default_junk_tasks();
    // The replacement records whether it was called. With HOME unset the scan must return its
    // error before it reaches discovery.
    tasks.discover = [&](const auto&, const auto&, const auto&) {
        discovered = true;
        return AppDiscovery{};
    };
    auto categories = scan_junk(JunkScanOptions{}, tasks);
    ASSERT_FALSE(categories);
    EXPECT_EQ(categories.error(), "HOME environment variable is not set");
    EXPECT_FALSE(discovered);
}

// Pointers to members choose which tasks of JunkTasks to replace, so one test body serves every
// combination.
struct FailureCase {
    const char* name;
    std::vector<JunkTask JunkTasks::*> failing;
    const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class ScanJunkFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ScanJunkFailure, FirstDeadTaskInExaminationOrderNamesTheFailure)
{
    testing_support::FakeHome home;
    JunkTasks tasks = default_junk_tasks();
    // The return type is written out because a body that only throws would otherwise deduce void,
    // which does not fit a task returning items.
    for (auto member : GetParam().failing)
        tasks.*member = [](const JunkTaskInput&) -> std::vector<JunkItem> { throw std::runtime_error("boom"); };
    // Language packs are switched on so that their failing task takes part in the scan.
    auto categories = scan_junk(JunkScanOptions{.include_language_packs = true, .applications_root = home.path() / "none"}, tasks);
    ASSERT_FALSE(categories);
    EXPECT_EQ(categories.error(), GetParam().message);
}

// Where two tasks fail, the one expected in the message is listed second, so the order of the list
// cannot be what decides the result. The message joins the task's own prefix with the text of the
// exception.
INSTANTIATE_TEST_SUITE_P(Tasks, ScanJunkFailure, testing::Values(
    FailureCase{"trash", {&JunkTasks::trash}, "Trash scan failed: boom"},
    FailureCase{"caches_before_large_downloads", {&JunkTasks::large_downloads, &JunkTasks::user_caches}, "Cache scan failed: boom"},
    FailureCase{"xcode_before_empty_items", {&JunkTasks::empty_items, &JunkTasks::xcode_junk}, "Xcode scan failed: boom"},
    FailureCase{"mail_before_empty_items", {&JunkTasks::empty_items, &JunkTasks::mail_downloads}, "Mail downloads scan failed: boom"},
    FailureCase{"language_packs", {&JunkTasks::language_packs}, "Language pack scan failed: boom"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(ScanJunk, DeadDiscoveryFailsTheScan)
{
    // A home is needed here, since without one the scan would stop earlier with the HOME error.
    testing_support::FakeHome home;
    JunkTasks tasks = default_junk_tasks();
    tasks.discover = [](const auto&, const auto&, const auto&) -> AppDiscovery { throw std::runtime_error("no apps"); };
    auto categories = scan_junk(JunkScanOptions{}, tasks);
    ASSERT_FALSE(categories);
    EXPECT_EQ(categories.error(), "App discovery failed: no apps");
}

}  // namespace
}  // namespace brisklane::junk
