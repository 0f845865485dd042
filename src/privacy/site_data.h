#pragma once  // src/privacy/site_data.h: the storage Chromium-family browsers keep per website

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "privacy/browsers.h"

namespace brisklane::privacy {

// One site's storage in one profile of one browser.
struct SiteDataEntry {
    std::string browser;  // display name
    bool running = false;  // the browser ran when the list was made
    std::string profile;   // "Default", "Profile 1"
    std::string host;      // as site_of_store_entry gives it
    std::vector<std::filesystem::path> paths;  // in the profile's IndexedDB and Service Worker/CacheStorage
    std::uint64_t size = 0;
};
// {"browser","running","profile","host","paths","size"}; paths in the wire form (core/wire_path.h).
void to_json(core::Json& out, const SiteDataEntry& entry);

// The site a store entry's name stands for: "https_site.test_0.indexeddb.leveldb" gives
// "site.test", "chrome-extension_abc_0.indexeddb.leveldb" gives "chrome-extension://abc",
// "http_intranet_8080.indexeddb.blob" gives "intranet". Names without an "_" after the scheme
// and names with an empty host give nothing.
[[nodiscard]] std::optional<std::string> site_of_store_entry(std::string_view name);

// Every site stored in the IndexedDB and Service Worker/CacheStorage folders of each profile of
// each Chromium-family browser, grouped by (browser, profile, site) and measured; largest first,
// equal sizes in (browser, profile, host) byte order. Entries the user's Protected Folders
// cover, entries reached through a link (place_trace) and entries whose own name is not UTF-8
// (no browser writes one, and its site could not be named) are left out; afterwards paths
// check_safe_path refuses are dropped (an entry losing some is measured again, one losing all
// goes, the order stays). One pgrep per browser with a data folder. `home` is HOME; unset gives
// an empty list. Never fails. Blocking.
[[nodiscard]] std::vector<SiteDataEntry> list_site_data(const std::optional<std::string>& home,
                                                        BrowserLayout layout = native_browser_layout());

// Moves `paths` to the Trash under one cleanup session with the reason "browser_sweep" (so
// History can restore them) and gives the bytes freed. A path is accepted only when it is
// absolute, has no "." or ".." component, names an entry directly inside a profile's IndexedDB
// or Service Worker/CacheStorage folder of a Chromium-family browser under HOME, and is reached
// without a link (place_trace); every other path adds "Refusing to clear '<path>': not a
// recognised per-site storage directory". Accepted paths that no longer exist are skipped.
// When any path was refused or the clean had problems, fails with the refusals in path order
// and then the clean engine's message, joined by "; " (what moved stays in the Trash, in the
// session). Blocking.
[[nodiscard]] std::expected<std::uint64_t, std::string> clear_site_data(const std::vector<std::string>& paths,
                                                                        const std::optional<std::string>& home,
                                                                        BrowserLayout layout = native_browser_layout());

}  // namespace brisklane::privacy
