/*
 * Counts this process's open descriptors, and lowers its soft limit on them for a scope.
 */
#include "support/descriptor_limit.h"

#include <filesystem>

namespace brisklane::testing_support {

std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1;  // the iterator's own
}

ScopedDescriptorLimit::ScopedDescriptorLimit(rlim_t soft)
{
    ::getrlimit(RLIMIT_NOFILE, &previous_);
    rlimit lowered = previous_;
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privilege.
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

ScopedDescriptorLimit::~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &previous_); }

}  // namespace brisklane::testing_support
