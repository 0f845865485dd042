#pragma once  // src/junk/language_packs.h: localisations other than English inside unsigned app bundles

#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "junk/folder_listings.h"
#include "junk/junk.h"

namespace brisklane::junk {

// Whether a localisation code (the .lproj folder name without its ending) counts as English:
// "en", "base", "english", or a code starting with "en_" or "en-", ASCII case ignored.
[[nodiscard]] bool is_english_language_code(std::string_view code);

// The non-English .lproj folders of Contents/Resources in every bundle (extension "app", any
// case) directly inside `applications_root` and, when given, `home`/"Applications"; bundles with
// Contents/_CodeSignature are left alone, since removing a file would break their signature.
// Rows unselected, largest first. Folders are read through the scan's `listings` (app discovery
// reads the same two roots). Never fails; nothing when `cancel` is raised at the start. Blocking.
[[nodiscard]] std::vector<JunkItem> scan_language_packs(const std::filesystem::path& applications_root,
                                                        const std::optional<std::filesystem::path>& home,
                                                        const FolderListings& listings, const std::atomic<bool>& cancel);

}  // namespace brisklane::junk
