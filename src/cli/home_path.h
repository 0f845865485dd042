#pragma once  // src/cli/home_path.h: "~" in the tool's path arguments, and paths made absolute
#include <string>
#include <string_view>

namespace brisklane::cli {

// "~" alone becomes the home folder and "~/rest" the home folder joined with rest; every other
// argument, "~name" included (other users' homes are not looked up), comes back unchanged, and
// so does every argument when no home folder is known. The home folder is HOME, else the
// current user's entry in the password database.
[[nodiscard]] std::string expand_home(std::string_view argument);

// `path` joined to the current folder when it is relative, then lexically normalised, so a
// cleanup records where the item really was and the path guard compares whole paths. A path
// that is absolute already is only normalised. When the current folder cannot be read the
// relative path comes back unchanged (and the clean engine then refuses it).
[[nodiscard]] std::string absolute_path_text(std::string_view path);

}  // namespace brisklane::cli
