/*
 * Describes chosen media files and turns one picture or video into a small PNG held in a data URL.
 * make_thumbnail checks the name, file type and size before decoding anything. Then video_picture
 * or still_picture produces a Raster, fit_within shrinks it and encode_png writes it. The first
 * step that fails ends the chain, and its text is handed back as the error. describe_media_files
 * is a separate path that decodes nothing and goes by extensions and file metadata.
 */
#include "media/media_preview.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

#include <png.h>

#include "core/base64.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "media/image_decoders.h"
#include "media/similar_videos.h"
#include "media/system_converter.h"
#include "media/video_frames.h"
#include "platform/os_error.h"

namespace brisklane::media {

namespace {

const char* kind_text(MediaKind kind)
{
    switch (kind) {
    case MediaKind::Image: return "image";
    case MediaKind::Video: return "video";
    case MediaKind::Unsupported: break;
    }
    return "unsupported";
}

bool one_of(const std::string& text, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), text) != names.end();
}

// A file that cannot be examined is reported with size 0, so it still appears in the list.
std::uint64_t size_of(const std::filesystem::path& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

MediaInfo info_for(const std::filesystem::path& path)
{
    return {path.native(), path.filename().native(), media_kind(path.filename().native()), size_of(path)};
}

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::expected<Raster, std::string> video_picture(const std::filesystem::path& path)
{
    const auto duration = video_duration(path);
    if (!duration)
        return fail("could not decode video frame");
    // The frame is taken a tenth of the way in, at 6 seconds for a one-minute video. A duration
    // that is zero, negative or not finite falls back to the very start.
    const double at = std::isfinite(*duration) && *duration > 0 ? *duration / 10 : 0;
    auto frame = grab_video_frame(path, at);
    if (!frame)
        return fail("could not decode video frame");
    return std::move(*frame);
}

// The file name decides which decoder goes first, and the other runs only if that one fails. When
// both fail, their own messages give way to one common text.
std::expected<Raster, std::string> still_picture(const std::filesystem::path& path)
{
    const auto built_in = [&] { return decode_image_file(path); };
    const auto system = [&] { return convert_to_png_with_system(path, thumbnail_side); };
    const bool system_first = needs_system_decoder(path.filename().string());
    auto picture = system_first ? system() : built_in();
    if (!picture)
        picture = system_first ? built_in() : system();
    if (!picture)
        return fail(decode_image_error);
    return picture;
}

}  // namespace

// This list is narrower than the one in make_thumbnail: gif, webp and avif are unsupported here
// but can still be previewed. compress_media_file also uses it to decide what it accepts, so an
// extension added here becomes open to compression too.
MediaKind media_kind(std::string_view file_name)
{
    const std::string extension = lowercase_extension(file_name);
    if (!core::is_valid_utf8(extension))
        return MediaKind::Unsupported;
    if (one_of(extension, {"jpg", "jpeg", "png", "tif", "tiff", "bmp", "heic", "heif"}))
        return MediaKind::Image;
    if (one_of(extension, {"mov", "mp4", "m4v"}))
        return MediaKind::Video;
    return MediaKind::Unsupported;
}

void to_json(nlohmann::ordered_json& out, const MediaInfo& info)
{
    out = {{"path", core::wire_path(info.path)}, {"name", core::wire_path(info.name)}, {"kind", kind_text(info.kind)}, {"size", info.size}};
}

// A folder contributes its direct files of a supported kind, without going into subfolders. A file
// named directly is listed even when its kind is unsupported. Empty texts and paths that are
// neither are skipped, and repeated paths stay repeated.
std::vector<MediaInfo> describe_media_files(const std::vector<std::string>& paths)
{
    std::vector<MediaInfo> infos;
    for (const auto& text : paths) {
        if (text.empty())
            continue;
        const std::filesystem::path path(text);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path, ec))
                if (std::error_code type_ec; entry.is_regular_file(type_ec))
                    files.push_back(entry.path());
            // Directory iteration has no defined order, so sorting keeps the result stable between
            // calls.
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                if (media_kind(file.filename().string()) != MediaKind::Unsupported)
                    infos.push_back(info_for(file));
        } else if (std::filesystem::is_regular_file(path, ec)) {
            infos.push_back(info_for(path));
        }
    }
    return infos;
}

Raster fit_within(const Raster& picture, std::uint32_t box)
{
    if (picture.width <= box && picture.height <= box)
        return picture;
    // The smaller of the two ratios makes both sides fit and keeps the proportions. With a box of
    // 100, 4000 x 3000 scales by 0.025 to 100 x 75. A 5000 x 10 strip would round to a height of
    // 0, so each side is held at 1 or more.
    const double scale = std::min(static_cast<double>(box) / picture.width, static_cast<double>(box) / picture.height);
    const auto width = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.width * scale)));
    const auto height = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.height * scale)));
    const auto& in = std::get<std::vector<std::uint8_t>>(picture.samples);
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    Raster out{width, height, picture.channels, std::vector<std::uint8_t>(std::size_t{width} * height * picture.channels), nullptr};
    auto& bytes = std::get<std::vector<std::uint8_t>>(out.samples);
    std::vector<float> plane(pixels);
    // resample works on one plane of floats, so each channel is pulled out of the interleaved
    // samples, reduced and put back. In an RGB picture, channel 1 of pixel 2 sits at index 2 * 3 +
    // 1 = 7.
    for (std::uint32_t c = 0; c < picture.channels; ++c) {
        for (std::size_t p = 0; p < pixels; ++p)
            plane[p] = in[p * picture.channels + c];
        const auto reduced = resample(plane, picture.width, picture.height, width, height);
        // Clamping comes before the cast because converting a float outside the range of the
        // integer type is undefined.
        for (std::size_t p = 0; p < reduced.size(); ++p)
            bytes[p * picture.channels + c] = static_cast<std::uint8_t>(std::clamp(std::round(reduced[p]), 0.0F, 255.0F));
    }
    return out;
}

std::expected<std::string, std::string> encode_png(const Raster& picture)
{
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&picture.samples);
    if (bytes == nullptr)
        return fail("failed to encode preview: floating-point and 16-bit samples are not written");
    static constexpr png_uint_32 formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    // The channel count picks the format: 1 is gray, 2 gray with alpha, 3 RGB and 4 RGBA. The
    // clamp keeps the index within the table.
    image.format = formats[std::clamp(picture.channels, 1U, 4U) - 1];
    png_alloc_size_t size = 0;
    // With no buffer, libpng only works out the size needed; the second call writes into a buffer
    // of that size. A row stride of 0 means the rows are tightly packed.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, bytes->data(), 0, nullptr) == 0)
        return fail(std::string("failed to encode preview: ") + image.message);
    std::string out(size, '\0');
    if (png_image_write_to_memory(&image, out.data(), &size, 0, bytes->data(), 0, nullptr) == 0)
        return fail(std::string("failed to encode preview: ") + image.message);
    out.resize(size);
    return out;
}

std::expected<std::string, std::string> make_thumbnail(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const bool video = is_video_file(name);
    if (!video
        && !one_of(lowercase_extension(name), {"jpg", "png", "gif", "bmp", "tif", "jpeg", "tiff", "webp", "heic", "heif", "avif"}))
        return fail("not a previewable image");
    struct stat st{};
    // lstat does not follow links, so a link is refused below as not a regular file, even when it
    // points to a picture.
    if (::lstat(path.c_str(), &st) != 0)
        return fail(std::string("cannot stat file: ") + platform::os_error_text(errno));
    if (!S_ISREG(st.st_mode))
        return fail("not a regular file");
    // The size limit applies to pictures only; a video of any length goes on to have a single
    // frame taken.
    if (!video && static_cast<std::uint64_t>(st.st_size) > thumbnail_max_image_bytes)
        return fail("image too large to preview");
    auto picture = video ? video_picture(path) : still_picture(path);
    if (!picture)
        return fail(picture.error());
    const auto png = encode_png(fit_within(*picture, thumbnail_side));
    if (!png)
        return fail(png.error());
    return "data:image/png;base64," + core::base64_encode(*png);
}

}  // namespace brisklane::media
