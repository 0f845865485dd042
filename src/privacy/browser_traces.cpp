/*
 * Finds the traces browsers keep under a home folder and sweeps requested ones to the Trash. A
 * scan takes a browser's active folder, builds candidate paths by family, then narrows them in
 * stages: place, existence, protection and a last guard over the finished reports. A sweep relies
 * on no earlier scan: it builds the candidate lists anew and accepts a requested path only if it
 * is on them. The check for running browsers comes after that selection and before the preview or
 * the clean, so it concerns accepted paths alone.
 */
#include "privacy/browser_traces.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/text.h"
#include "privacy/firefox_profile.h"
#include "privacy/privacy_paths.h"
#include "privacy/trace_place.h"
#include "safety/clean_engine.h"
#include "safety/dry_run.h"
#include "safety/path_guard.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSweepReason = "browser_sweep";

struct CategoryKind {
    std::string_view id;
    std::string_view label;
};
// The position of a row is its link to the candidate lists: the functions below write to index 0
// for history, 1 for cookies, 2 for cache and 3 for local storage. Reordering or adding rows means
// changing those indexes and the length of Candidates too.
constexpr std::array<CategoryKind, 4> kCategories = {
    CategoryKind{"history", "History"}, {"cookies", "Cookies"}, {"cache", "Cache"}, {"local-storage", "Local Storage"}};

// Candidate paths per category, in the order of kCategories.
using Candidates = std::array<std::vector<fs::path>, 4>;

// Why the sweep leaves a kind alone: Firefox keeps the history and the user's bookmarks in one
// database, places.sqlite, so moving it would take the bookmarks with it (docs/privacy.md).
constexpr std::string_view kKeptWithBookmarks = "bookmarks";

// What the scan lists of one browser: the candidates the sweep takes, and those it shows but
// never takes.
struct TraceCandidates {
    Candidates swept;
    Candidates kept;
};

// Appends without looking at the disk; build_privacy_category later drops what does not exist. A
// name may hold a separator: "Network/Cookies" becomes a path two levels below the folder.
void add(std::vector<fs::path>& list, const fs::path& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        list.push_back(folder / name);
}

// Collects the traces of all profiles into the same four lists, so a report shows one category per
// kind, not per profile. A root without profile folders gives four empty lists.
Candidates chromium_candidates(const fs::path& root, const std::optional<fs::path>& cache_root)
{
    Candidates out;
    for (const std::string& profile : find_browser_profiles(root)) {
        const fs::path p = root / profile;
        add(out[0], p, {"History", "History-journal", "Visited Links", "Top Sites", "Top Sites-journal"});
        add(out[1], p, {"Cookies", "Network/Cookies"});
        add(out[2], p, {"Cache", "Code Cache", "GPUCache", "Service Worker/CacheStorage"});
        // The separate cache root repeats the profile names. For Chrome's "Profile 1" on Linux the
        // candidates include both .config/google-chrome/Profile 1/Cache and
        // .cache/google-chrome/Profile 1/Cache.
        if (cache_root)
            add(out[2], *cache_root / profile, {"Cache", "Code Cache"});
        add(out[3], p, {"Local Storage", "Session Storage", "IndexedDB"});
    }
    return out;
}

// The history is shown, never swept: places.sqlite holds the bookmarks too.
TraceCandidates firefox_candidates(const fs::path& f)
{
    TraceCandidates out;
    add(out.kept[0], f, {"places.sqlite"});
    add(out.swept[1], f, {"cookies.sqlite"});
    add(out.swept[2], f, {"cache2", "startupCache"});
    add(out.swept[3], f, {"storage", "webappsstore.sqlite"});
    return out;
}

Candidates safari_candidates(const fs::path& s)
{
    Candidates out;
    add(out[0], s, {"History.db"});
    add(out[1], s, {"Cookies", "Cookies/Cookies.binarycookies"});
    add(out[2], s, {"Cache.db"});
    add(out[3], s, {"LocalStorage", "Databases"});
    return out;
}

// Nothing when the family has no data to look at (Firefox without a profile).
std::optional<TraceCandidates> candidates_of(Browser browser, const fs::path& root, const fs::path& home, BrowserLayout layout)
{
    // Chromium and Safari leave `kept` as four empty lists. Firefox contributes the one profile
    // find_firefox_profile picks, while Chromium contributes each profile folder found under its
    // root.
    switch (browser_family(browser)) {
    case BrowserFamily::Chromium: return TraceCandidates{.swept = chromium_candidates(root, browser_cache_root(browser, home, layout))};
    case BrowserFamily::Safari: return TraceCandidates{.swept = safari_candidates(root)};
    case BrowserFamily::Firefox: {
        const auto profile = find_firefox_profile(root);
        if (!profile)
            return std::nullopt;
        return firefox_candidates(*profile);
    }
    }
    return std::nullopt;
}

// Only what the sweep would take is offered: a candidate reached through a link (a profile that
// is a link into ~/Documents, a profiles.ini naming a folder elsewhere) would list the user's
// own files as the browser's.
void keep_sweepable(std::vector<fs::path>& candidates, const fs::path& home, BrowserLayout layout)
{
    // Anything but Inside goes, so a place that is merely not Outside is not enough to be offered.
    std::erase_if(candidates, [&](const fs::path& path) { return place_trace(path, home, layout) != TracePlace::Inside; });
}

// Asks for the bundle in one folder after another and stops at the first icon. The home folder's
// Applications is appended to a copy of the list, so an icon from the configured folders wins over
// one from there.
std::optional<std::string> find_icon(Browser browser, const fs::path& home, const BrowserIcons& icons)
{
    if (!icons.icon_png)
        return std::nullopt;
    std::vector<fs::path> folders = icons.app_folders;
    folders.push_back(home / "Applications");
    for (const fs::path& folder : folders)
        if (auto icon = icons.icon_png(folder / browser_bundle_name(browser)))
            return icon;
    return std::nullopt;
}

bool exists_following_links(const fs::path& path)
{
    // The error_code form turns a failed lookup into false instead of an exception: an unreadable
    // path, like a dangling link, counts as absent and does not end the scan.
    std::error_code ec;
    return fs::exists(path, ec);
}

// Builds one browser's report, or nothing when it has no active folder, no candidates or no
// category left.
std::optional<BrowserPrivacyReport> report_for(Browser browser, const fs::path& home, const BrowserScanOptions& options)
{
    const auto root = active_profile_root(browser, home, options.layout);
    if (!root)
        return std::nullopt;
    auto candidates = candidates_of(browser, *root, home, options.layout);
    if (!candidates)
        return std::nullopt;
    BrowserPrivacyReport report{.browser = std::string(browser_display_name(browser))};
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        // Filtering by place has to come before build_privacy_category, which follows links when
        // it tests for existence; a linked candidate would otherwise be listed and add its
        // target's presence to the report.
        keep_sweepable(candidates->swept[i], home, options.layout);
        keep_sweepable(candidates->kept[i], home, options.layout);
        // The kept list of a kind is consulted only when its swept list yields no category. For
        // Firefox's history swept[0] is empty, so places.sqlite from kept[0] is shown and marked;
        // a kind with paths in both lists would show the swept ones alone.
        if (auto category = build_privacy_category(kCategories[i].id, kCategories[i].label, candidates->swept[i]))
            report.categories.push_back(std::move(*category));
        else if (auto kept = build_privacy_category(kCategories[i].id, kCategories[i].label, candidates->kept[i])) {
            kept->kept = std::string(kKeptWithBookmarks);
            report.categories.push_back(std::move(*kept));
        }
    }
    if (report.categories.empty())
        return std::nullopt;
    // The icon search and the process query come last, so browsers with nothing to show cost
    // neither.
    report.icon_png = find_icon(browser, home, options.icons);
    report.running = is_browser_running(browser, options.layout);
    return report;
}

// Runs over finished reports, whose sizes were measured with the paths it may now remove. A
// category that lost some paths is therefore measured again; one that lost all of them is not,
// since the erase after the loop removes it.
void apply_final_guard(std::vector<BrowserPrivacyReport>& reports)
{
    for (BrowserPrivacyReport& report : reports) {
        for (PrivacyCategory& category : report.categories)
            if (drop_guarded_paths(category.paths) && !category.paths.empty())
                category.size = separate_sizes(category.paths);
        std::erase_if(report.categories, [](const PrivacyCategory& category) { return category.paths.empty(); });
    }
}

// The paths a sweep may take (missing ones included: the engine skips them) and one refusal
// for each other path, in the order given.
struct SweepSelection {
    std::vector<std::string> accepted;
    std::vector<std::string> refusals;
};

// Every path the scan could offer to sweep now, whether it exists or not: a browser's folders
// also hold what the user keeps (Chromium's Bookmarks and Login Data, Firefox's places.sqlite,
// which the scan shows kept), and a request may name only the kinds of traces the sweep takes.
std::vector<fs::path> listable_traces(const fs::path& home, BrowserLayout layout)
{
    std::vector<fs::path> listable;
    for (Browser browser : kAllBrowsers) {
        const auto root = active_profile_root(browser, home, layout);
        if (!root)
            continue;
        // Only the swept lists are gathered. Leaving out the kept ones is what makes a request for
        // places.sqlite fail the is_listable test.
        if (auto candidates = candidates_of(browser, *root, home, layout))
            for (std::vector<fs::path>& kind : candidates->swept)
                std::ranges::move(kind, std::back_inserter(listable));
    }
    return listable;
}

// Two paths that each lie within the other have the same components, so this is equality that
// ignores repeated and trailing separators. "Default//Cache/" matches "Default/Cache", but the
// parent "Default" and the child "Default/Cache/index" do not, because containment then holds one
// way only.
bool is_listable(const fs::path& path, const std::vector<fs::path>& listable)
{
    return std::ranges::any_of(listable, [&](const fs::path& trace) {
        return path_lies_within(path, trace) && path_lies_within(trace, path);
    });
}

// Sorts a request into accepted and refused paths without stopping at a refusal. The candidate
// lists are built once, before the loop, so the whole request is judged against the same state of
// the disk.
SweepSelection select_sweepable(const std::vector<std::string>& paths, const std::optional<std::string>& home,
                                BrowserLayout layout)
{
    SweepSelection selection;
    const std::vector<fs::path> listable = home ? listable_traces(*home, layout) : std::vector<fs::path>{};
    for (const std::string& path : paths) {
        // The lossy form is for the message alone; `accepted` receives the path exactly as it was
        // given.
        const std::string refused = "Refusing to sweep '" + core::lossy_utf8(path) + "': ";
        // Testing `home` first keeps the dereference beside it valid. Without a home each path
        // ends in this branch, so the empty `listable` is not consulted.
        if (!home || place_trace(path, *home, layout) == TracePlace::Outside)
            selection.refusals.push_back(refused + "not inside a browser's data folders");
        else if (!is_listable(path, listable))
            selection.refusals.push_back(refused + "not a kind of browser data the sweep clears");
        else
            selection.accepted.push_back(path);
    }
    return selection;
}

// Queries processes just for browsers that own one of `paths`; an empty list gives no owners and
// no refusal. Names follow browser order, and three running browsers read "A and B and C".
std::optional<std::string> running_refusal(const std::vector<std::string>& paths, const fs::path& home, BrowserLayout layout)
{
    std::string names;
    for (Browser browser : owning_browsers(paths, home, layout)) {
        if (!is_browser_running(browser, layout))
            continue;
        if (!names.empty())
            names += " and ";
        names += browser_display_name(browser);
    }
    if (names.empty())
        return std::nullopt;
    return "Close " + names + " first — its data files are in use. Quit the browser, then sweep.";
}

}  // namespace

void to_json(core::Json& out, const PrivacyCategory& category)
{
    out = {{"id", category.id}, {"label", category.label}, {"paths", wire_paths(category.paths)}, {"size", category.size}};
    if (category.kept)
        out["kept"] = *category.kept;
}

void to_json(core::Json& out, const BrowserPrivacyReport& report)
{
    out = core::Json::object();
    out["browser"] = report.browser;
    if (report.icon_png)
        out["icon_png"] = *report.icon_png;
    out["running"] = report.running;
    out["categories"] = report.categories;
}

std::optional<PrivacyCategory> build_privacy_category(std::string_view id, std::string_view label,
                                                      const std::vector<fs::path>& candidates)
{
    std::vector<fs::path> paths;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(paths), exists_following_links);
    std::erase_if(paths, [](const fs::path& path) { return safety::is_user_protected(path); });
    if (paths.empty())
        return std::nullopt;
    // Measured while `paths` is still filled: the return below moves the list away.
    const std::uint64_t size = separate_sizes(paths);
    return PrivacyCategory{std::string(id), std::string(label), std::move(paths), size};
}

std::expected<std::vector<BrowserPrivacyReport>, std::string> scan_browser_privacy(const std::optional<std::string>& home,
                                                                                   const BrowserScanOptions& options)
{
    if (!home)
        return std::unexpected("HOME environment variable is not set");
    std::vector<BrowserPrivacyReport> reports;
    for (Browser browser : kAllBrowsers)
        if (auto report = report_for(browser, *home, options))
            reports.push_back(std::move(*report));
    // Must follow the loop, because it works on the complete reports and may change both their
    // paths and their sizes.
    apply_final_guard(reports);
    return reports;
}

// Runs in a fixed order: select, check for running browsers, then preview or clean. A dry run
// passes the same running check, so it fails where the real sweep would.
std::expected<core::Json, std::string> sweep_browser_paths(const std::vector<std::string>& paths, bool dry_run,
                                                           const std::optional<std::string>& home, BrowserLayout layout)
{
    const SweepSelection selection = select_sweepable(paths, home, layout);
    // Passing only accepted paths means a refused path cannot block the others because its browser
    // is open. Without a home nothing was accepted, so there is no owner to look for.
    if (home)
        if (auto refusal = running_refusal(selection.accepted, *home, layout))
            return std::unexpected(*refusal);
    if (dry_run) {
        auto preview = safety::dry_run_preview(selection.accepted);
        if (preview)
            for (const std::string& refusal : selection.refusals)
                (*preview)["warnings"].push_back(refusal);
        return preview;
    }
    const safety::CleanOutcome outcome = safety::clean_paths(selection.accepted, kSweepReason);
    // Refusals come first and the engine's message last. Any message makes the result an error,
    // even though accepted paths may already have been moved by then.
    std::vector<std::string> messages = selection.refusals;
    if (outcome.message)
        messages.push_back(*outcome.message);
    if (!messages.empty())
        return std::unexpected(join_messages(messages));
    return core::Json::object();
}

}  // namespace brisklane::privacy
