/*
 * Saves base64 PNG text as a new file in the Downloads folder under the home directory, without
 * overwriting anything there. Both public savers go through save_png, which decodes and checks the
 * text before write_new_download looks for a free name. The name functions share one signature, so
 * the same search serves badges and result cards.
 */
#include "achievements/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base64.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::achievements {
namespace {

// Contains no zero byte, so the view built from the literal covers all 8 bytes.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Badge 7 gives "Brisklane-badge-7.png" for n = 1 and "Brisklane-badge-7-2.png" for n = 2.
std::string badge_name(unsigned n, unsigned badge)
{
    const std::string stem = "Brisklane-badge-" + std::to_string(badge);
    return n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
}

std::string result_name(unsigned n, unsigned)
{
    return n == 1 ? std::string("Brisklane-result.png") : "Brisklane-result-" + std::to_string(n) + ".png";
}

[[nodiscard]] std::expected<std::string, std::string> decode_png(std::string_view text)
{
    // Limits the encoded length, so oversized text is refused before any decoding.
    if (text.size() > kImageTextLimit)
        return std::unexpected("invalid_image");
    auto bytes = core::base64_decode(text);
    if (!bytes || !bytes->starts_with(kPngSignature))
        return std::unexpected("invalid_image");
    return std::move(*bytes);
}

[[nodiscard]] std::expected<std::filesystem::path, std::string> save_png(
    const std::optional<std::filesystem::path>& home, std::string_view text, unsigned badge,
    std::string (*name_for)(unsigned, unsigned))
{
    auto png = decode_png(text);
    if (!png)
        return std::unexpected(png.error());
    if (!home || home->empty())
        return std::unexpected("no_downloads");
    return write_new_download(*home / "Downloads", name_for, badge, *png);
}

}  // namespace

std::expected<std::filesystem::path, std::string> write_new_download(const std::filesystem::path& folder,
    std::string (*name_for)(unsigned, unsigned), unsigned badge, std::string_view bytes)
{
    // Reported when all 999 names are taken.
    int last_error = EEXIST;
    for (unsigned n = 1; n <= 999; ++n) {
        const auto path = folder / name_for(n, badge);
        struct stat st {};
        // lstat does not follow links, so a dangling symlink also counts as a taken name.
        if (::lstat(path.c_str(), &st) == 0)
            continue;
        // O_EXCL makes check and creation one step. A missing folder is not created; open fails
        // and the search ends.
        platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd) {
            last_error = errno;
            if (last_error == EEXIST)
                continue;  // another save took the name since the look
            return std::unexpected(platform::os_error_text(last_error));
        }
        // A partly written file is removed.
        if (auto written = platform::write_all(fd.get(), bytes); !written) {
            ::unlink(path.c_str());
            return std::unexpected(platform::os_error_text(written.error()));
        }
        return path;
    }
    return std::unexpected(platform::os_error_text(last_error));
}

std::expected<std::filesystem::path, std::string> save_badge_image(const std::optional<std::filesystem::path>& home,
                                                                   unsigned badge, std::string_view png_base64)
{
    if (badge < 1 || badge > 50)
        return std::unexpected("invalid_image");
    return save_png(home, png_base64, badge, badge_name);
}

std::expected<std::filesystem::path, std::string> save_result_card(const std::optional<std::filesystem::path>& home,
                                                                   std::string_view png_base64)
{
    // The 0 is a filler that result_name ignores.
    return save_png(home, png_base64, 0, result_name);
}

}  // namespace brisklane::achievements
