#pragma once  // src/shell/render_node.h: whether a GPU can draw the web view

#include <filesystem>

namespace brisklane::shell {

// True when `dri_folder` (the system's is /dev/dri) holds a render node ("renderD128" and so
// on): the device through which a process draws on a GPU without owning the display. A missing
// or unreadable folder counts as none. Only lists the folder.
[[nodiscard]] bool has_render_node(const std::filesystem::path& dri_folder);

}  // namespace brisklane::shell
