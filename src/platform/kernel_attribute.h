#pragma once  // src/platform/kernel_attribute.h: small files the kernel offers (sysfs attributes, cgroup settings, /proc tables)

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brisklane::platform {

// The whole text of a small kernel file (/proc files report no size, so it is read to its end);
// nothing when it cannot be opened or read. Blocking.
[[nodiscard]] std::optional<std::string> read_kernel_text(const std::filesystem::path& path);

// The first line of the file at `path`, without its line feed and trailing blanks or carriage
// returns; nothing when it cannot be opened or is empty of lines. Blocking.
[[nodiscard]] std::optional<std::string> read_attribute(const std::filesystem::path& path);

// The attribute as one decimal integer (a leading '-' allowed), nothing when the line is
// anything else.
[[nodiscard]] std::optional<std::int64_t> read_integer_attribute(const std::filesystem::path& path);

}  // namespace brisklane::platform
