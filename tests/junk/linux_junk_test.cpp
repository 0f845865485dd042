// The junk scan of a home laid out as a Linux desktop keeps it: each category that reads a Mac
// location reads its Linux counterpart too, with the category's rules and a description that
// names the Linux folder (the fixture is described in tests/support/junk_home.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "junk/dev_junk.h"
#include "junk/junk_scan.h"
#include "junk/linux_folders.h"
#include "support/junk_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::LinuxJunkFixtureHome;

// The part of an item that the tables below compare. Paths are kept relative to the home folder so
// that expected rows do not depend on where the fixture was created. Targets are not included and
// need a check of their own.
struct Row {
    std::string path;  // relative to the home folder
    std::string name;
    std::uint64_t size;
    std::string description;
    bool safe_default;
    friend bool operator==(const Row&, const Row&) = default;
};
void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.path << " | " << r.name << " | " << r.size << " | " << r.description << " | " << r.safe_default;
}

// Keeps the rows in the order of the category, so comparing the result also checks sorting. The
// relative path is computed from the text alone, without touching the disk.
std::vector<Row> rows_of(const JunkCategory& category, const fs::path& home)
{
    std::vector<Row> rows;
    for (const JunkItem& item : category.items)
        rows.push_back(Row{item.path.lexically_relative(home).string(), item.name, item.size, item.description, item.safe_default});
    return rows;
}

TEST(LinuxHomeJunk, EachCategoryReadsItsLinuxFolders)
{
    LinuxJunkFixtureHome fixture;
    JunkScanOptions options;
    options.applications_root = fixture.applications_root();
    const auto categories = scan_junk(options);
    ASSERT_TRUE(categories) << categories.error();

    // The fixture's download folder has a localised name, so a scan that assumed "Downloads" would
    // find neither of its files. The descriptions must show the same name.
    const std::string downloads = "T\u00e9l\u00e9chargements";
    // Rows run from the largest to the smallest within a category. Folders of ~/.cache claimed by
    // a more specific category, such as pip, google-chrome and acme-notes, are missing from the
    // user caches; pipenv, node-gyp and fontconfig remain there. A category with an empty list
    // must still be present in the reply.
    const std::vector<std::pair<JunkCategoryId, std::vector<Row>>> expected{
        {JunkCategoryId::UserCaches,
         {{".cache/pipenv", "pipenv", 12288, "Cache data for pipenv in ~/.cache", true},
          {".cache/node-gyp", "node-gyp", 8192, "Cache data for node-gyp in ~/.cache", true},
          {".cache/fontconfig", "fontconfig", 4096, "Cache data for fontconfig in ~/.cache", true}}},
        {JunkCategoryId::UserLogs, {}},
        {JunkCategoryId::DownloadJunk,
         {{downloads + "/old.zip", "old.zip", 8192, "Downloaded installer in ~/" + downloads + ", untouched for 40 days",
           true}}},
        {JunkCategoryId::OldLargeFolders, {}},
        {JunkCategoryId::XcodeJunk, {}},
        {JunkCategoryId::DeveloperCaches,
         {{".cache/go-build", "Go build cache", 20480,
           "Compiled package cache in ~/.cache/go-build \u2014 rebuilt automatically by the next `go build`", true},
          {".cache/pip", "pip cache", 16384,
           "Downloaded packages and built wheels in ~/.cache/pip \u2014 re-downloaded by `pip install` when needed", true},
          {".cache/yarn", "Yarn cache", 8192,
           "Downloaded package archives in ~/.cache/yarn \u2014 re-downloaded by `yarn install` when needed", true},
          {"go/pkg/mod/cache", "Go module cache", 4096,
           "Downloaded module archives \u2014 re-fetched by the next `go build` (needs network)", false}}},
        {JunkCategoryId::AppCaches,
         {{".config/discord/Cache", "Discord \u00b7 Cache", 12288,
           "Discord HTTP cache in ~/.config/discord \u2014 rebuilt automatically; your account data stays in the cloud",
           true}}},
        {JunkCategoryId::InstalledAppCaches,
         {{".cache/acme-notes", "Acme Notes", 12288,
           "Caches, GPUCache in ~/.cache and ~/.config \u2014 rebuilt automatically; settings, documents and sign-in are "
           "untouched",
           true}}},
        {JunkCategoryId::BrowserCaches,
         {{".cache/google-chrome", "google-chrome", 8192,
           "Google Chrome browser cache in ~/.cache/google-chrome (repopulated automatically)", true},
          {".config/chromium/Default/GPUCache", "GPUCache", 4096,
           "Chromium GPU shader cache in ~/.config/chromium/Default/GPUCache (repopulated automatically)", true}}},
        {JunkCategoryId::IosBackups, {}},
        {JunkCategoryId::MailDownloads, {}},
        {JunkCategoryId::Trash, {}},
        {JunkCategoryId::LargeDownloads,
         {{downloads + "/dataset.tar", "dataset.tar", 52428800, "Large downloaded file in ~/" + downloads, false}}},
        {JunkCategoryId::EmptyItems, {}},
    };
    // This has to stop the test on a mismatch, because the loop and the fixed index after it rely
    // on both lists having the same length.
    ASSERT_EQ(categories->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(category_label(expected[i].first));
        EXPECT_EQ((*categories)[i].id, expected[i].first);
        EXPECT_EQ(rows_of((*categories)[i], fixture.home()), expected[i].second);
    }
    // Index 7 is the installed-app category, as the loop above has checked. Its single row stands
    // for two folders in different places, and the row comparison cannot see that, so the targets
    // are checked here. Missing the second one would leave the GPU cache behind on cleaning.
    const JunkCategory& app_caches = (*categories)[7];
    ASSERT_EQ(app_caches.items.size(), 1u);
    EXPECT_EQ(app_caches.items[0].targets, (std::vector<fs::path>{fixture.home() / ".cache/acme-notes",
                                                                  fixture.home() / ".config/acme-notes/GPUCache"}));
}

// The developer junk scan reads the package managers' Linux folders beside the Mac ones, with the
// rules and descriptions of their Mac rows.
TEST(LinuxHomeJunk, DeveloperJunkReadsThePackageManagersLinuxFolders)
{
    LinuxJunkFixtureHome fixture;
    // This scan is told its folders directly instead of finding them itself. The empty list of
    // Homebrew prefixes keeps software on the machine running the test out of the result.
    const auto categories = find_developer_junk_in(
        DevJunkPlaces{.home = fixture.home(), .homebrew_prefixes = {}, .linux = read_linux_home_folders(fixture.home())},
        false);
    // Unlike the main scan, which also returns categories without rows, this one is expected to
    // give just the two that have some. The two scans sort folders differently: node-gyp and
    // pipenv are plain user caches there but belong to Node and Python here, and the yarn folder
    // appears in both under different names. Yarn and node-gyp have the same size, and yarn is
    // expected first.
    const std::vector<std::pair<JunkCategoryId, std::vector<Row>>> expected{
        {JunkCategoryId::NodeJunk,
         {{".local/share/pnpm/store", "store", 12288, "pnpm store in ~/.local/share/pnpm/store (re-downloaded on demand)", true},
          {".cache/yarn", "yarn", 8192, "Yarn cache in ~/.cache/yarn", true},
          {".cache/node-gyp", "node-gyp", 8192, "node-gyp headers cache in ~/.cache/node-gyp", true}}},
        {JunkCategoryId::PythonJunk,
         {{".cache/pip", "pip", 16384, "pip package cache in ~/.cache/pip (re-downloaded on demand)", true},
          {".cache/pipenv", "pipenv", 12288, "pipenv package cache in ~/.cache/pipenv (re-downloaded on demand)", true}}},
    };
    // The lengths must agree before the loop indexes both lists side by side.
    ASSERT_EQ(categories.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(category_label(expected[i].first));
        EXPECT_EQ(categories[i].id, expected[i].first);
        EXPECT_EQ(rows_of(categories[i], fixture.home()), expected[i].second);
    }
}

}  // namespace
}  // namespace brisklane::junk
