#pragma once  // src/privacy/privacy_paths.h: measuring and guarding the paths the privacy lists offer

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brisklane::privacy {

// The saturating sum of path_reclaimable_size over `paths`, each measured on its own, so a path
// nested in another listed path counts again. Blocking.
[[nodiscard]] std::uint64_t separate_sizes(const std::vector<std::filesystem::path>& paths);

// Removes every path check_safe_path refuses; true when it removed any. Blocking.
bool drop_guarded_paths(std::vector<std::filesystem::path>& paths);

// Whether `path` is absolute and has no "." or ".." component, so that its text names the same
// place a component-wise comparison sees ("…/IndexedDB/.." names the folder above).
[[nodiscard]] bool is_plain_absolute(const std::filesystem::path& path);

// The messages of the items a command refused or could not take, one answer: joined with
// "; " in the order given.
[[nodiscard]] std::string join_messages(const std::vector<std::string>& messages);

// The paths in their wire form (core/wire_path.h): exactly the bytes, whatever they are.
[[nodiscard]] std::vector<std::string> wire_paths(const std::vector<std::filesystem::path>& paths);

}  // namespace brisklane::privacy
