#pragma once  // src/storage/file_category.h: the kind of a file and the system locations walks leave out

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::storage {

// The order is part of the type: Directory first, Other last.
enum class FileCategory : std::uint8_t { Directory, Video, Audio, Image, Archive, Application, Cache, Document, Code, Other };

// The lower-case JSON form: "directory", "video", ... "other".
[[nodiscard]] std::string_view category_name(FileCategory category) noexcept;

// The kind of a file from its path alone: anything below a folder named cache or caches (any
// letter case) and any name ending in ".log" is Cache; otherwise the extension decides (only the
// text after the last dot; a leading dot starts no extension). Never Directory: walks give that to
// folders themselves. No file-system access and no allocation.
[[nodiscard]] FileCategory classify_file(std::string_view path) noexcept;

// The volume-level folders every walk leaves out (exact, case-sensitive names).
[[nodiscard]] bool is_special_system_folder(std::string_view name) noexcept;

// Finder metadata files ("Icon\r", ".DS_Store", ...), left out like the folders above.
[[nodiscard]] bool is_finder_metadata_file(std::string_view name) noexcept;

// The absolute system locations no walk enters, compared with whole paths (no prefix match:
// "/dev" is excluded, "/dev/null" is not). The macOS entries are kept; on Linux the pseudo and
// system file systems are added and "/home", a real folder here, is not hidden. The table is
// platform data: `system_root` joins every entry, so tests point it at a temporary tree.
// False for a path that is not valid UTF-8.
[[nodiscard]] bool is_excluded_system_path(std::string_view path, std::string_view system_root = "/");

// Whether `path` is one of the table's entries re-admitted by the disk tree walk before the test above.
[[nodiscard]] bool is_readmitted_system_path(std::string_view path, std::string_view system_root = "/");

// Whether `path` lies at or below one of the Linux pseudo file systems (/proc, /sys, /dev below
// `system_root`), compared lexically. Such a folder is never listed, even as the root of a walk:
// its "files" are kernel views whose sizes mean nothing and whose reads can block.
[[nodiscard]] bool is_pseudo_file_system_path(const std::filesystem::path& path, std::string_view system_root = "/");

// Files the duplicate, similar-media and stale-file scans never offer: Finder metadata, bundle
// and library internals, system binaries.
[[nodiscard]] bool is_skipped_file(std::string_view path, std::string_view name) noexcept;

// Whether `path` lies at or below one of `prefixes`, comparing whole components in the guard's
// comparison form (invalid UTF-8 replaced, full Unicode case folding); repeated and trailing
// separators and "." components do not matter. Empty entries are ignored.
[[nodiscard]] bool path_starts_with_any(std::string_view path, std::span<const std::string> prefixes);

// Whether `path` is, or lies inside, one of the user's protected folders (a parent of one is not).
// A list that cannot be read counts as empty here: the path guard that every removal passes
// refuses everything then.
[[nodiscard]] bool is_user_protected_path(std::string_view path);

// The components of `path` in comparison form, without empty and "." components.
[[nodiscard]] std::vector<std::string> folded_components(std::string_view path);

}  // namespace brisklane::storage
