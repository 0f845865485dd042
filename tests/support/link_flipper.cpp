#include "support/link_flipper.h"

#include <stdio.h>
#include <unistd.h>

namespace brisklane::testing_support {

LinkFlipper::LinkFlipper(std::filesystem::path folder, std::filesystem::path target)
    : folder_(std::move(folder)), target_(std::move(target))
{
    thread_ = std::jthread([this] {
        const std::string real = folder_.string();
        const std::string aside = real + ".real";
        while (!stop_.load()) {
            // Each step is one system call, so a walk sees either the folder or the link.
            if (::rename(real.c_str(), aside.c_str()) != 0)
                break;
            (void)::symlink(target_.c_str(), real.c_str());
            (void)::unlink(real.c_str());
            if (::rename(aside.c_str(), real.c_str()) != 0)
                break;
            ++flips_;
        }
    });
}

LinkFlipper::~LinkFlipper()
{
    stop_ = true;
    thread_.join();
}

}  // namespace brisklane::testing_support
