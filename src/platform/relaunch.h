#pragma once  // src/platform/relaunch.h: starting this program again in place of the running process

#include <expected>
#include <filesystem>
#include <string>

namespace brisklane::platform {

// The file this process was started from (the target of /proc/self/exe). Read it before an
// update replaces the file: afterwards the link names the old, deleted one. Empty when unknown.
[[nodiscard]] std::filesystem::path current_executable();

// Replaces this process with `executable` started with this process's own arguments (from
// /proc/self/cmdline) and environment. Returns only when that fails, with the system's reason.
[[nodiscard]] std::expected<void, std::string> relaunch_self(const std::filesystem::path& executable);

}  // namespace brisklane::platform
