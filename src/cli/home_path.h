#pragma once  // src/cli/home_path.h: "~" in the tool's path arguments, and paths made absolute
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::cli {

// "~" alone becomes the home folder and "~/rest" the home folder joined with rest; every other
// argument, "~name" included (other users' homes are not looked up), comes back unchanged, and
// so does every argument when no home folder is known. The home folder is HOME, else the
// current user's entry in the password database.
[[nodiscard]] std::string expand_home(std::string_view argument);

// `path` joined to the current folder when it is relative, then put in the form that names
// the entry the kernel would reach, so a cleanup records where the item really was: without
// ".." the lexical normal form; with one, the parent resolved on disk (a ".." after a link
// steps up from the link's target) and the last component as written. A path whose parent does
// not resolve comes back joined but otherwise as written. When the current folder cannot be
// read the relative path comes back unchanged (and the clean engine then refuses it).
[[nodiscard]] std::string absolute_path_text(std::string_view path);

// The folder a `protect add` or `protect remove` argument names, absolute as absolute_path_text
// makes it. A leading "~" is the home folder (as in expand_home) also when a name follows it
// directly: "~Docs" is the home folder's "Docs", the folder the Protected Folders list means by
// that text. Fails with "Cannot expand ~: no home folder is known" for an argument starting with
// "~" when no home folder is known: joined to the current folder it would protect a folder no
// one named, and leave the one meant unprotected.
[[nodiscard]] std::expected<std::string, std::string> protected_folder_path(std::string_view argument);

// Why the folder a command is to scan cannot be scanned ("Folder does not exist: <folder>",
// "Not a folder: <folder>"), or nothing when it is a folder (links followed).
[[nodiscard]] std::optional<std::string> folder_problem(const std::string& folder);

}  // namespace brisklane::cli
