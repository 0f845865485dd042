/*
 * Answers where each browser keeps its data under a home folder, and which process it runs as,
 * from one constant table with a column per layout. An empty string in the table means "none":
 * under_home turns it into nothing and the callers skip it. Most functions only compute paths from
 * the table; active_profile_root and find_browser_profiles also read the disk, and
 * is_browser_running starts a process. Nothing here changes shared state.
 */
#include "privacy/browsers.h"

#include <sys/wait.h>

#include <algorithm>
#include <system_error>

#include "core/runner.h"
#include "core/text.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

// pgrep answers at once; the limit only bounds a tool that hangs.
constexpr std::uint32_t kPgrepTimeoutSecs = 5;

// One browser's folders in one layout, relative to the home folder; empty for none.
struct Locations {
    // A pgrep pattern, not a plain name: "firefox|firefox-esr" stands for either process. Empty
    // when the browser has no entry in the layout.
    std::string_view process;
    std::string_view profile_root;
    std::string_view cache_root;
    // Counts for ownership and sweeping but is not searched for profiles.
    std::string_view extra_sweep_root;
    std::string_view other_profile_root;  // a second folder that may hold profiles
    // Where newer releases keep the profiles when the profile root does not exist (Firefox's
    // XDG layout under ~/.config); a sweep root too.
    std::string_view newer_profile_root;
};

// A row that ends in {} has every Linux string empty, as Safari and Arc do: they get no roots and
// no process pattern there. The underscore in `linux_` avoids the macro `linux`, which GNU
// compilers predefine in their default modes.
struct BrowserRow {
    std::string_view display_name;
    std::string_view bundle_name;
    BrowserFamily family;
    Locations macos;
    Locations linux_;
};

// In the order of Browser.
constexpr BrowserRow kBrowsers[] = {
    {"Safari", "Safari.app", BrowserFamily::Safari, {"Safari", "Library/Safari", "", ""}, {}},
    {"Google Chrome", "Google Chrome.app", BrowserFamily::Chromium,
     {"Google Chrome", "Library/Application Support/Google/Chrome", "Library/Caches/Google/Chrome", ""},
     {"chrome", ".config/google-chrome", ".cache/google-chrome", ""}},
    {"Firefox", "Firefox.app", BrowserFamily::Firefox,
     {"firefox", "Library/Application Support/Firefox", "", "Library/Caches/Firefox"},
     {"firefox|firefox-esr", ".mozilla/firefox", "", ".cache/mozilla/firefox", "", ".config/mozilla/firefox"}},
    {"Brave", "Brave Browser.app", BrowserFamily::Chromium,
     {"Brave Browser", "Library/Application Support/BraveSoftware/Brave-Browser",
      "Library/Caches/BraveSoftware/Brave-Browser", ""},
     {"brave", ".config/BraveSoftware/Brave-Browser", ".cache/BraveSoftware/Brave-Browser", ""}},
    {"Microsoft Edge", "Microsoft Edge.app", BrowserFamily::Chromium,
     {"Microsoft Edge", "Library/Application Support/Microsoft Edge", "Library/Caches/Microsoft Edge", ""},
     {"msedge", ".config/microsoft-edge", ".cache/microsoft-edge", ""}},
    {"Opera", "Opera.app", BrowserFamily::Chromium,
     {"Opera", "Library/Application Support/Opera", "Library/Caches/com.operasoftware.Opera", "",
      "Library/Application Support/com.operasoftware.Opera"},
     {"opera", ".config/opera", ".cache/opera", ""}},
    {"Vivaldi", "Vivaldi.app", BrowserFamily::Chromium,
     {"Vivaldi", "Library/Application Support/Vivaldi", "Library/Caches/Vivaldi", ""},
     {"vivaldi-bin", ".config/vivaldi", ".cache/vivaldi", ""}},
    {"Chromium", "Chromium.app", BrowserFamily::Chromium,
     {"Chromium", "Library/Application Support/Chromium", "Library/Caches/Chromium", ""},
     {"chromium", ".config/chromium", ".cache/chromium", ""}},
    {"Arc", "Arc.app", BrowserFamily::Chromium,
     {"Arc", "Library/Application Support/Arc/User Data", "Library/Caches/Arc/User Data", ""}, {}},
};

// The enumerator's value is the index, with no bounds check. A new Browser needs its row at the
// same position, or other browsers would get the wrong folders.
const BrowserRow& row(Browser browser) { return kBrowsers[static_cast<std::size_t>(browser)]; }

const Locations& locations(Browser browser, BrowserLayout layout)
{
    return layout == BrowserLayout::MacOS ? row(browser).macos : row(browser).linux_;
}

// The empty case must not reach the join: home / "" names the home folder itself, and as a root it
// would make path_lies_within accept everything in the user's home.
std::optional<fs::path> under_home(const fs::path& home, std::string_view relative)
{
    if (relative.empty())
        return std::nullopt;
    return home / relative;
}

// Components with the empty ones that repeated and trailing separators leave dropped.
std::vector<fs::path> components(const fs::path& path)
{
    // Purely textual: "." and ".." stay as components and links are not resolved, so "/a/./b" and
    // "/a/b" differ.
    std::vector<fs::path> out;
    for (const fs::path& part : path)
        if (!part.empty())
            out.push_back(part);
    return out;
}

}  // namespace

BrowserLayout native_browser_layout()
{
#ifdef __APPLE__
    return BrowserLayout::MacOS;
#else
    return BrowserLayout::Linux;
#endif
}

std::string_view browser_display_name(Browser browser) { return row(browser).display_name; }

std::string_view browser_bundle_name(Browser browser) { return row(browser).bundle_name; }

BrowserFamily browser_family(Browser browser) { return row(browser).family; }

std::string_view browser_process_pattern(Browser browser, BrowserLayout layout)
{
    return locations(browser, layout).process;
}

// The table's path whether or not it exists; active_profile_root is the variant that checks the
// disk.
std::optional<fs::path> browser_profile_root(Browser browser, const fs::path& home, BrowserLayout layout)
{
    return under_home(home, locations(browser, layout).profile_root);
}

// Lists the places that may hold profiles, the second folder first. Opera on macOS gives
// com.operasoftware.Opera and then Opera; Firefox on Linux gives .mozilla/firefox and then
// .config/mozilla/firefox.
std::vector<fs::path> browser_profile_roots(Browser browser, const fs::path& home, BrowserLayout layout)
{
    std::vector<fs::path> roots;
    const Locations& where = locations(browser, layout);
    for (std::string_view relative : {where.other_profile_root, where.profile_root, where.newer_profile_root})
        if (auto root = under_home(home, relative))
            roots.push_back(std::move(*root));
    return roots;
}

// The first existing folder wins, so with both Firefox folders present on Linux .mozilla/firefox
// is used and the one under .config is ignored. The other_profile_root is not considered here.
std::optional<fs::path> active_profile_root(Browser browser, const fs::path& home, BrowserLayout layout)
{
    const Locations& where = locations(browser, layout);
    for (std::string_view relative : {where.profile_root, where.newer_profile_root}) {
        auto root = under_home(home, relative);
        std::error_code ec;
        // With the error_code form a folder that cannot be examined counts as missing, and the
        // search goes on to the next one.
        if (root && fs::exists(*root, ec))
            return root;
    }
    return std::nullopt;
}

std::optional<fs::path> browser_cache_root(Browser browser, const fs::path& home, BrowserLayout layout)
{
    return under_home(home, locations(browser, layout).cache_root);
}

// Holds both the usual and the newer profile root, whichever is active, so a path in either is
// recognised as the browser's. Nothing is checked on disk.
std::vector<fs::path> browser_sweep_roots(Browser browser, const fs::path& home, BrowserLayout layout)
{
    std::vector<fs::path> roots;
    const Locations& where = locations(browser, layout);
    for (std::string_view relative : {where.profile_root, where.cache_root, where.extra_sweep_root, where.newer_profile_root})
        if (auto root = under_home(home, relative))
            roots.push_back(std::move(*root));
    return roots;
}

// Compares whole components, so ".config/google-chrome-beta" is not within ".config/google-chrome"
// although the text begins the same. A path lies within itself. The size test must come first:
// std::equal reads as many components from `inner` as `outer` has.
bool path_lies_within(const fs::path& path, const fs::path& root)
{
    const auto inner = components(path);
    const auto outer = components(root);
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// Goes through browsers, not paths, so an owner appears once however many of its paths are given,
// and the result is in browser order.
std::vector<Browser> owning_browsers(const std::vector<std::string>& paths, const fs::path& home, BrowserLayout layout)
{
    std::vector<Browser> owners;
    for (Browser browser : kAllBrowsers) {
        const auto roots = browser_sweep_roots(browser, home, layout);
        const bool owns = std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
            return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return path_lies_within(path, root); });
        });
        if (owns)
            owners.push_back(browser);
    }
    return owners;
}

bool is_browser_running(Browser browser, BrowserLayout layout)
{
    const std::string_view pattern = browser_process_pattern(browser, layout);
    if (pattern.empty())
        return false;
    // With -x the pattern must match the whole process name, so "chrome" does not match
    // "chromedriver"; -i ignores case.
    const core::Command command{.program = "pgrep", .args = {"-i", "-x", std::string(pattern)}};
    const auto result = core::run_with_timeout(command, kPgrepTimeoutSecs);
    // pgrep exits with 0 when it found a match. No result, an end by signal or another exit code
    // all read as not running.
    return result && WIFEXITED(result->wait_status) && WEXITSTATUS(result->wait_status) == 0;
}

// Case matters, and what follows "Profile " is not examined: "Profile 1" and "Profile Work" pass,
// "Guest Profile" and "profile 1" do not.
bool is_profile_name(std::string_view name)
{
    return name == "Default" || (name.size() > 7 && name.starts_with("Profile "));
}

std::vector<std::string> find_browser_profiles(const fs::path& profile_root)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(profile_root, ec);
    // Opening and advancing both report through `ec`, so an unreadable folder gives an empty list
    // and an error midway ends the loop with the names found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code type_ec;
        // is_directory follows links, so a linked profile folder is returned too; callers that
        // must not follow links have to filter the paths themselves.
        if (core::is_valid_utf8(name) && is_profile_name(name) && fs::is_directory(it->path(), type_ec))
            names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes the result repeatable: "Default" first, the
    // rest by bytes, which puts "Profile 10" before "Profile 2".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if ((a == "Default") != (b == "Default"))
            return a == "Default";
        return a < b;
    });
    return names;
}

}  // namespace brisklane::privacy
