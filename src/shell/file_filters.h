#pragma once  // src/shell/file_filters.h: the file types a page offers in an open dialog

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "shell/shell.h"

namespace brisklane::shell {

// The `filters` of an open_dialog request: a list of {name, extensions}, each extension a
// non-empty run of ASCII letters and digits without the dot. An entry of another shape, and an
// extension that is not such a run, is left out; no list reads as none. A dialog with no
// filter offers every file.
[[nodiscard]] std::vector<FileFilter> read_file_filters(const core::Json& args);

// The glob that matches `extension` at the end of a name in any letter case ("jpg" gives
// "*.[jJ][pP][gG]"): cameras name their files IMG_0001.JPG, and GTK's patterns match case.
[[nodiscard]] std::string any_case_pattern(std::string_view extension);

}  // namespace brisklane::shell
