// The rows of the chat-app and developer-tool cache categories: their exact names, descriptions
// and default selection, and which candidates give no row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "junk/cache_specs.h"
#include "support/fake_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

// One scanned item as the tests compare it. The path is cut to the part below the home folder,
// because the absolute path depends on where the fake home lies. The item's size is not carried
// over, so these comparisons say nothing about it.
struct Row {
    std::string relative;  // below the home folder
    std::string name;
    std::string description;
    bool safe_default = false;
    // Compares all four fields, so one changed word in a description fails a test just as a wrong
    // path does.
    friend bool operator==(const Row&, const Row&) = default;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Row; without it a failed comparison would print the rows as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.relative << " | " << r.name << " | " << r.description << " | " << r.safe_default; }

// Keeps the order in which the scan returned the items and does not sort, so comparing the result
// with a list checks the order too.
std::vector<Row> rows_of(const FakeHome& home, const std::vector<JunkItem>& items)
{
    std::vector<Row> rows;
    // The relative path is worked out from the text alone, without touching the disk: with a home
    // of /h, /h/.cargo/git becomes .cargo/git. A path outside the home would show up with a
    // leading "..".
    for (const JunkItem& item : items)
        rows.push_back({item.path.lexically_relative(home.path()).string(), item.name, item.description, item.safe_default});
    return rows;
}

// Every candidate holds the same 4096 bytes, so the rows come in the order of the tables.
void fill(const FakeHome& home, const std::vector<Row>& rows)
{
    // Each row's path is made a folder with one file in it. The expected rows therefore also
    // decide what the home contains: a candidate with no row in the list gets no folder here, and
    // the comparison does not cover it.
    for (const Row& row : rows)
        home.write_sized(fs::path(row.relative) / "data", 4096);
}

// Builds the home from the expected rows, scans it and compares the two lists whole. The
// descriptions of the rows that are not selected by default warn of a slow rebuild or a need for
// the network, or ask for a review first.
TEST(ScanDeveloperCaches, RowsCarryTheirNamesDescriptionsAndDefaults)
{
    // The vectors are compared position by position, so a row that moves in the tables has to move
    // here as well. A VS Code row is named by the last part of its folder alone: Code/User/History
    // gives "VS Code · History".
    const std::vector<Row> expected{
        {"Library/Caches/Homebrew", "Homebrew downloads",
         "Cached bottles and source tarballs \u2014 re-downloaded by `brew install` when needed", true},
        {".cargo/registry", "Cargo registry",
         "Downloaded crate archives, sources, and index \u2014 re-fetched on the next `cargo build` (needs network)", false},
        {".cargo/git", "Cargo git checkouts", "Git dependency clones \u2014 re-fetched on the next `cargo build` (needs network)",
         false},
        {".gradle/caches", "Gradle caches",
         "Dependency jars, transforms, and build caches \u2014 re-downloaded on the next Gradle sync (slow first build)", false},
        {".m2/repository", "Maven repository",
         "Downloaded Maven artifacts \u2014 re-downloaded on the next build (slow, needs network). Locally installed snapshots "
         "are lost",
         false},
        {"Library/Caches/CocoaPods", "CocoaPods cache",
         "Downloaded pod sources and specs \u2014 re-fetched on the next `pod install`", true},
        {"Library/Caches/go-build", "Go build cache", "Compiled package cache \u2014 rebuilt automatically by the next `go build`",
         true},
        {"go/pkg/mod/cache", "Go module cache", "Downloaded module archives \u2014 re-fetched by the next `go build` (needs network)",
         false},
        {".android/cache", "Android SDK cache", "Download cache for the Android SDK tools \u2014 re-fetched when needed", true},
        {".android/avd", "Android emulators (AVDs)",
         "Virtual device images and their data \u2014 apps and data inside each emulator are lost; review before removing", false},
        {"Library/Application Support/Code/Cache", "VS Code \u00b7 Cache", "VS Code HTTP cache \u2014 rebuilt automatically", true},
        {"Library/Application Support/Code/CachedData", "VS Code \u00b7 CachedData",
         "VS Code compiled code cache \u2014 rebuilt automatically", true},
        {"Library/Application Support/Code/Code Cache", "VS Code \u00b7 Code Cache",
         "VS Code JavaScript code cache \u2014 rebuilt automatically", true},
        {"Library/Application Support/Code/GPUCache", "VS Code \u00b7 GPUCache", "VS Code GPU shader cache \u2014 rebuilt automatically",
         true},
        {"Library/Application Support/Code/CachedExtensionVSIXs", "VS Code \u00b7 CachedExtensionVSIXs",
         "VS Code downloaded extension installers \u2014 rebuilt automatically", true},
        {"Library/Application Support/Code/User/workspaceStorage", "VS Code \u00b7 workspaceStorage",
         "VS Code per-workspace state & extension caches \u2014 review before removing", false},
        {"Library/Application Support/Code/User/History", "VS Code \u00b7 History",
         "VS Code Local History (file snapshots of your edits) \u2014 review before removing", false},
        {"Library/Application Support/Code - Insiders/Cache", "VS Code Insiders \u00b7 Cache",
         "VS Code Insiders HTTP cache \u2014 rebuilt automatically", true},
        {"Library/Application Support/Code - Insiders/User/History", "VS Code Insiders \u00b7 History",
         "VS Code Insiders Local History (file snapshots of your edits) \u2014 review before removing", false},
        {"Library/Caches/JetBrains/IntelliJIdea2024.1", "JetBrains \u00b7 IntelliJIdea2024.1",
         "IntelliJIdea2024.1 caches & indexes \u2014 rebuilt on next launch (re-indexing can be slow)", false},
    };
    FakeHome home;
    fill(home, expected);
    // The temporaries passed here, the raised-or-not flag among them, live until the end of the
    // whole expression, so the scan may refer to them while it runs.
    EXPECT_EQ(rows_of(home, scan_developer_caches(home.path(), FolderListings{}, safety::read_guard_context(), std::atomic<bool>{false})), expected);
}

// Fixed folders are read without following a link; a JetBrains entry must be a folder; an empty
// candidate frees nothing.
TEST(ScanDeveloperCaches, LinksPlainFilesAndEmptyFoldersGiveNoRow)
{
    // Three candidates that must each give nothing share one home, so the single check for an
    // empty result covers them all.
    FakeHome home;
    home.write_sized("elsewhere/bottle.tar.gz", 4096);
    // The target holds 4096 bytes, so a scan that followed the link would have something to list;
    // the empty result cannot come from a lack of size.
    fs::create_directory_symlink(home.path() / "elsewhere", home.path() / "Library/Caches/Homebrew");
    home.write_sized("Library/Caches/JetBrains/notes.txt", 4096);
    home.make_dir(".cargo/registry");
    EXPECT_TRUE(scan_developer_caches(home.path(), FolderListings{}, safety::read_guard_context(), std::atomic<bool>{false}).empty());
}

// As with the developer tools, the expected rows build the home and are then compared in order,
// but here each row is selected by default.
TEST(ScanChatAppCaches, RowsNameTheAppAndTheCacheAndAreSelected)
{
    constexpr std::string_view kKept = " \u2014 rebuilt automatically; your account data stays in the cloud";
    // Builds the whole row from its parts: folder ".../Slack", sub "Cache", app "Slack" and label
    // "HTTP cache" give the path ".../Slack/Cache", the name "Slack · Cache" and a description
    // that starts "Slack HTTP cache". A nested sub stays whole in the name, as in "Slack · Service
    // Worker/CacheStorage".
    auto row = [&](std::string folder, std::string sub, std::string app, std::string label) {
        // The suffix is a string_view, which has no + with a std::string in C++20, hence the
        // explicit conversion.
        return Row{folder + "/" + sub, app + " \u00b7 " + sub, app + " " + label + std::string(kKept), true};
    };
    const std::vector<Row> expected{
        row("Library/Application Support/Slack", "Cache", "Slack", "HTTP cache"),
        row("Library/Application Support/Slack", "Service Worker/CacheStorage", "Slack", "service-worker cache"),
        row("Library/Containers/com.tinyspeck.slackmacgap/Data/Library/Application Support/Slack", "Code Cache",
            "Slack (App Store)", "JavaScript code cache"),
        row("Library/Application Support/discord", "GPUCache", "Discord", "GPU shader cache"),
        row("Library/Application Support/Microsoft/Teams", "Cache", "Teams", "HTTP cache"),
        row("Library/Containers/com.microsoft.teams2/Data/Library/Application Support/Microsoft/MSTeams", "Cache",
            "Teams (new)", "HTTP cache"),
        row("Library/Application Support/Spotify", "Code Cache", "Spotify", "JavaScript code cache"),
        row("Library/Application Support/Notion", "GPUCache", "Notion", "GPU shader cache"),
        row("Library/Application Support/Figma", "Service Worker/CacheStorage", "Figma", "service-worker cache"),
        row("Library/Application Support/zoom.us", "Cache", "Zoom", "HTTP cache"),
    };
    FakeHome home;
    fill(home, expected);
    EXPECT_EQ(rows_of(home, scan_chat_app_caches(home.path(), safety::read_guard_context(), std::atomic<bool>{false})), expected);
}

TEST(ScanChatAppCaches, LinkedCacheGivesNoRowWhileAPlainFileDoes)
{
    FakeHome home;
    home.write_sized("elsewhere/shader.bin", 4096);
    // The candidate itself is a file here, not a folder. Writing it also creates the Slack folder,
    // which must exist before the link below can be made in it.
    home.write_sized("Library/Application Support/Slack/Cache", 4096);
    fs::create_directory_symlink(home.path() / "elsewhere", home.path() / "Library/Application Support/Slack/GPUCache");
    const auto items = scan_chat_app_caches(home.path(), safety::read_guard_context(), std::atomic<bool>{false});
    // Stops the test unless there is exactly one item, since the lines below index the first one.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Slack \u00b7 Cache");
    EXPECT_EQ(items[0].size, 4096u);
}

}  // namespace
}  // namespace brisklane::junk
