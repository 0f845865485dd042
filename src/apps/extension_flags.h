#pragma once  // src/apps/extension_flags.h: browser extensions that take over the browser or come from outside a store, and their removal

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/extensions.h"
#include "apps/persistence.h"
#include "core/json.h"

namespace brisklane::apps {

// The host of an update address: the text after the first "://" up to the next "://", cut at
// the first "/" or ":"; empty for an address without "://".
[[nodiscard]] std::string update_url_host(std::string_view url);

// Whether `host` is one of the browser vendors' extension-update hosts or a subdomain of one
// (exact bytes; "evilgoogle.com" is no subdomain of "google.com").
[[nodiscard]] bool is_store_host(std::string_view host);

// The finding for one browser extension from its newest manifest (version folders followed
// through links here), or nothing: plug-ins, extensions without a readable manifest and clean
// ones give none. Blocking.
[[nodiscard]] std::optional<PersistenceFinding> extension_flag_rules(const BrowserExtension& extension);

// The findings of every listed extension (collect_extensions; none without HOME), sorted by
// severity. Blocking.
[[nodiscard]] std::vector<PersistenceFinding> scan_extension_flags();

// The requested paths that may be removed, duplicates dropped and request order kept, or the
// sentence for the first that may not: not exactly the path of a listed item, protected, or
// owned by a running browser. Blocking.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> validate_extension_removal(
    const std::vector<std::string>& paths);

// Validates `paths` and moves them to the Trash under one session of the type "extensions";
// the answer is null or the engine's message. Blocking.
[[nodiscard]] std::expected<core::Json, std::string> remove_extensions(const std::vector<std::string>& paths);

}  // namespace brisklane::apps
