/*
 * Builds the list of installed applications and works out which cache folders they own. Bundle
 * paths are collected, sorted and stripped of repeats, then read in parallel, and the desktop
 * entries are appended. Order matters after that, because the later application wins a shared
 * identifier. Excluded applications stay in the list but are filtered out before ownership is
 * decided, so their cache folders are not reported as owned.
 */
#include "junk/app_discovery.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>

#include <tbb/parallel_for.h>

#include "apps/bundles.h"
#include "core/property_list.h"
#include "core/text.h"
#include "safety/path_guard.h"
#include "junk/desktop_entries.h"
#include "junk/linux_folders.h"
#include "junk/name_rules.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

// Entries ending in "." are prefixes; the others match themselves or themselves followed by ".".
constexpr std::array<std::string_view, 21> kExcludedBundleIds{
    "com.brisklane",
    "com.tinyspeck.slackmacgap",
    "com.hnc.discord",
    "com.microsoft.teams",
    "com.microsoft.teams2",
    "com.spotify.client",
    "notion.id",
    "com.figma.desktop",
    "us.zoom.xos",
    "com.microsoft.vscode",
    "com.microsoft.vscodeinsiders",
    "com.jetbrains.",
    "com.google.android.studio",
    "com.google.chrome",
    "org.mozilla.firefox",
    "com.microsoft.edgemac",
    "com.brave.browser",
    "company.thebrowser.",
    "com.operasoftware.",
    "com.vivaldi.",
    "org.chromium.",
};

bool is_app_bundle_name(std::string_view name)
{
    const auto extension = name_extension(name);
    return extension && equals_ascii_ci(*extension, "app");
}

// Follows links, so a linked sub-folder is searched as well. An error counts as not a directory.
bool is_directory_followed(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Bundles directly in `root` and in its sub-folders one level down.
void collect_bundle_paths(const fs::path& root, const FolderListings& listings, std::vector<fs::path>& bundles)
{
    for (const std::string& name : listings.names(root)) {
        const fs::path entry = root / name;
        // Only the name decides here; something called "Foo.app" without a readable property list
        // is dropped later by read_app_identity. The search does not go into a bundle, so helper
        // applications packed inside it are not listed.
        if (is_app_bundle_name(name)) {
            bundles.push_back(entry);
            continue;
        }
        if (!is_directory_followed(entry))
            continue;
        for (const std::string& inner : listings.names(entry))
            if (is_app_bundle_name(inner))
                bundles.push_back(entry / inner);
    }
}

// The first key present decides, even when its value is blank: a blank CFBundleDisplayName gives
// the file stem without a look at CFBundleName.
std::string display_name(const core::PlistNode& dict, const std::string& stem)
{
    auto pick = [&](const std::string& value) { return core::is_blank(value) ? stem : value; };
    if (auto display = dict.string_member("CFBundleDisplayName"))
        return pick(*display);
    if (auto name = dict.string_member("CFBundleName"))
        return pick(*name);
    return stem;
}

}  // namespace

bool is_excluded_bundle_id(std::string_view bundle_id)
{
    if (bundle_id.empty())
        return false;
    // Only the identifier is lower-cased, so entries of the table have to be written in lower case
    // to match.
    const std::string id = ascii_lower(bundle_id);
    return std::ranges::any_of(kExcludedBundleIds, [&](std::string_view entry) {
        if (entry.ends_with('.'))
            return id.starts_with(entry);
        // An entry "a.b" matches "a.b" and "a.b.c" but not "a.bc". The index is in range: an
        // identifier that starts with the entry and is not equal to it must be longer.
        return id == entry || (id.starts_with(entry) && id[entry.size()] == '.');
    });
}

std::optional<DiscoveredApp> read_app_identity(const fs::path& bundle)
{
    const auto document = core::PlistDocument::read_file(bundle / "Contents/Info.plist");
    // The top node has to be a dictionary because every later lookup asks it for members by key.
    if (!document || document->root().kind() != core::PlistNode::Kind::Dictionary)
        return std::nullopt;
    const core::PlistNode dict = document->root();

    DiscoveredApp app;
    app.bundle_stem = core::lossy_utf8(name_stem(bundle.filename().native()));
    app.bundle_id = dict.string_member("CFBundleIdentifier").value_or("");
    // Tested as soon as the identifier is known; a bundle without one passes an empty string, so
    // the path is given too.
    if (apps::is_apple_bundle(bundle, app.bundle_id))
        return std::nullopt;
    app.name = display_name(dict, app.bundle_stem);
    app.executable = dict.string_member("CFBundleExecutable").value_or(app.bundle_stem);
    return app;
}

std::vector<std::pair<std::string, std::size_t>> owned_cache_folders(const fs::path& home,
                                                                     const std::vector<DiscoveredApp>& apps,
                                                                     const FolderListings& listings)
{
    // Keys are whole identifiers in lower case, not the normalized keys used for support folders:
    // "com.foo.Bar" owns a folder "com.foo.bar" but not "comfoobar".
    std::map<std::string, std::size_t, std::less<>> owner_by_id;
    for (std::size_t i = 0; i < apps.size(); ++i)
        if (!apps[i].bundle_id.empty())
            owner_by_id[ascii_lower(apps[i].bundle_id)] = i;  // the later application wins

    std::vector<std::pair<std::string, std::size_t>> owned;
    // Without any identifier no folder can match, so the listing is not requested.
    if (owner_by_id.empty())
        return owned;
    for (const ListedEntry& entry : listings.listing(home / "Library/Caches").entries) {
        const std::string name = core::lossy_utf8(entry.name);
        const auto found = owner_by_id.find(ascii_lower(name));
        if (found == owner_by_id.end() || !entry.is_directory || safety::is_system_managed_name(name))
            continue;
        // The comparison used a lossy UTF-8 form, but the name as listed is returned, because
        // callers join it to the folder to get a path that exists.
        owned.emplace_back(entry.name, found->second);
    }
    // Makes the result independent of the order in which the folder was listed.
    std::ranges::sort(owned);
    return owned;
}

AppDiscovery discover_installed_apps(const fs::path& home, const fs::path& applications_root, const FolderListings& listings)
{
    return discover_installed_apps(home, applications_root, read_linux_home_folders(home), listings);
}

AppDiscovery discover_installed_apps(const fs::path& home, const fs::path& applications_root,
                                     const platform::LinuxHomeFolders& linux, const FolderListings& listings)
{
    std::vector<fs::path> bundles;
    collect_bundle_paths(applications_root, listings, bundles);
    collect_bundle_paths(home / "Applications", listings, bundles);
    std::ranges::sort(bundles, path_less);
    // std::unique removes only neighbouring repeats, so this relies on the sort just before.
    // Repeats arise when both roots lead to the same path.
    bundles.erase(std::unique(bundles.begin(), bundles.end()), bundles.end());

    // Each task fills the slot of its own bundle, which needs no lock and keeps the path order
    // whatever order the reads finish in. Bundles that are skipped leave an empty slot.
    std::vector<std::optional<DiscoveredApp>> read(bundles.size());
    tbb::parallel_for(std::size_t{0}, bundles.size(), [&](std::size_t i) { read[i] = read_app_identity(bundles[i]); });

    AppDiscovery discovery;
    for (auto& app : read)
        if (app)
            discovery.apps.push_back(std::move(*app));
    // Appended after the bundles, so their positions come later in the list.
    for (DiscoveredApp& app : discover_desktop_apps(linux))
        discovery.apps.push_back(std::move(app));

    // The indexes returned by the ownership helpers refer to this filtered copy, not to
    // `discovery.apps`. Only the names are kept, so the two numberings cannot be mixed up by a
    // caller.
    std::vector<DiscoveredApp> eligible;
    for (const DiscoveredApp& app : discovery.apps)
        if (!is_excluded_bundle_id(app.bundle_id))
            eligible.push_back(app);
    for (auto& [name, index] : owned_cache_folders(home, eligible, listings))
        discovery.owned_cache_names.push_back(std::move(name));
    // When the Linux layout has no counterpart for the folder, the Linux list simply stays empty.
    if (const auto cache = platform::linux_counterpart("Library/Caches", linux))
        for (auto& [name, index] : owned_linux_cache_folders(*cache, eligible, listings))
            discovery.linux_owned_cache_names.push_back(std::move(name));
    return discovery;
}

}  // namespace brisklane::junk
