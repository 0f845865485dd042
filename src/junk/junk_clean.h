#pragma once  // src/junk/junk_clean.h: removing what the user picked from the junk lists

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::junk {

// Each moves the items to the Trash through the clean engine under a recorded session and gives
// the command's reply, or the engine's (or the guard's) message unchanged. Blocking.

// With `dry_run` the preview of `paths`; otherwise {} once every path moved. Reason "junk".
[[nodiscard]] std::expected<core::Json, std::string> clean_junk_items(const std::vector<std::string>& paths, bool dry_run);

// Refuses the whole list with "Refusing to remove {}: not a Mail attachment copy or Photos cache
// file" at the first path is_apple_junk_path rejects; otherwise null. Reason "junk".
[[nodiscard]] std::expected<core::Json, std::string> clean_apple_junk_items(const std::vector<std::string>& paths);

// The last-copy check first, then the clean with `category_type` as the reason; null on success.
[[nodiscard]] std::expected<core::Json, std::string> bulk_clean_category(std::string_view category_type,
                                                                         const std::vector<std::string>& paths);

// "~" expanded; "Path does not exist: {}" when nothing is there (links followed); the last-copy
// check; reason "manual"; null on success.
[[nodiscard]] std::expected<core::Json, std::string> move_to_trash(std::string_view path);

// scan_system_junk: the junk scan (installers 30 days old) under a registered scan, its rows
// filtered with retain_removable_items, in the reply form. A cancelled scan still answers with
// what its categories found. The scan's entry is gone when this returns, whatever the outcome.
[[nodiscard]] std::expected<core::Json, std::string> scan_system_junk(bool include_language_packs,
                                                                      const std::optional<std::string>& scan_id);

}  // namespace brisklane::junk
