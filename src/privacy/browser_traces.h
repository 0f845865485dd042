#pragma once  // src/privacy/browser_traces.h: what browsers keep about their user, and sweeping it to the Trash

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "privacy/browsers.h"

namespace brisklane::privacy {

// One kind of trace of one browser: every existing, unprotected path of that kind across the
// browser's profiles, and what removing them frees.
struct PrivacyCategory {
    std::string id;     // "history", "cookies", "cache" or "local-storage"
    std::string label;  // "History", "Cookies", "Cache", "Local Storage"
    std::vector<std::filesystem::path> paths;
    std::uint64_t size = 0;  // saturating sum of each path's reclaimable bytes, measured alone
    // Set on a kind the scan shows but the sweep never takes, as a word the page explains:
    // "bookmarks" for Firefox's history, which shares places.sqlite with the bookmarks.
    std::optional<std::string> kept;
};
// {"id","label","paths","size"} and "kept" when set; paths in the wire form (core/wire_path.h),
// so a name that is not UTF-8 is listed with the rest and a sweep that sends it back acts on its
// exact bytes.
void to_json(core::Json& out, const PrivacyCategory& category);

struct BrowserPrivacyReport {
    std::string browser;                  // display name
    std::optional<std::string> icon_png;  // Base64 PNG; the key is left out when absent
    bool running = false;
    std::vector<PrivacyCategory> categories;  // history, cookies, cache, local storage; empty ones left out
};
void to_json(core::Json& out, const BrowserPrivacyReport& report);

// The category of the `candidates` that exist (links followed) and that the user's Protected
// Folders do not cover, or nothing when none remains. Blocking.
[[nodiscard]] std::optional<PrivacyCategory> build_privacy_category(std::string_view id, std::string_view label,
                                                                    const std::vector<std::filesystem::path>& candidates);

// Where the scan finds a browser's application to draw its icon.
struct BrowserIcons {
    // Searched in order, then `home`/Applications.
    std::vector<std::filesystem::path> app_folders{"/Applications", "/System/Applications"};
    // The Base64 PNG icon of an application bundle, or nothing; empty: no browser gets an icon.
    std::function<std::optional<std::string>(const std::filesystem::path& bundle)> icon_png;
};

struct BrowserScanOptions {
    BrowserLayout layout = native_browser_layout();
    BrowserIcons icons;
};

// One report per browser (in browser order) whose data folder (active_profile_root) holds at
// least one existing, unprotected trace: the four categories of its family's files (Firefox's
// history is places.sqlite, which holds the bookmarks too: it is listed kept "bookmarks", and no
// sweep takes it), its icon and whether
// it runs (one pgrep each). Only paths the sweep takes are offered (place_trace: inside the
// browser's folders, reached without a link). Afterwards every path check_safe_path refuses is
// dropped; a category left empty goes, one that lost some paths is measured again, and a report
// may end with no categories. `home` is HOME; unset fails with "HOME environment variable is
// not set". Missing and unreadable folders only shrink the result. Blocking.
[[nodiscard]] std::expected<std::vector<BrowserPrivacyReport>, std::string> scan_browser_privacy(
    const std::optional<std::string>& home, const BrowserScanOptions& options = {});

// Sweeps `paths` to the Trash under a cleanup session with the reason "browser_sweep" and
// answers {}, or with `dry_run` answers the dry-run preview. `paths` are exact bytes. A path
// that place_trace puts outside the browsers' folders (not absolute, a "." or ".." component, in
// no browser's folders, reached through a link; every path when HOME is unset) is refused alone
// with "Refusing to sweep '<path>': not inside a browser's data folders", and one inside that is
// none of the paths the scan could list now (a browser's Bookmarks, Login Data or places.sqlite)
// with "Refusing to sweep '<path>': not a kind of browser data the sweep clears"; the others go
// on. The quoted path shows bytes that are not UTF-8 as U+FFFD.
// Refuses the whole sweep, before anything moves, while a browser that owns one of the other
// paths runs: "Close Google Chrome and Arc first — its data files are in use. Quit the browser,
// then sweep." (only with HOME set). A dry run lists the refusals among the preview's warnings;
// a sweep that refused a path, or whose clean had problems, fails with the refusals and the
// clean engine's message joined by "; " (what moved is in the session). Blocking.
[[nodiscard]] std::expected<core::Json, std::string> sweep_browser_paths(const std::vector<std::string>& paths, bool dry_run,
                                                                         const std::optional<std::string>& home,
                                                                         BrowserLayout layout = native_browser_layout());

}  // namespace brisklane::privacy
