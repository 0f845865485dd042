#include "support/deep_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/unique_fd.h"

namespace brisklane::testing_support {
namespace {

std::string empty_folder_at(int level) { return "e" + std::to_string(level % 8); }

bool make_level(int fd, int level)
{
    const std::string empty = empty_folder_at(level);
    const auto make = [fd](const char* name) { return ::mkdirat(fd, name, 0755) == 0; };
    return level % 2 == 0 ? make(empty.c_str()) && make("d") : make("d") && make(empty.c_str());
}

}  // namespace

DeepChain::DeepChain(std::filesystem::path root, int depth) : root_(std::move(root))
{
    platform::UniqueFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
        if (!fd || !make_level(fd.get(), level))
            return;
        const platform::UniqueFd file(::openat(fd.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (!file || ::write(file.get(), "x", 1) != 1)
            return;
        fd = platform::UniqueFd(::openat(fd.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    complete_ = static_cast<bool>(fd);
}

// From the top with a constant number of descriptors: the top folder's child is moved up in its
// place, one level at a time. The root's own empty folder and "f" go with the root.
DeepChain::~DeepChain()
{
    const platform::UniqueFd top(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 1; ::renameat(top.get(), "d", top.get(), "old") == 0; ++level) {
        const platform::UniqueFd old(::openat(top.get(), "old", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ::renameat(old.get(), "d", top.get(), "d");
        ::unlinkat(old.get(), "f", 0);
        ::unlinkat(old.get(), empty_folder_at(level).c_str(), AT_REMOVEDIR);
        ::unlinkat(top.get(), "old", AT_REMOVEDIR);
    }
}

}  // namespace brisklane::testing_support
