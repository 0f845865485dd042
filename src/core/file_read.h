#pragma once  // src/core/file_read.h: reading a whole file into memory

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brisklane::core {

// The most a file the program does not own may hold before it is refused unread. Every such file
// it reads (a bundle's Info.plist, a launch job, an extension manifest, a browser's profile list,
// a release manifest) is far smaller; the bound keeps a hostile or broken one from filling memory.
inline constexpr std::uint64_t kOutsideFileMaxBytes = 16 * 1024 * 1024;

// Every byte of the regular file at `path` (symbolic links followed), read to its end, so files
// whose size the kernel reports as 0 (/proc, /sys) read fully too. Anything but a regular file
// (a FIFO, a device, a socket) is refused before it is opened for reading, and the open never
// waits, so a FIFO or a link to a device can neither hang the caller nor feed it without end.
// Meant for files the program owns and the kernel's own: the whole content is held in memory,
// however large. Blocks.
// The error is the raw system error, as os_error_text gives it ("No such file or directory (os error 2)"),
// or "Not a regular file".
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// As read_file, but a missing file (ENOENT) is nothing instead of an error.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_file_if_exists(
    const std::filesystem::path& path);

// As read_file, for files that come from outside the program (other applications' bundles and
// settings, downloads, the user's own files): a file of more than `max_bytes` is refused with
// "Larger than <max_bytes> bytes", and no more than max_bytes + 1 bytes are ever read.
[[nodiscard]] std::expected<std::string, std::string> read_outside_file(
    const std::filesystem::path& path, std::uint64_t max_bytes = kOutsideFileMaxBytes);

// As read_outside_file, but a missing file (ENOENT) is nothing instead of an error.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_outside_file_if_exists(
    const std::filesystem::path& path, std::uint64_t max_bytes = kOutsideFileMaxBytes);

}  // namespace brisklane::core
