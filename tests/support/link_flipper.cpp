/*
 * Runs a thread that swaps a folder with a symbolic link beside it until told to stop, then
 * restores the folder.
 */
#include "support/link_flipper.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <stdexcept>

namespace brisklane::testing_support {

namespace {

bool exchange(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

LinkFlipper::LinkFlipper(std::filesystem::path folder, std::filesystem::path target)
    : folder_(std::move(folder)), target_(std::move(target))
{
    const std::string link = folder_.string() + ".link";
    // The link is a sibling, since a rename cannot cross file systems.
    if (::symlink(target_.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot make the link " + link);
    thread_ = std::jthread([this, link] {
        const std::string real = folder_.string();
        // One atomic exchange per step: a walk sees the folder or the link, never nothing.
        while (!stop_.load() && exchange(real, link))
            ++flips_;
        // After an odd count, say 3, the link stands in the folder's place, so one more swap is
        // due.
        if (flips_.load() % 2 != 0)
            exchange(real, link);
        ::unlink(link.c_str());
    });
}

LinkFlipper::~LinkFlipper()
{
    stop_ = true;
    // Returns only after the thread has finished its restoring steps.
    thread_.join();
}

}  // namespace brisklane::testing_support
