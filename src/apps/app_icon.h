#pragma once  // src/apps/app_icon.h: an application's icon as the small PNG the web UI shows

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brisklane::apps {

inline constexpr std::uint32_t kIconSide = 80;

// Base64 text (standard alphabet, padded, no "data:" prefix) of an 80 x 80 PNG of the icon of the
// application bundle at `path`. The path is resolved to its real path, which must end in ".app"
// (any case), hold a regular Contents/Info.plist and be valid UTF-8. The picture comes from the
// bundle's own .icns file (see bundle_icon_path); a bundle without one, an unreadable file and a
// fully transparent rendering give nothing. Blocking.
[[nodiscard]] std::optional<std::string> app_icon_png(const std::filesystem::path& path);

}  // namespace brisklane::apps
