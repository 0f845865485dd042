#include "support/scoped_mount.h"

#include <sys/mount.h>

#include <cerrno>

namespace brisklane::testing_support {

ScopedMount::ScopedMount(const std::filesystem::path& source, const std::filesystem::path& target, const char* fs_type,
                         const char* options)
    : target_(target)
{
    const unsigned long flags = fs_type == nullptr ? MS_BIND : 0;
    if (::mount(source.c_str(), target.c_str(), fs_type, flags, options) != 0)
        error_ = errno;
}

ScopedMount::~ScopedMount()
{
    if (error_ == 0)
        ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace brisklane::testing_support
