/*
 * Lists what Chromium-family browsers store per website and moves chosen entries to the Trash.
 * Listing walks browser, profile and store folder, groups entries by the site their names give,
 * measures and sorts the groups, then drops guarded paths. Clearing shares no state with the
 * listing: it takes path texts and checks each one again, first by its shape below a profile root
 * and then by where it lies on disk. A refused path becomes a message and does not hold back the
 * others.
 */
#include "privacy/site_data.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <tuple>

#include "core/text.h"
#include "privacy/privacy_paths.h"
#include "privacy/trace_place.h"
#include "safety/clean_engine.h"
#include "safety/path_guard.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

// Clearing a site is part of sweeping the browser, and History names it so.
constexpr std::string_view kSiteDataReason = "browser_sweep";

// The two per-site stores of a profile folder, in listing order.
const fs::path kStores[] = {"IndexedDB", "Service Worker/CacheStorage"};

using SiteKey = std::tuple<std::string, std::string, std::string>;  // browser, profile, host
using SiteGroups = std::map<SiteKey, std::vector<fs::path>>;         // std::string orders byte-wise

// Empty text is not a number, so "https_site.test_" keeps its last underscore and gives the host
// "site.test_".
bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view without_store_suffix(std::string_view name)
{
    // The result is a view into `name` and lives no longer than its text. A name with neither
    // suffix comes back whole.
    for (std::string_view suffix : {".indexeddb.leveldb", ".indexeddb.blob"})
        if (name.ends_with(suffix))
            return name.substr(0, name.size() - suffix.size());
    return name;
}

// A store (or a profile) that is a link leads outside the browser's folders: its entries are
// not listed, as the clear would refuse them.
void collect_store(const fs::path& store, const std::string& browser, const std::string& profile, const fs::path& home,
                   BrowserLayout layout, SiteGroups& groups)
{
    // A store that is absent or cannot be opened sets `ec`, and the loop never starts. An error
    // while advancing ends the walk but keeps what was already grouped.
    std::error_code ec;
    fs::directory_iterator it(store, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().native();
        if (!core::is_valid_utf8(name) || safety::is_user_protected(path) || place_trace(path, home, layout) != TracePlace::Inside)
            continue;
        // Several folders can share one key: the ".leveldb" and ".blob" folders of
        // "https_site.test_0" both give "site.test" and become one entry with two paths.
        if (auto host = site_of_store_entry(name))
            groups[{browser, profile, std::move(*host)}].push_back(path);
    }
}

std::vector<SiteDataEntry> entries_of(const SiteGroups& groups, const std::map<std::string, bool>& running)
{
    std::vector<SiteDataEntry> out;
    // The map's key order is the order of the result, which the later stable sort relies on for
    // equal sizes. `running.at` throws for an unknown browser, so each browser in `groups` must
    // already be in `running`.
    for (const auto& [key, paths] : groups) {
        const auto& [browser, profile, host] = key;
        out.push_back(SiteDataEntry{browser, running.at(browser), profile, host, paths, separate_sizes(paths)});
    }
    return out;
}

// Whether `path` names an entry right inside a per-site store of a profile below `root`.
bool is_store_entry_under(const fs::path& path, const fs::path& root)
{
    if (!path_lies_within(path, root))
        return false;
    // This compares text only. A trailing separator yields an empty last part, which is dropped so
    // that it does not change the count below.
    std::vector<std::string> rest;
    for (const fs::path& part : path.lexically_relative(root))
        if (!part.empty())
            rest.push_back(part.native());
    if (rest.empty() || !is_profile_name(rest.front()))
        return false;
    // The exact counts refuse both a store folder itself and anything deeper inside an entry.
    // "Default/IndexedDB/x" has three parts; "Default/Service Worker/CacheStorage/x" has four, as
    // that store is two folders deep.
    const bool indexed_db = rest.size() == 3 && rest[1] == "IndexedDB";
    const bool cache_storage = rest.size() == 4 && rest[1] == "Service Worker" && rest[2] == "CacheStorage";
    return indexed_db || cache_storage;
}

bool is_per_site_storage(const fs::path& path, const std::optional<std::string>& home, BrowserLayout layout)
{
    // The plain-path test has to come first: "Default/IndexedDB/.." also has three parts and would
    // pass the count as an entry.
    if (!home || !is_plain_absolute(path))
        return false;
    return std::any_of(kAllBrowsers.begin(), kAllBrowsers.end(), [&](Browser browser) {
        const auto root = browser_profile_root(browser, *home, layout);
        return browser_family(browser) == BrowserFamily::Chromium && root && is_store_entry_under(path, *root);
    });
}

}  // namespace

void to_json(core::Json& out, const SiteDataEntry& entry)
{
    out = {{"browser", entry.browser}, {"running", entry.running}, {"profile", entry.profile},
           {"host", entry.host},       {"paths", wire_paths(entry.paths)}, {"size", entry.size}};
}

std::optional<std::string> site_of_store_entry(std::string_view name)
{
    // The suffix goes first so that the number stands at the end:
    // "https_site.test_0.indexeddb.leveldb" becomes "https_site.test_0", splits at 5 into "https"
    // and "site.test_0", and then loses "_0".
    const std::string_view stem = without_store_suffix(name);
    const std::size_t split = stem.find('_');
    if (split == std::string_view::npos)
        return std::nullopt;
    const std::string_view scheme = stem.substr(0, split);
    std::string_view host = stem.substr(split + 1);
    // Just the last group goes, and only when it is all digits, so "http_my_site_0" gives
    // "my_site".
    if (const std::size_t last = host.rfind('_'); last != std::string_view::npos && is_digits(host.substr(last + 1)))
        host = host.substr(0, last);
    // "file__0" ends here: its host part "_0" is nothing but the number.
    if (host.empty())
        return std::nullopt;
    // Both web schemes give the bare host, so a site's http and https storage fall into one group.
    // Other schemes stay in the text and keep their groups apart.
    if (scheme == "http" || scheme == "https")
        return std::string(host);
    return std::string(scheme) + "://" + std::string(host);
}

std::vector<SiteDataEntry> list_site_data(const std::optional<std::string>& home, BrowserLayout layout)
{
    if (!home)
        return {};
    SiteGroups groups;
    std::map<std::string, bool> running;
    for (Browser browser : kAllBrowsers) {
        const auto root = browser_profile_root(browser, *home, layout);
        std::error_code ec;
        if (browser_family(browser) != BrowserFamily::Chromium || !root || !fs::exists(*root, ec))
            continue;
        const std::string name(browser_display_name(browser));
        // Set before any entry is collected, because entries_of looks up each browser here.
        running[name] = is_browser_running(browser, layout);
        for (const std::string& profile : find_browser_profiles(*root))
            for (const fs::path& store : kStores)
                collect_store(*root / profile / store, name, profile, *home, layout, groups);
    }
    std::vector<SiteDataEntry> entries = entries_of(groups, running);
    std::stable_sort(entries.begin(), entries.end(), [](const SiteDataEntry& a, const SiteDataEntry& b) { return a.size > b.size; });
    // Runs after the sort, so an entry that shrinks from 900 to 100 bytes still stands above one
    // of 500. An entry left without paths is not measured, as the next step removes it.
    for (SiteDataEntry& entry : entries)
        if (drop_guarded_paths(entry.paths) && !entry.paths.empty())
            entry.size = separate_sizes(entry.paths);
    std::erase_if(entries, [](const SiteDataEntry& entry) { return entry.paths.empty(); });
    return entries;
}

std::expected<std::uint64_t, std::string> clear_site_data(const std::vector<std::string>& paths,
                                                          const std::optional<std::string>& home, BrowserLayout layout)
{
    std::vector<std::string> accepted;
    std::vector<std::string> messages;
    for (const std::string& text : paths) {
        // Without a home no path can be placed, so each one is refused.
        const TracePlace place = home ? place_trace(text, *home, layout) : TracePlace::Outside;
        if (!is_per_site_storage(text, home, layout) || place == TracePlace::Outside)
            messages.push_back("Refusing to clear '" + core::lossy_utf8(text) + "': not a recognised per-site storage directory");
        else if (place == TracePlace::Inside)
            accepted.push_back(text);
    }
    // A session makes the clear restorable from History like every other removal.
    const safety::CleanOutcome outcome = safety::clean_paths(accepted, kSiteDataReason);
    if (outcome.message)
        messages.push_back(*outcome.message);
    // The clean has already run by now, so accepted paths may have moved even when this returns an
    // error; the byte count is then not reported.
    if (!messages.empty())
        return std::unexpected(join_messages(messages));
    return outcome.bytes_freed;
}

}  // namespace brisklane::privacy
