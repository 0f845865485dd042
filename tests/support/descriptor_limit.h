#pragma once  // tests/support/descriptor_limit.h: few descriptors to spare, as under a low `ulimit -n`

#include <sys/resource.h>

#include <cstddef>

namespace brisklane::testing_support {

// The descriptors open in this process now.
std::size_t open_descriptors();

// Lowers the soft limit on open files for its lifetime and puts the old one back afterwards.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t soft);
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
    ~ScopedDescriptorLimit();

    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    bool ok_ = false;
};

}  // namespace brisklane::testing_support
