#pragma once  // src/storage/file_search.h: files and folders of the home folder whose names contain a text

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/largest_items.h"

namespace brisklane::storage {

// The most rows one search returns.
inline constexpr std::size_t kSearchRowLimit = 200;

// Breadth first from `home` on the calling thread: rows for every entry whose name contains the
// query (white space trimmed, ASCII letters compared without case), in the order found, at most
// 200. Hidden folders and "Caches", "DerivedData", "node_modules", "CloudStorage" are not entered
// (they can still match); the user's protected folders are skipped entirely; rows the path guard
// refuses are dropped. The cancel flag is read at every 64th folder and ends the walk with the
// rows found so far. Entry paths are kept as read, so they need not be valid UTF-8.
[[nodiscard]] std::vector<FileItem> search_home_files(const std::filesystem::path& home, std::string_view query,
    const std::atomic<bool>& cancel, const OfferCheck& may_offer = path_guard_allows);

// The search of the home folder (HOME) as the command answers it. Errors: "Could not determine
// home directory" (HOME unset; nothing is registered), "Task join error: {}" (the search failed).
// Blocks.
[[nodiscard]] std::expected<std::vector<FileItem>, std::string> search_files(std::string_view query,
    const std::optional<std::string>& scan_id);

}  // namespace brisklane::storage
