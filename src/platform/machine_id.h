#pragma once  // src/platform/machine_id.h: the machine's own identifier, the stand-in for the platform UUID

#include <expected>
#include <filesystem>
#include <string>

namespace brisklane::platform {

// The 32 lower-case hexadecimal digits of `<root>/etc/machine-id` (the identifier systemd and
// D-Bus give the installation; tests pass a fixture folder as `root`). Fails when the file is
// missing or does not hold exactly 32 hexadecimal digits and a line end. Blocks.
[[nodiscard]] std::expected<std::string, std::string> read_machine_id(const std::filesystem::path& root);

}  // namespace brisklane::platform
