#pragma once  // src/core/file_names.h: the lexical rules for file names and the order of paths

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::core {

// The text after the last "." of `name`; nothing when there is no "." or the only one is the
// first character (".dmg" has none). "a." has the empty extension.
[[nodiscard]] std::optional<std::string_view> name_extension(std::string_view name);

// The name up to its last "."; the whole name when it has no extension.
[[nodiscard]] std::string_view name_stem(std::string_view name);

// Orders paths component by component (bytes within a component), so "/a/b" < "/a-b".
[[nodiscard]] bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `path` names something, links followed; false on any failure to look.
[[nodiscard]] bool path_exists(const std::filesystem::path& path) noexcept;

// The names of a folder in listing order ("." and ".." left out); empty when it cannot be
// listed, and what was read so far when the listing breaks off.
[[nodiscard]] std::vector<std::string> list_names(const std::filesystem::path& dir);

}  // namespace brisklane::core
