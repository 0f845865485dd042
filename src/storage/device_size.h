#pragma once  // src/storage/device_size.h: the space a tree takes on one device

#include <cstdint>
#include <filesystem>
#include <expected>

namespace brisklane::storage {

// The device number of the file system holding `path`, links followed, in the form the walker's
// statuses carry (walker::Status::device), or the errno when the path cannot be read. Blocking.
[[nodiscard]] std::expected<std::uint64_t, int> device_of(const std::filesystem::path& path);

// The allocated bytes (512-byte blocks × 512, saturating) of `path` and, for a folder, of
// everything below it that lies on `device`: the path itself counts 0 when its status (links not
// followed) cannot be read, when it is a symbolic link or when it lies on another device; a
// folder that cannot be listed counts 0, its own blocks included; entries on another device and
// links count 0 and are not entered; a file with several hard links counts at every link. The
// tree is walked in parallel on the calling thread's oneTBB arena. Blocking; never fails.
[[nodiscard]] std::uint64_t allocated_size_on_device(const std::filesystem::path& path, std::uint64_t device);

}  // namespace brisklane::storage
