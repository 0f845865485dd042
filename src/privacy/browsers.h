#pragma once  // src/privacy/browsers.h: the desktop browsers, where each keeps its data, and whether it runs

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::privacy {

// The browsers whose data the privacy features know, in the order every browser list comes out.
enum class Browser { Safari, GoogleChrome, Firefox, Brave, MicrosoftEdge, Opera, Vivaldi, Chromium, Arc };

inline constexpr std::array<Browser, 9> kAllBrowsers = {Browser::Safari,        Browser::GoogleChrome, Browser::Firefox,
                                                        Browser::Brave,         Browser::MicrosoftEdge, Browser::Opera,
                                                        Browser::Vivaldi,       Browser::Chromium,      Browser::Arc};

// Safari and Firefox each lay out their data their own way; the others share Chromium's layout
// of one folder per browser profile.
enum class BrowserFamily { Safari, Firefox, Chromium };

// Where the browsers keep their folders: under ~/Library on macOS, or where the same browsers
// put them on Linux (~/.config, ~/.cache, ~/.mozilla). Safari and Arc do not exist on Linux and
// have no folders there. Tests pass a layout to check either one on any machine.
enum class BrowserLayout { MacOS, Linux };
[[nodiscard]] BrowserLayout native_browser_layout();

[[nodiscard]] std::string_view browser_display_name(Browser browser);  // "Google Chrome"
[[nodiscard]] std::string_view browser_bundle_name(Browser browser);   // "Google Chrome.app"
[[nodiscard]] BrowserFamily browser_family(Browser browser);

// What pgrep matches against process names: macOS's process name ("Google Chrome", note the
// lower-case "firefox"), or the Linux program's ("chrome"; "firefox|firefox-esr" for the two
// names Firefox runs under). Empty for a browser the layout does not have.
[[nodiscard]] std::string_view browser_process_pattern(Browser browser, BrowserLayout layout = native_browser_layout());

// `home` joined with the browser's data folder, or nothing when the layout has none for it.
[[nodiscard]] std::optional<std::filesystem::path> browser_profile_root(Browser browser, const std::filesystem::path& home,
                                                                        BrowserLayout layout = native_browser_layout());

// Every data folder the browser may keep its profiles in: the profile root and, for Opera on
// macOS, "Library/Application Support/com.operasoftware.Opera" before it (Opera has used both),
// for Firefox on Linux ".config/mozilla/firefox" after it. Empty when the layout has no folder
// for the browser.
[[nodiscard]] std::vector<std::filesystem::path> browser_profile_roots(Browser browser, const std::filesystem::path& home,
                                                                       BrowserLayout layout = native_browser_layout());

// The data folder the browser keeps its profiles in now, as the browser itself chooses it: the
// profile root when it exists (links followed), else, for Firefox on Linux, ".config/mozilla/firefox"
// when that exists (newer releases start there unless ~/.mozilla/firefox is already in use).
// Nothing when neither exists. Blocking.
[[nodiscard]] std::optional<std::filesystem::path> active_profile_root(Browser browser, const std::filesystem::path& home,
                                                                       BrowserLayout layout = native_browser_layout());

// The cache folder of a Chromium-family browser, which holds one folder per profile; nothing
// for Safari and Firefox.
[[nodiscard]] std::optional<std::filesystem::path> browser_cache_root(Browser browser, const std::filesystem::path& home,
                                                                      BrowserLayout layout = native_browser_layout());

// The folders whose contents count as the browser's data: its profile root, its cache root and,
// for Firefox, its cache folder (~/Library/Caches/Firefox or ~/.cache/mozilla/firefox) and on
// Linux its newer data folder (~/.config/mozilla/firefox).
[[nodiscard]] std::vector<std::filesystem::path> browser_sweep_roots(Browser browser, const std::filesystem::path& home,
                                                                     BrowserLayout layout = native_browser_layout());

// Whether `path` equals `root` or lies inside it, comparing components exactly. Repeated and
// trailing separators do not count; nothing is resolved on disk, so a ".." is compared as it stands.
[[nodiscard]] bool path_lies_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The browsers that own at least one of `paths` (the path lies within one of their sweep roots),
// in browser order, each once.
[[nodiscard]] std::vector<Browser> owning_browsers(const std::vector<std::string>& paths, const std::filesystem::path& home,
                                                   BrowserLayout layout = native_browser_layout());

// Whether a process of the browser runs now: `pgrep -i -x <pattern>` (from the tool table)
// exits with status 0. A pgrep that cannot start, fails or runs past its 5-second limit counts
// as not running. Starts one process per call and blocks for its life.
[[nodiscard]] bool is_browser_running(Browser browser, BrowserLayout layout = native_browser_layout());

// Whether a folder name inside a Chromium-family data folder names a profile: "Default", or a
// name longer than seven bytes that begins with "Profile " ("System Profile" and "Guest
// Profile" do not).
[[nodiscard]] bool is_profile_name(std::string_view name);

// The profile folder names inside a Chromium-family data folder (folders, links followed, with
// UTF-8 names that pass is_profile_name): "Default" first, the others in byte order, so
// "Profile 10" precedes "Profile 2". An unreadable folder gives none; a listing error keeps
// the names read before it. Blocking.
[[nodiscard]] std::vector<std::string> find_browser_profiles(const std::filesystem::path& profile_root);

}  // namespace brisklane::privacy
