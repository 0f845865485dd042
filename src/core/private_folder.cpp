/*
 * Creates a uniquely named folder and deletes its whole tree on release; the cleared path makes a
 * second release do nothing.
 */
#include "core/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace brisklane::core {

PrivateFolder::PrivateFolder(const std::filesystem::path& parent, const std::string& prefix)
{
    // mkdtemp writes the chosen name over the six X's in place, hence a writable string.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
    else
        error_ = errno;
}

void PrivateFolder::release() noexcept
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace brisklane::core
