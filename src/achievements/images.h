#pragma once  // src/achievements/images.h: badge pictures and result cards saved in the Downloads folder

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::achievements {

inline constexpr std::size_t kImageTextLimit = 8'388'608;  // base64 bytes, before decoding

// Writes the PNG that `png_base64` holds to `<home>/Downloads/Brisklane-badge-<badge>.png`, or
// the first free "…-<badge>-<n>.png" for n from 2 to 999, and gives the file's path. Fails with
// "invalid_image" (badge outside 1 to 50, text too long, not strict base64, not PNG data),
// "no_downloads" (no home folder), or the operating system's text of the write. Blocks.
[[nodiscard]] std::expected<std::filesystem::path, std::string> save_badge_image(
    const std::optional<std::filesystem::path>& home, unsigned badge, std::string_view png_base64);

// The same for a result card, "Brisklane-result.png" then "Brisklane-result-<n>.png".
[[nodiscard]] std::expected<std::filesystem::path, std::string> save_result_card(
    const std::optional<std::filesystem::path>& home, std::string_view png_base64);

// Creates a new file in `folder` under the first free name `name_for(1)`, `name_for(2)`, …
// `name_for(999)` (1 is the base name) and writes `bytes` to it. A name is taken when anything
// is there, a dangling link included, and the file is made with O_EXCL and O_NOFOLLOW, so a
// save never replaces a picture or writes through a link, even when two saves race for one
// name. With all names taken it fails with the system's "File exists" text. Blocks.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_new_download(
    const std::filesystem::path& folder, std::string (*name_for)(unsigned n, unsigned badge), unsigned badge,
    std::string_view bytes);

}  // namespace brisklane::achievements
