#pragma once  // src/core/file_read.h: reading a whole file into memory

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brisklane::core {

// Every byte of the file at `path` (symbolic links followed), read to its end, so files whose
// size the kernel reports as 0 (/proc, /sys) read fully too. Meant for small files: the whole
// content is held in memory. Blocks.
// The error is the raw system error, as os_error_text gives it ("No such file or directory (os error 2)").
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// As read_file, but a missing file (ENOENT) is nothing instead of an error.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_file_if_exists(
    const std::filesystem::path& path);

}  // namespace brisklane::core
