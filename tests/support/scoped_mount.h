#pragma once  // tests/support/scoped_mount.h: mounts made by a test and undone when it ends
//
// Every test process run as root lives in a mount namespace of its own (tests/main), so what a
// test mounts is seen by that process and its children only, and goes with the process however
// it ends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/ci_required.h"
#include "support/temp_dir.h"

namespace brisklane::testing_support {

// Mounts `source` on `target` (a bind mount when `fs_type` is null, else a fresh file system of
// that type with `options`) and detaches it on destruction, whatever happened in between.
// `error()` is the errno of a mount the machine refused (0 when it is in place).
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

// A disk image of `size_mib` MiB made with mkfs (`fs_type` "ext4" or "vfat"), labelled `label`
// when it is not empty, and loop-mounted on `target`: a real second volume with a block device
// behind it, as a USB stick or an opened disk image is. Detached on destruction; the loop device
// is freed with the last mount. `error()` says why it could not be made (empty when mounted).
class LoopVolume {
public:
    LoopVolume(const std::filesystem::path& target, std::uint64_t size_mib = 16, const char* fs_type = "ext4",
               const std::string& label = {});
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;
    ~LoopVolume();

    [[nodiscard]] const std::string& error() const noexcept { return error_; }
    [[nodiscard]] const std::filesystem::path& image() const noexcept { return image_; }

private:
    TempDir image_dir_;
    std::filesystem::path image_;
    std::filesystem::path target_;
    std::string error_;
};

// A fresh tmpfs mounted on `target` (made when missing): a second volume, so that a move between
// it and the home folder is a copy and a removal. Unmounted on destruction; the folder stays for
// its owner to remove. Inside the fake home it is judged as the user's own files are.
class TmpfsVolume {
public:
    explicit TmpfsVolume(std::filesystem::path target, const char* options = "size=64m");

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] int error() const noexcept { return mount_->error(); }

private:
    std::filesystem::path path_;
    std::optional<ScopedMount> mount_;
};

// Puts a file where this user's Trash of the volume whose top folder is `top` would be made
// (`<top>/.Trash-<uid>`), so that the volume cannot hold one: moves from it then take the way
// of a copy into the home Trash. Throws on failure.
void forbid_volume_trash(const std::filesystem::path& top);

}  // namespace brisklane::testing_support

// Skips the test when the machine refused the mount `why_text` describes (`refused` true), except
// where skips are failures (ci_required.h), where the test fails instead.
#define BRISKLANE_SKIP_UNLESS_MOUNTED(refused, why_text)                                             \
    do {                                                                                           \
        if (refused)                                                                               \
            BRISKLANE_SKIP_OR_FAIL(std::string("the machine does not let the test mount ") + (why_text));    \
    } while (false)
