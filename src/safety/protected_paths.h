#pragma once  // src/safety/protected_paths.h: the user's Protected Folders list and its file

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::safety {

// The content of `protected_paths.json`: entries as the commands stored them (tilde expanded,
// lexically normalised), in the order they were added, without byte-equal repeats. Entries are
// the exact bytes of the folders; the file holds them in the wire form of core/wire_path.h.
struct ProtectedPathsConfig {
    std::vector<std::string> paths;
};

// The application data folder joined with "protected_paths.json", or the data folder's message.
[[nodiscard]] std::expected<std::filesystem::path, std::string> protected_paths_file();

// Reads the file afresh. A missing file is an empty list; otherwise "Could not read protected
// paths: {}" or "Could not parse protected paths: {}" (syntax, a missing or repeated `paths`, a
// value of the wrong type or an entry in a malformed wire form, text after the object). Lists
// written before the wire form (plain strings) read as they are.
[[nodiscard]] std::expected<ProtectedPathsConfig, std::string> load_protected_paths();

// The list in the file's text `text`, or "Could not parse protected paths: {}".
[[nodiscard]] std::expected<ProtectedPathsConfig, std::string> parse_protected_paths(std::string_view text);

// Replaces the file as a whole (a temporary file renamed over it, mode 0600, flushed), so a crash
// never leaves a truncated list. Fails with "Could not create protected paths directory: {}" or
// "Could not save protected paths: {}".
[[nodiscard]] std::expected<void, std::string> save_protected_paths(const std::vector<std::string>& paths);

// The file's exact bytes for `paths`: pretty-printed with two-space indentation, no final line
// break, every entry in the wire form. Does not fail.
[[nodiscard]] std::string protected_paths_text(const std::vector<std::string>& paths);

// The entries in comparison form (fold_case_nfc), shared and immutable; null when the list is empty.
using UserProtectedList = std::shared_ptr<const std::vector<std::string>>;

// The cached comparison list the path guard consults. The cache is process-wide and keyed on the
// file's path and identity (device, inode, size, modification time), checked on every call, so a
// change written by another process is seen at once. An existing file that cannot be read or
// parsed is an error: callers must then refuse to remove anything rather than assume an empty list.
[[nodiscard]] std::expected<UserProtectedList, std::string> user_protected_paths();
// The same list kept in `file`, the answer of protected_paths_file() worked out once by a caller
// that asks again for every item of a group (a file that cannot be named: no list).
[[nodiscard]] std::expected<UserProtectedList, std::string> user_protected_paths(
    const std::expected<std::filesystem::path, std::string>& file);

// Why destructive work must stop before it starts, or nothing: an existing list that cannot be
// read or parsed. The sentence names the file and the reason, and says that nothing was
// `done` ("removed", "restored"), since guessing an empty list could remove what the user
// protected.
[[nodiscard]] std::optional<std::string> unreadable_list_refusal(std::string_view done);

// Command bodies. get_protected_paths answers the entries as a JSON array in the wire form. The
// argument of add and remove is bytes, tilde-expanded and normalised first; one holding a NUL
// fails with "Invalid path encoding". Changes of several processes are serialised by a lock file
// beside the list, so overlapping changes are never lost.
[[nodiscard]] std::expected<core::Json, std::string> get_protected_paths();
[[nodiscard]] std::expected<void, std::string> add_protected_path(std::string_view path);
[[nodiscard]] std::expected<void, std::string> remove_protected_path(std::string_view path);

}  // namespace brisklane::safety
