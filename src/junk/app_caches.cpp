/*
 * Finds the cache folders that belong to installed applications and turns them into one removable
 * row per application. The scan drops excluded applications, pairs candidate folders with
 * positions in the remaining list, measures them in parallel, groups the sizes by position and
 * builds the rows. Those positions link every stage, so the list must keep its order until the
 * rows are built. Support folders are matched by normalized names, while the cache folders are
 * matched by the helpers that owned_cache_folders and its Linux counterpart provide. The set of
 * running process names comes from the caller and decides whether a row is preselected.
 */
#include "junk/app_caches.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include <tbb/parallel_for.h>

#include "safety/path_guard.h"
#include "core/runner.h"
#include "safety/sizes.h"
#include "core/text.h"
#include "junk/desktop_entries.h"
#include "junk/linux_folders.h"
#include "junk/name_rules.h"
#include "platform/procfs.h"
#include "platform/tool_table.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

// Folders other categories own (chat apps, editors, browsers); never looked into here.
constexpr std::array<std::string_view, 19> kDedicatedSupportFolders{
    "Slack", "discord", "Teams", "MSTeams", "Spotify", "Notion", "Figma", "zoom.us", "Code", "Code - Insiders",
    "JetBrains", "Google", "BraveSoftware", "Firefox", "Microsoft Edge", "Arc", "com.operasoftware.Opera", "Vivaldi",
    "Chromium",
};

// The Linux names of the folders other categories read in the configuration folder.
constexpr std::array<std::string_view, 6> kDedicatedLinuxConfigFolders{
    "google-chrome", "microsoft-edge", "Microsoft Teams", "mozilla", "opera", "vivaldi",
};

// Paths relative to a matched folder, also used as the labels shown in the row. One entry holds a
// slash and so reaches two levels down.
constexpr std::array<std::string_view, 5> kChromiumCacheSubfolders{"Cache", "Code Cache", "GPUCache",
                                                                    "Service Worker/CacheStorage", "CachedData"};

constexpr std::uint32_t kPsTimeoutSeconds = 3;
// Counted after normalization, so "X-1" becomes "x1" and is dropped. This also drops the empty key
// of a name without ASCII letters or digits, which unrelated applications would otherwise share.
constexpr std::size_t kMinKeyBytes = 3;

// A folder that may not exist yet has an owner. `app` is a position in the eligible list, not in
// the full list of discovered applications, and `linux_folder` stays empty for the macOS
// locations.
struct Candidate {
    fs::path path;
    std::string label;
    std::size_t app = 0;
    std::string linux_folder;
};

// The whole name is compared, so a longer name that merely starts with a listed one still goes on
// to be matched.
bool is_dedicated(std::string_view name)
{
    auto same = [&](std::string_view d) { return equals_ascii_ci(name, d); };
    return std::ranges::any_of(kDedicatedSupportFolders, same) || std::ranges::any_of(kDedicatedLinuxConfigFolders, same);
}

bool is_real_directory(const fs::path& path)
{
    // symlink_status does not follow a link in the last component, so a link to a folder is
    // refused. A missing path or an error also gives false.
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// Keys of at least three bytes, each owned by exactly one application.
std::map<std::string, std::size_t, std::less<>> key_owners(const std::vector<DiscoveredApp>& apps)
{
    // An empty value marks a key that two applications claimed. The entry has to stay in the map:
    // if it were erased, a third application with the same key would look like the first and win
    // it.
    std::map<std::string, std::optional<std::size_t>, std::less<>> claims;
    for (std::size_t i = 0; i < apps.size(); ++i)
        for (const std::string* field : {&apps[i].name, &apps[i].bundle_id, &apps[i].executable, &apps[i].bundle_stem}) {
            std::string key = normalize_app_key(*field);
            if (key.size() < kMinKeyBytes)
                continue;
            // One application often yields the same key from several fields, such as name "Foo"
            // and stem "Foo". The second attempt then finds its own index and leaves the claim
            // alone; only a different index clears it.
            auto [it, fresh] = claims.try_emplace(std::move(key), i);
            if (!fresh && it->second != i)
                it->second.reset();  // claimed by two applications: nobody's
        }
    std::map<std::string, std::size_t, std::less<>> owners;
    for (auto& [key, owner] : claims)
        if (owner)
            owners.emplace(key, *owner);
    return owners;
}

std::optional<std::size_t> owner_of(const std::map<std::string, std::size_t, std::less<>>& owners, const std::string& key)
{
    const auto it = owners.find(key);
    if (it == owners.end())
        return std::nullopt;
    return it->second;
}

// Folders of `support` (Application Support, or its Linux counterpart) matched to applications,
// two levels deep at most.
std::vector<std::pair<fs::path, std::size_t>> matched_support_folders(
    const fs::path& support, const std::map<std::string, std::size_t, std::less<>>& owners, const FolderListings& listings)
{
    std::vector<std::pair<fs::path, std::size_t>> matched;
    for (const ListedEntry& listed : listings.listing(support).entries) {
        const std::string name = core::lossy_utf8(listed.name);
        const fs::path entry = support / listed.name;
        // Tested before any matching, so a dedicated folder is skipped together with its children,
        // even if an application's key would fit it.
        if (is_dedicated(name) || !listed.is_directory)
            continue;
        const std::string key = normalize_app_key(name);
        // A match at the first level takes the folder itself and leaves its children unread; only
        // unmatched folders are searched one level further.
        if (auto owner = owner_of(owners, key)) {
            matched.emplace_back(entry, *owner);
            continue;
        }
        for (const ListedEntry& listed_child : listings.listing(entry).entries) {
            const std::string child = core::lossy_utf8(listed_child.name);
            const fs::path child_path = entry / listed_child.name;
            if (is_dedicated(child) || !listed_child.is_directory)
                continue;
            const std::string child_key = normalize_app_key(child);
            auto owner = owner_of(owners, child_key);
            // Handles a vendor folder with a product folder inside: "Acme/Editor" first tries
            // "editor", then "acmeeditor", which an application named "Acme Editor" owns. The
            // child's own key has priority.
            if (!owner)
                owner = owner_of(owners, key + child_key);
            if (owner)
                matched.emplace_back(child_path, *owner);
        }
    }
    return matched;
}

void add_support_candidates(std::vector<Candidate>& candidates, const fs::path& support,
                            const std::map<std::string, std::size_t, std::less<>>& owners, const std::string& linux_folder,
                            const FolderListings& listings)
{
    // Nothing is checked on disk here. Subfolders that do not exist are dropped later, when the
    // scan measures the candidates.
    for (const auto& [folder, app] : matched_support_folders(support, owners, listings))
        for (std::string_view sub : kChromiumCacheSubfolders)
            candidates.push_back(Candidate{folder / sub, std::string(sub), app, linux_folder});
}

std::vector<Candidate> cache_candidates(const fs::path& home, const std::vector<DiscoveredApp>& eligible,
                                        const std::optional<platform::LinuxHomeFolders>& linux, const CacheBases& bases,
                                        const FolderListings& listings)
{
    std::vector<Candidate> candidates;
    // Built from the same list that the owned-folder helpers receive, so the indexes from both
    // kinds of matching mean the same application.
    const auto owners = key_owners(eligible);
    add_support_candidates(candidates, home / "Library/Application Support", owners, {}, listings);
    // The flags in `bases` switch off only the cache folders; the support folders above and the
    // Linux configuration folder below are searched regardless.
    if (bases.macos)
        for (const auto& [name, app] : owned_cache_folders(home, eligible, listings))
            candidates.push_back(Candidate{home / "Library/Caches" / name, "Caches", app, {}});
    if (!linux)
        return candidates;
    if (const auto config = platform::linux_counterpart("Library/Application Support", *linux))
        add_support_candidates(candidates, *config, owners, shown_folder(*config, home), listings);
    if (const auto cache = platform::linux_counterpart("Library/Caches", *linux); cache && bases.linux) {
        const std::string shown = shown_folder(*cache, home);
        for (const auto& [name, app] : owned_linux_cache_folders(*cache, eligible, listings))
            candidates.push_back(Candidate{*cache / name, "Caches", app, shown});
    }
    return candidates;
}

// Lower-cases the names because is_app_running looks up a lower-cased executable. Spaces inside a
// name are kept, so "  My App \r" becomes "my app".
std::unordered_set<std::string> names_from_lines(std::string_view text)
{
    std::unordered_set<std::string> names;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        // A blank line gives npos and is skipped, so the set holds no empty name. Past this check
        // a last non-blank character must exist, which keeps the length below valid.
        const auto first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r\v\f");
        names.insert(ascii_lower(std::string_view(line).substr(first, last - first + 1)));
    }
    return names;
}

}  // namespace

// Bytes outside the ASCII ranges are dropped one by one, so "Foo-Bar 2" gives "foobar2" and a name
// wholly in another script gives an empty key. The explicit ranges keep the result independent of
// the locale.
std::string normalize_app_key(std::string_view text)
{
    std::string key;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key.push_back(c);
    }
    return key;
}

std::unordered_set<std::string> running_process_names(const fs::path& proc_root)
{
    // Where the process folders exist (Linux) their "comm" files hold the bare command names,
    // read without starting a child; procps' ps would refuse BSD's -c beside -o anyway. A Mac
    // has no such folder, and its ps answers with -c.
    platform::ProcReader proc(proc_root);
    if (!proc.is_open() && platform::tool_path("ps")) {
        const core::Command ps{.program = "ps", .args = {"-Aceo", "comm="}};
        // If ps fails or runs past the limit, control falls through to the process folders instead
        // of returning early.
        if (const auto output = core::run_capture_ok(ps, kPsTimeoutSeconds))
            return names_from_lines(*output);
    }
    std::string text;
    // A process can end between the listing and the read; its file then yields nothing and it is
    // left out.
    for (const std::uint32_t pid : proc.list_pids())
        if (const auto comm = proc.read((std::to_string(pid) + "/comm").c_str())) {
            // The added newline keeps two names apart even if a file lacks its own; a doubled
            // newline only makes a blank line, which names_from_lines skips.
            text += *comm;
            text += '\n';
        }
    return names_from_lines(text);
}

bool is_app_running(std::string_view executable, const std::unordered_set<std::string>& running)
{
    const std::string lower = ascii_lower(executable);
    if (running.contains(lower))
        return true;
    // Linux cuts a command name to 15 bytes, so "example-desktop-app" runs as "example-desktop"
    // and needs the prefix test. An executable of up to 15 bytes fits in full and has already been
    // compared exactly. Requiring 15 bytes of the running name keeps a short one like "example"
    // from matching.
    if (lower.size() < 16)
        return false;
    return std::ranges::any_of(running, [&](const std::string& name) { return name.size() >= 15 && lower.starts_with(name); });
}

// `candidates` must not be empty, because its first element is read unconditionally. The scan
// meets this by creating a group only when it has a measured folder to put in.
JunkItem build_app_cache_item(const DiscoveredApp& app, std::vector<SizedCacheCandidate> candidates, bool running)
{
    // Sorting comes before the row is started, since the row takes its path from the front. Equal
    // sizes fall back to path order, so the result does not depend on the order of the input.
    std::ranges::stable_sort(candidates, [](const SizedCacheCandidate& a, const SizedCacheCandidate& b) {
        if (a.size != b.size)
            return a.size > b.size;
        return path_less(a.path, b.path);
    });
    std::string labels;
    std::vector<std::string> seen;
    std::vector<std::string> linux_folders;
    JunkItem item{.path = candidates.front().path, .name = app.name, .safe_default = !running, .running = running};
    for (const SizedCacheCandidate& candidate : candidates) {
        // Labels appear once, in order of their largest folder. Two folders labelled "Caches" give
        // one word in the text but remain two targets.
        if (std::ranges::find(seen, candidate.label) == seen.end()) {
            labels += (seen.empty() ? "" : ", ") + candidate.label;
            seen.push_back(candidate.label);
        }
        if (!candidate.linux_folder.empty() && std::ranges::find(linux_folders, candidate.linux_folder) == linux_folders.end())
            linux_folders.push_back(candidate.linux_folder);
        item.targets.push_back(candidate.path);
        // An unsigned sum that overflows wraps below the old value: UINT64_MAX - 1 plus 5 gives 3.
        // The total then stays at the maximum instead of showing a tiny size.
        const std::uint64_t sum = item.size + candidate.size;
        item.size = sum < item.size ? UINT64_MAX : sum;
    }
    // Labels "Cache, Caches" with two folders read "Cache, Caches in ~/.config and ~/.cache".
    for (std::size_t i = 0; i < linux_folders.size(); ++i)
        labels += (i == 0 ? " in " : " and ") + linux_folders[i];
    item.description = labels + " \u2014 rebuilt automatically; settings, documents and sign-in are untouched";
    if (running)
        item.description += ". App is running \u2014 quit it first for a complete clean";
    return item;
}

std::vector<JunkItem> scan_electron_app_caches(const fs::path& home, const std::vector<DiscoveredApp>& apps,
                                               const std::unordered_set<std::string>& running, const FolderListings& listings,
                                               const safety::GuardContext& guard, const std::atomic<bool>& cancel,
                                               const std::optional<platform::LinuxHomeFolders>& linux, const CacheBases& bases)
{
    std::vector<DiscoveredApp> eligible;
    for (const DiscoveredApp& app : apps)
        if (!is_excluded_bundle_id(app.bundle_id))
            eligible.push_back(app);
    std::vector<JunkItem> items;
    if (eligible.empty())
        return items;

    const std::vector<Candidate> candidates = cache_candidates(home, eligible, linux, bases, listings);
    // One slot per candidate lets the parallel tasks write without a lock, as no two touch the
    // same element. A slot left empty means the folder was refused, missing, or had nothing to
    // reclaim.
    std::vector<std::optional<std::uint64_t>> sizes(candidates.size());
    tbb::parallel_for(std::size_t{0}, candidates.size(), [&](std::size_t i) {
        // The size is measured last because it may have to walk a whole tree; a set `reason` means
        // the guard refuses the path.
        if (cancel.load() || !is_real_directory(candidates[i].path) || safety::judge_path(candidates[i].path, guard).reason)
            return;
        const std::uint64_t size = safety::path_reclaimable_size(candidates[i].path);
        if (size > 0)
            sizes[i] = size;
    });
    // Cancelling leaves some slots unmeasured, and rows built from them would show sizes that are
    // too small, so nothing is returned.
    if (cancel.load())
        return items;

    // Ordered by application index, so rows of equal size and name keep the order of the
    // application list through the stable sort below.
    std::map<std::size_t, std::vector<SizedCacheCandidate>> by_app;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (sizes[i])
            by_app[candidates[i].app].push_back(
                {candidates[i].path, candidates[i].label, *sizes[i], candidates[i].linux_folder});
    for (auto& [app, sized] : by_app) {
        const bool is_running = is_app_running(eligible[app].executable, running);
        items.push_back(build_app_cache_item(eligible[app], std::move(sized), is_running));
    }
    std::ranges::stable_sort(items, [](const JunkItem& a, const JunkItem& b) {
        if (a.size != b.size)
            return a.size > b.size;
        return a.name < b.name;
    });
    return items;
}

}  // namespace brisklane::junk
