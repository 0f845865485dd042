/*
 * Reads pictures by running the sips tool and decoding the PNG it writes. convert_with_system
 * makes a first run for the pixel sizes, lets conversion_target choose the longer side, and hands
 * over to convert_to_png_with_system for the second run. That function can also be called directly
 * when the wanted size is known.
 */
#include "media/system_converter.h"

#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/private_folder.h"
#include "core/runner.h"
#include "core/text.h"
#include "media/image_decoders.h"

namespace brisklane::media {

namespace {

std::filesystem::path temp_dir()
{
    // An empty TMPDIR counts as a missing one, since an empty path names no folder.
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

std::optional<std::uint32_t> parse_sips_value(std::string_view report, std::string_view key)
{
    const std::string prefix = std::string(key) + ":";
    std::size_t start = 0;
    // The bound includes report.size() so that a last line without a line break is read too; after
    // it, start is size + 1 and the loop ends.
    while (start <= report.size()) {
        const auto end = std::min(report.find('\n', start), report.size());
        const std::string_view line = core::trim_white_space(report.substr(start, end - start));
        start = end + 1;
        if (!line.starts_with(prefix))
            continue;
        std::string_view number = core::trim_white_space(line.substr(prefix.size()));
        // std::from_chars does not accept a leading plus sign, so one is removed first.
        if (number.starts_with('+'))
            number.remove_prefix(1);
        std::uint32_t value = 0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The number must fill the rest of the line and fit 32 bits: "640" is taken, "640 px" is
        // not. After a refusal the search goes on with the next line.
        if (ec == std::errc() && ptr == number.data() + number.size() && !number.empty())
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> conversion_target(std::uint32_t width, std::uint32_t height)
{
    // 64-bit values keep 384 x longer from overflowing.
    const std::uint64_t shorter = std::min(width, height), longer = std::max(width, height);
    if (shorter < 256)
        return std::nullopt;
    // Adding shorter - 1 rounds the division up. 4000 x 3000 gives 512, which brings the shorter
    // side to 384; 400 x 300 would give 513, so the minimum keeps it at 400.
    return static_cast<std::uint32_t>(std::min(longer, (384 * longer + shorter - 1) / shorter));
}

std::string path_argument(const std::filesystem::path& path)
{
    const std::string text = path.string();
    return text.starts_with('-') ? "./" + text : text;
}

std::expected<Raster, std::string> convert_with_system(const std::filesystem::path& picture, std::uint32_t timeout_secs)
{
    // One run asks for both sizes. A run that printed no sizes is caught below by the missing
    // numbers.
    const auto measured = core::run_with_timeout(
        core::Command{"sips", {"-g", "pixelWidth", "-g", "pixelHeight", path_argument(picture)}}, timeout_secs);
    if (!measured)
        return std::unexpected(std::string("The image converter could not run"));
    const std::string report = core::lossy_utf8(measured->stdout_bytes);
    const auto width = parse_sips_value(report, "pixelWidth");
    const auto height = parse_sips_value(report, "pixelHeight");
    if (!width || !height)
        return std::unexpected(std::string(decode_image_error));
    const auto target = conversion_target(*width, *height);
    if (!target)
        return std::unexpected(std::string(decode_image_error));

    return convert_to_png_with_system(picture, *target, timeout_secs);
}

std::expected<Raster, std::string> convert_to_png_with_system(const std::filesystem::path& picture, std::uint32_t longest_side,
                                                              std::uint32_t timeout_secs)
{
    // The folder object must live until the return value has been built, because the decoder reads
    // the PNG inside it.
    const core::PrivateFolder folder(temp_dir(), "jvq-simg-");
    if (folder.path().empty())
        return std::unexpected(std::string("Could not create a temporary folder"));
    const auto out = folder.path() / "converted.png";
    // O_EXCL makes the call fail if the name already exists, even as a link. The descriptor is
    // closed at once, since sips opens the file by its path.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(std::string("Could not create a temporary file"));
    ::close(fd);
    const auto converted = core::run_with_timeout(
        core::Command{"sips",
                      {"-s", "format", "png", "-Z", std::to_string(longest_side), path_argument(picture), "--out", out.string()}},
        timeout_secs);
    // The output file exists before the tool starts, so its presence proves nothing; the exit
    // status decides whether it is decoded.
    if (!converted || converted->wait_status != 0)
        return std::unexpected(std::string(decode_image_error));
    return decode_image_file(out);
}

}  // namespace brisklane::media
