#pragma once  // tests/support/scoped_mount.h: a mount made by a test and undone when it ends

#include <filesystem>

namespace brisklane::testing_support {

// Mounts `source` on `target` (a bind mount when `fs_type` is null, else a fresh file system of
// that type with `options`) and detaches it on destruction, whatever happened in between.
// `error()` is the errno of a mount the machine refused (0 when it is in place), so a test can
// skip where it may not mount.
class ScopedMount {
public:
    ScopedMount(const std::filesystem::path& source, const std::filesystem::path& target, const char* fs_type = nullptr,
                const char* options = nullptr);
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount();

    [[nodiscard]] int error() const noexcept { return error_; }

private:
    std::filesystem::path target_;
    int error_ = 0;
};

}  // namespace brisklane::testing_support
