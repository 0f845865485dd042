/*
 * Looks through one folder's entry names for a prefix, stopping at the first match.
 */
#include "shell/render_node.h"

#include <system_error>

namespace brisklane::shell {

bool has_render_node(const std::filesystem::path& dri_folder)
{
    // Taken by constructor and increment, so a failed listing ends the loop instead of throwing.
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

}  // namespace brisklane::shell
