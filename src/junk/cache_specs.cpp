/*
 * Turns tables of known cache folders into measured rows for the chat-app and developer-cache
 * categories. The tables are expanded into CacheItemSpec values, Linux counterparts are appended
 * when Linux folders are given, and items_from_specs measures the list in parallel and drops what
 * gives no row. JetBrains folder names are not fixed, so jetbrains_items lists the root and
 * measures its folders one by one. One guard context and one cancel flag serve a whole scan, and
 * the joined rows are sorted by size last.
 */
#include "junk/cache_specs.h"

#include <array>
#include <optional>
#include <span>
#include <system_error>

#include <tbb/parallel_for.h>

#include "safety/path_guard.h"
#include "safety/sizes.h"
#include "junk/linux_folders.h"
#include "junk/name_rules.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

// `folder` is relative to a root chosen by the code that reads the table: the home folder for the
// chat apps, the application-support folder for the editors.
struct NamedFolder {
    std::string_view folder;
    std::string_view display;
};

// An app installed in two ways has two entries with different display names, as with Slack and its
// App Store container, so both can be listed side by side.
constexpr std::array<NamedFolder, 9> kChatAppFolders{{
    {"Library/Application Support/Slack", "Slack"},
    {"Library/Containers/com.tinyspeck.slackmacgap/Data/Library/Application Support/Slack", "Slack (App Store)"},
    {"Library/Application Support/discord", "Discord"},
    {"Library/Application Support/Microsoft/Teams", "Teams"},
    {"Library/Containers/com.microsoft.teams2/Data/Library/Application Support/Microsoft/MSTeams", "Teams (new)"},
    {"Library/Application Support/Spotify", "Spotify"},
    {"Library/Application Support/Notion", "Notion"},
    {"Library/Application Support/Figma", "Figma"},
    {"Library/Application Support/zoom.us", "Zoom"},
}};

// safe_default starts as true, so an entry that holds the user's own data must say false
// explicitly.
struct CacheSubfolder {
    std::string_view sub_folder;
    std::string_view label;
    bool safe_default = true;
};

constexpr std::array<CacheSubfolder, 4> kChatCacheSubfolders{{
    {"Cache", "HTTP cache"},
    {"Code Cache", "JavaScript code cache"},
    {"GPUCache", "GPU shader cache"},
    {"Service Worker/CacheStorage", "service-worker cache"},
}};

// A function-local static built on the first call, because the string members do not suit a
// constexpr table. relative_path has a second use as the key for platform::linux_counterpart, so
// respelling one can lose its Linux row as well as its macOS one.
const std::array<CacheItemSpec, 10>& developer_cache_specs()
{
    static const std::array<CacheItemSpec, 10> specs{{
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
        {"Library/Caches/CocoaPods", "CocoaPods cache", "Downloaded pod sources and specs \u2014 re-fetched on the next `pod install`",
         true},
        {"Library/Caches/go-build", "Go build cache", "Compiled package cache \u2014 rebuilt automatically by the next `go build`",
         true},
        {"go/pkg/mod/cache", "Go module cache",
         "Downloaded module archives \u2014 re-fetched by the next `go build` (needs network)", false},
        {".android/cache", "Android SDK cache", "Download cache for the Android SDK tools \u2014 re-fetched when needed", true},
        {".android/avd", "Android emulators (AVDs)",
         "Virtual device images and their data \u2014 apps and data inside each emulator are lost; review before removing",
         false},
    }};
    return specs;
}

// Developer tools whose Linux cache has no row of its own on a Mac, where the same folders lie in
// ~/Library/Caches and are listed as user caches. Keyed by that macOS location in the platform's
// table.
const std::array<CacheItemSpec, 2>& linux_only_developer_specs()
{
    static const std::array<CacheItemSpec, 2> specs{{
        {"Library/Caches/pip", "pip cache", "Downloaded packages and built wheels \u2014 re-downloaded by `pip install` when needed",
         true},
        {"Library/Caches/Yarn", "Yarn cache", "Downloaded package archives \u2014 re-downloaded by `yarn install` when needed", true},
    }};
    return specs;
}

constexpr std::array<NamedFolder, 2> kVscodeProducts{{{"Code", "VS Code"}, {"Code - Insiders", "VS Code Insiders"}}};

// The last two entries hold workspace state and edit history, which cannot be rebuilt, hence
// false. Their "User/" prefix is what vscode_specs strips from the shown name.
constexpr std::array<CacheSubfolder, 7> kVscodeCacheSubfolders{{
    {"Cache", "HTTP cache", true},
    {"CachedData", "compiled code cache", true},
    {"Code Cache", "JavaScript code cache", true},
    {"GPUCache", "GPU shader cache", true},
    {"CachedExtensionVSIXs", "downloaded extension installers", true},
    {"User/workspaceStorage", "per-workspace state & extension caches", false},
    {"User/History", "Local History (file snapshots of your edits)", false},
}};

constexpr std::string_view kMiddleDot = " \u00b7 ";
// Used in three ways that must agree: as a path below the home folder, as the key for the Linux
// lookup, and as an entry of developer_cache_locations.
constexpr std::string_view kJetBrainsCaches = "Library/Caches/JetBrains";

// Runs on pool threads, several at a time. It reads its arguments without changing them and
// reports each reason for having no row in the same way, as nullopt.
std::optional<JunkItem> measure_spec(const fs::path& home, const CacheItemSpec& spec, const safety::GuardContext& guard,
                                     const std::atomic<bool>& cancel)
{
    // The flag is read once, before any disk access. The size walk below is not given the flag, so
    // a cancel stops specs that have not started but lets one under way finish.
    if (cancel.load())
        return std::nullopt;
    const fs::path path = home / spec.relative_path;
    std::error_code ec;
    // The last component is not followed, so a cache folder that is itself a link is seen as a
    // link and left out; links in its parent folders are still followed.
    const auto status = fs::symlink_status(path, ec);
    // A missing path can show up as an error or as a not-found status, so both are tested. These
    // checks stand before the size walk, which is the costly step on a large tree.
    if (ec || !fs::exists(status) || fs::is_symlink(status) || safety::judge_path(path, guard).reason)
        return std::nullopt;
    const std::uint64_t size = safety::path_reclaimable_size(path);
    if (size == 0)
        return std::nullopt;
    return JunkItem{.path = path, .name = spec.name, .size = size, .description = spec.description, .safe_default = spec.safe_default};
}

// The same row pointed at the Linux counterpart of its macOS folder, with that folder named in
// its description; nothing when Linux has no counterpart.
std::optional<CacheItemSpec> linux_spec(const CacheItemSpec& macos, const platform::LinuxHomeFolders& folders)
{
    const auto path = platform::linux_counterpart(macos.relative_path, folders);
    if (!path)
        return std::nullopt;
    // The copy keeps the name and safe_default, so a macOS row and its Linux twin carry the same
    // name and the folder in the description tells them apart.
    CacheItemSpec spec = macos;
    spec.relative_path = path->native();  // absolute: joining it to the home folder keeps it
    spec.description = described_in(macos.description, shown_folder(*path, folders.home));
    return spec;
}

// `macos` must not view into `specs`: push_back may reallocate the vector while the span is being
// read. scan_developer_caches passes the static tables, which do not move.
void add_linux_specs(std::vector<CacheItemSpec>& specs, std::span<const CacheItemSpec> macos,
                     const platform::LinuxHomeFolders& folders)
{
    for (const CacheItemSpec& row : macos)
        if (auto spec = linux_spec(row, folders))
            specs.push_back(std::move(*spec));
}

// The editors' rows below `support` (relative to the home folder, or absolute on Linux).
std::vector<CacheItemSpec> vscode_specs(const std::string& support, std::string_view linux_shown)
{
    std::vector<CacheItemSpec> specs;
    // Gives 2 x 7 = 14 specs whether or not an editor is installed; measure_spec later drops the
    // folders that do not exist.
    for (const NamedFolder& product : kVscodeProducts)
        for (const CacheSubfolder& sub : kVscodeCacheSubfolders) {
            std::string_view shown = sub.sub_folder;
            if (shown.starts_with("User/"))
                shown.remove_prefix(5);
            const std::string folder = std::string(product.folder) + "/" + std::string(sub.sub_folder);
            std::string description = std::string(product.display) + " " + std::string(sub.label);
            if (!linux_shown.empty())
                description += " in " + std::string(linux_shown) + "/" + folder;
            specs.push_back(CacheItemSpec{
                .relative_path = support + "/" + folder,
                .name = std::string(product.display) + std::string(kMiddleDot) + std::string(shown),
                .description = description + " \u2014 " + (sub.safe_default ? "rebuilt automatically" : "review before removing"),
                .safe_default = sub.safe_default});
        }
    return specs;
}

// One row per IDE folder of `root`; `linux_shown` names a Linux root in the descriptions.
std::vector<JunkItem> jetbrains_items(const fs::path& root, std::string_view linux_shown, const FolderListings& listings,
                                      const safety::GuardContext& guard, const std::atomic<bool>& cancel)
{
    std::vector<JunkItem> items;
    const std::string where = linux_shown.empty() ? "" : " in " + std::string(linux_shown);
    for (const std::string& name : listings.names(root)) {
        // These folders are measured one after another, so a cancel takes effect between two of
        // them and the rows gathered so far are still returned.
        if (cancel.load())
            break;
        const fs::path path = root / name;
        std::error_code ec;
        // Plain files beside the IDE folders are skipped. An error makes is_directory return
        // false, so an entry that cannot be read drops out without ending the scan.
        if (!fs::is_directory(path, ec) || safety::judge_path(path, guard).reason)
            continue;
        const std::uint64_t size = safety::path_reclaimable_size(path);
        if (size == 0)
            continue;
        items.push_back(JunkItem{.path = path,
                                 .name = "JetBrains" + std::string(kMiddleDot) + name,
                                 .size = size,
                                 .description = file_name_lossy(path) + " caches & indexes" + where +
                                                " \u2014 rebuilt on next launch (re-indexing can be slow)"});
    }
    return items;
}

}  // namespace

// The returned views point into the static tables and a constant, so they stay valid for the life
// of the program. A row added to either table appears here without further edits, but the editor
// folders are not part of the list.
std::vector<std::string_view> developer_cache_locations()
{
    std::vector<std::string_view> locations;
    for (const CacheItemSpec& spec : developer_cache_specs())
        locations.push_back(spec.relative_path);
    for (const CacheItemSpec& spec : linux_only_developer_specs())
        locations.push_back(spec.relative_path);
    locations.push_back(kJetBrainsCaches);
    return locations;
}

std::vector<JunkItem> items_from_specs(const fs::path& home, const std::vector<CacheItemSpec>& specs,
                                       const safety::GuardContext& guard, const std::atomic<bool>& cancel)
{
    // One slot per spec, each written by the task with that index, so the tasks need no lock.
    // Reading the slots in order afterwards restores spec order however the tasks finished: slots
    // of 5, nothing and 9 bytes give rows 5, 9, which the sort turns into 9, 5.
    std::vector<std::optional<JunkItem>> slots(specs.size());
    tbb::parallel_for(std::size_t{0}, specs.size(),
                      [&](std::size_t i) { slots[i] = measure_spec(home, specs[i], guard, cancel); });
    std::vector<JunkItem> items;
    for (auto& slot : slots)
        if (slot)
            items.push_back(std::move(*slot));
    sort_by_size(items);
    return items;
}

namespace {

// The four cache rows of one chat app whose folder is `folder` (relative to the home folder, or
// absolute); `linux_shown` names a Linux folder in the descriptions.
void add_chat_specs(std::vector<CacheItemSpec>& specs, const std::string& folder, std::string_view display,
                    std::string_view linux_shown)
{
    // Adds the four specs without looking at the disk; the subfolders an app does not have are
    // dropped when they are measured.
    for (const CacheSubfolder& sub : kChatCacheSubfolders) {
        std::string description = std::string(display) + " " + std::string(sub.label);
        if (!linux_shown.empty())
            description += " in " + std::string(linux_shown);
        specs.push_back(CacheItemSpec{.relative_path = folder + "/" + std::string(sub.sub_folder),
                                      .name = std::string(display) + std::string(kMiddleDot) + std::string(sub.sub_folder),
                                      .description = description +
                                                     " \u2014 rebuilt automatically; your account data stays in the cloud",
                                      .safe_default = true});
    }
}

// An app without an existing Linux folder adds nothing. The folder is passed on as a full path,
// which the later join with the home folder leaves as it is.
std::vector<CacheItemSpec> linux_chat_app_cache_specs(const platform::LinuxHomeFolders& folders)
{
    std::vector<CacheItemSpec> specs;
    for (const NamedFolder& app : kChatAppFolders)
        if (const auto folder = existing_counterpart(app.folder, folders))
            add_chat_specs(specs, folder->native(), app.display, shown_folder(*folder, folders.home));
    return specs;
}

}  // namespace

std::vector<CacheItemSpec> chat_app_cache_specs(const fs::path& home)
{
    std::vector<CacheItemSpec> specs;
    for (const NamedFolder& app : kChatAppFolders) {
        std::error_code ec;
        // One test of the app folder spares the four specs below it when the app is not there.
        // With the error_code overload a folder that cannot be read counts as absent and does not
        // throw.
        if (fs::is_directory(home / app.folder, ec))
            add_chat_specs(specs, std::string(app.folder), app.display, {});
    }
    return specs;
}

std::vector<JunkItem> scan_chat_app_caches(const fs::path& home, const safety::GuardContext& guard,
                                           const std::atomic<bool>& cancel,
                                           const std::optional<platform::LinuxHomeFolders>& linux)
{
    std::vector<CacheItemSpec> specs = chat_app_cache_specs(home);
    // The Linux specs join the same list before measuring, so one parallel pass and one sort rank
    // both systems' rows together. The loop keeps the returned vector alive, which is why its
    // specs can be moved out.
    if (linux)
        for (CacheItemSpec& spec : linux_chat_app_cache_specs(*linux))
            specs.push_back(std::move(spec));
    return items_from_specs(home, specs, guard, cancel);
}

std::vector<JunkItem> scan_developer_caches(const fs::path& home, const FolderListings& listings,
                                            const safety::GuardContext& guard, const std::atomic<bool>& cancel,
                                            const std::optional<platform::LinuxHomeFolders>& linux)
{
    const auto& fixed = developer_cache_specs();
    // A copy, because the Linux rows are appended to it and the static table must stay as it is
    // for later scans and for developer_cache_locations.
    std::vector<CacheItemSpec> fixed_specs(fixed.begin(), fixed.end());
    std::vector<CacheItemSpec> editor_specs = vscode_specs("Library/Application Support", {});
    std::optional<fs::path> linux_jetbrains;
    if (linux) {
        add_linux_specs(fixed_specs, fixed, *linux);
        add_linux_specs(fixed_specs, linux_only_developer_specs(), *linux);
        // The editors have no rows of their own in the platform table: their common parent is
        // translated once and the product folders are joined below it. Without a counterpart no
        // Linux editor rows are added.
        if (const auto config = platform::linux_counterpart("Library/Application Support", *linux))
            for (CacheItemSpec& spec : vscode_specs(config->native(), shown_folder(*config, home)))
                editor_specs.push_back(std::move(spec));
        linux_jetbrains = platform::linux_counterpart(kJetBrainsCaches, *linux);
    }
    // The batches are appended in the order fixed, editor, JetBrains, and equal sizes keep that
    // order in the final sort, so moving a batch changes how ties are shown.
    std::vector<JunkItem> items = items_from_specs(home, fixed_specs, guard, cancel);
    for (JunkItem& item : items_from_specs(home, editor_specs, guard, cancel))
        items.push_back(std::move(item));
    for (JunkItem& item : jetbrains_items(home / kJetBrainsCaches, {}, listings, guard, cancel))
        items.push_back(std::move(item));
    if (linux_jetbrains)
        for (JunkItem& item :
             jetbrains_items(*linux_jetbrains, shown_folder(*linux_jetbrains, home), listings, guard, cancel))
            items.push_back(std::move(item));
    // Batches from items_from_specs arrive sorted, but the joined list is not, and the JetBrains
    // rows come in listing order.
    sort_by_size(items);
    return items;
}

}  // namespace brisklane::junk
