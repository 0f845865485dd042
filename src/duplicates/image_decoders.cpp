/*
 * Turns the bytes of a JPEG, PNG, GIF, BMP, TIFF, ICO or WebP picture into a raster of 8-bit
 * samples, top row first, with one to four channels. For a file, the extension alone picks the
 * decoder; the whole content is then read and handed over as a view. The decoders learn the
 * dimensions first, ask allocate_raster for a buffer under decode_limit_bytes, and only then
 * decode pixels into it. giflib and libtiff pull their input through callbacks over a byte cursor,
 * while an ICO entry ends in the PNG or the bitmap decoder. Smart pointers own the library
 * handles, so early returns release them.
 */
#include "duplicates/image_decoders.h"

#include <cstring>
#include <memory>
#include <mutex>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "core/file_read.h"
#include "duplicates/decode_budget.h"

namespace brisklane::duplicates {

namespace {

// One message for whatever goes wrong while decoding, so a caller cannot tell a truncated file
// from an unsupported one. Only a refusal by allocate_raster is passed on with its own error.
std::unexpected<std::string> failed() { return std::unexpected(std::string(decode_image_error)); }

// Works only on a raster that holds 8-bit samples: std::get throws when the variant holds another
// type.
std::uint8_t* bytes_of(Raster& raster) { return std::get<std::vector<std::uint8_t>>(raster.samples).data(); }

const unsigned char* data_of(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

std::expected<Raster, std::string> decode_png(std::string_view bytes)
{
    // libpng wants the struct zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return failed();
    // The struct itself lives on the stack; the owner frees only what libpng attached to it while
    // reading the header.
    const std::unique_ptr<png_image, decltype(&png_image_free)> owner(&image, &png_image_free);
    // Keeping just the alpha and colour bits clears the 16-bit flag, so deeper samples are reduced
    // to 8 bits, and a palette picture comes out as full colours. Grey gives 1 channel, grey with
    // alpha 2, colour 3 and colour with alpha 4.
    image.format &= PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_COLOR;  // 8-bit samples, no colour map
    auto raster = allocate_raster(decode_limit_bytes, image.width, image.height, PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    if (!raster)
        return raster;
    // Row stride 0 means rows without padding, as the raster expects. No background colour is
    // needed because an alpha channel, where there is one, is kept.
    if (png_image_finish_read(&image, nullptr, bytes_of(*raster), 0, nullptr) == 0)
        return failed();
    return raster;
}

std::expected<Raster, std::string> decode_jpeg(std::string_view bytes)
{
    const std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), &tjDestroy);
    if (!handle)
        return failed();
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(handle.get(), data_of(bytes), size, &width, &height, &subsampling, &colour_space) != 0)
        return failed();
    // Grey stays at one channel and other colour spaces are requested as RGB. The channel count
    // and the pixel format further down both follow this flag and must change together, or the
    // decoder would overrun the buffer.
    const bool grey = colour_space == TJCS_GRAY;
    auto raster = allocate_raster(decode_limit_bytes, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), grey ? 1 : 3);
    if (!raster)
        return raster;
    // Pitch 0 means tightly packed rows. Passing the header's own width and height asks for no
    // scaling, so the output fills exactly width * height * channels bytes.
    if (tjDecompress2(handle.get(), data_of(bytes), size, bytes_of(*raster), width, 0, height,
                      grey ? TJPF_GRAY : TJPF_RGB, TJFLAG_ACCURATEDCT) != 0)
        return failed();
    return raster;
}

std::expected<Raster, std::string> decode_webp(std::string_view bytes)
{
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data_of(bytes), bytes.size(), &features) != VP8_STATUS_OK)
        return failed();
    const std::uint32_t channels = features.has_alpha ? 4 : 3;
    auto raster = allocate_raster(decode_limit_bytes, static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                                  channels);
    if (!raster)
        return raster;
    // libwebp checks the buffer size against the stride and returns null when it is too small. A
    // 100 x 50 picture with alpha has a stride of 400 and a total of 20000 bytes.
    const std::size_t stride = std::size_t{raster->width} * channels;
    const std::size_t total = stride * raster->height;
    const auto* done = features.has_alpha
                           ? WebPDecodeRGBAInto(data_of(bytes), bytes.size(), bytes_of(*raster), total, static_cast<int>(stride))
                           : WebPDecodeRGBInto(data_of(bytes), bytes.size(), bytes_of(*raster), total, static_cast<int>(stride));
    if (done == nullptr)
        return failed();
    return raster;
}

// giflib reads through a callback; this one serves a byte view.
struct ByteCursor {
    // Borrowed from the caller, so the cursor must not outlive the picture's bytes.
    std::string_view bytes;
    // The next byte to serve. GIF reads keep it within the data; a TIFF seek may put it past the
    // end.
    std::size_t offset = 0;
};

// Gives fewer bytes than wanted at the end of the data, which giflib takes as a read error. The
// subtraction cannot wrap, because the offset grows only by what was copied.
int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* cursor = static_cast<ByteCursor*>(gif->UserData);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(wanted), cursor->bytes.size() - cursor->offset);
    std::memcpy(out, cursor->bytes.data() + cursor->offset, count);
    cursor->offset += count;
    return static_cast<int>(count);
}

std::expected<Raster, std::string> read_gif_frame(GifFileType* gif)
{
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour map wins over the file-wide one; with neither, the pixel indices have
    // no colours to stand for.
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colours == nullptr || desc.Width <= 0 || desc.Height <= 0)
        return failed();
    auto raster = allocate_raster(decode_limit_bytes, static_cast<std::uint32_t>(desc.Width), static_cast<std::uint32_t>(desc.Height), 3);
    if (!raster)
        return raster;
    // giflib delivers colour indices, not colours, so the frame is gathered here first and
    // translated in one pass afterwards.
    std::vector<GifPixelType> indices(std::size_t(desc.Width) * desc.Height);
    // Interlaced frames store every eighth row first, then the fourth, the second and the rest.
    constexpr int starts[] = {0, 4, 2, 1};
    // The distance between the rows of one pass. With 10 rows the passes fill 0 and 8, then 4,
    // then 2 and 6, then 1, 3, 5, 7 and 9, so each row is written once.
    constexpr int steps[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int row = desc.Interlace ? starts[pass] : 0; row < desc.Height; row += desc.Interlace ? steps[pass] : 1)
            if (DGifGetLine(gif, indices.data() + std::size_t(row) * desc.Width, desc.Width) != GIF_OK)
                return failed();
    std::uint8_t* out = bytes_of(*raster);
    for (std::size_t p = 0; p < indices.size(); ++p) {
        // An index beyond the colour map becomes black instead of reading past the map.
        // Transparency plays no part, as the raster has three channels.
        const GifColorType c = indices[p] < colours->ColorCount ? colours->Colors[indices[p]] : GifColorType{0, 0, 0};
        out[p * 3] = c.Red;
        out[p * 3 + 1] = c.Green;
        out[p * 3 + 2] = c.Blue;
    }
    return raster;
}

// The first frame of the animation, without compositing it onto the logical screen.
std::expected<Raster, std::string> decode_gif(std::string_view bytes)
{
    // Declared before the handle so that it is destroyed after it: giflib keeps its address until
    // the file is closed.
    ByteCursor cursor{bytes};
    int error = 0;
    const auto close = [](GifFileType* gif) { DGifCloseFile(gif, nullptr); };
    const std::unique_ptr<GifFileType, decltype(close)> gif(DGifOpen(&cursor, read_gif_bytes, &error), close);
    if (!gif)
        return failed();
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // Walks the records up to the first image, since extensions may come before it. Reaching the
    // terminator without having met an image is a failure.
    do {
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return failed();
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK)
                return failed();
            // Returns before any later frame is read, so a long animation costs one frame.
            return read_gif_frame(gif.get());
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) != GIF_OK)
                return failed();
            // Extension data comes in blocks, and a null pointer marks the end. They must be read
            // through, or the next record type would be taken from the middle of the extension.
            while (extension != nullptr)
                if (DGifGetExtensionNext(gif.get(), &extension) != GIF_OK)
                    return failed();
        }
    } while (type != TERMINATE_RECORD_TYPE);
    return failed();
}

// libtiff reads through callbacks too; writes, maps and closes do nothing here.
tsize_t tiff_read(thandle_t handle, tdata_t out, tsize_t wanted)
{
    auto* cursor = static_cast<ByteCursor*>(handle);
    // The offset is capped before it is subtracted, because a seek may have left it past the end.
    // Such a read then gives 0 bytes instead of a huge wrapped count.
    const std::size_t left = cursor->bytes.size() - std::min(cursor->offset, cursor->bytes.size());
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(wanted), left);
    std::memcpy(out, cursor->bytes.data() + cursor->offset, count);
    cursor->offset += count;
    return static_cast<tsize_t>(count);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence)
{
    auto* cursor = static_cast<ByteCursor*>(handle);
    // The offset type is unsigned, so a backward seek arrives as a wrapped value and the addition
    // wraps it back: from 10, a move by -4 lands at 6. The result is not held to the data;
    // tiff_read deals with that.
    const std::size_t base = whence == SEEK_CUR ? cursor->offset : whence == SEEK_END ? cursor->bytes.size() : 0;
    cursor->offset = base + static_cast<std::size_t>(offset);
    return cursor->offset;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<ByteCursor*>(handle)->bytes.size(); }
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

std::expected<Raster, std::string> decode_tiff(std::string_view bytes)
{
    // libtiff prints every complaint about a broken file; the caller reports the failure itself.
    static std::once_flag quiet;
    // These handlers belong to the whole process, not to one file, so they are set once even when
    // several threads decode, and other libtiff use in the process goes quiet too.
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    ByteCursor cursor{bytes};
    // In the mode string, r opens for reading and m turns memory mapping off, in line with
    // tiff_map answering 0. The cursor is declared first, so it outlives the handle that points to
    // it.
    const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
        TIFFClientOpen("picture", "rm", &cursor, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map, tiff_unmap),
        &TIFFClose);
    if (!tiff)
        return failed();
    std::uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
        return failed();
    // Four channels whatever the file stores, since libtiff converts to RGBA. The packed buffer
    // below takes the same number of bytes again, so the dimensions must pass here first.
    auto raster = allocate_raster(decode_limit_bytes, width, height, 4);
    if (!raster)
        return raster;
    // Packed ABGR words hold R in their lowest byte, so on a little-endian machine the bytes of
    // the buffer are already R, G, B, A; TIFFGet* keeps it right on any machine.
    std::vector<std::uint32_t> packed(std::size_t{width} * height);
    // Requests the top row first, like the other decoders. The closing 0 tells libtiff to carry on
    // past damaged data, so a partly broken file can still give a picture.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, packed.data(), ORIENTATION_TOPLEFT, 0) != 1)
        return failed();
    std::uint8_t* out = bytes_of(*raster);
    for (std::size_t p = 0; p < packed.size(); ++p) {
        out[p * 4] = static_cast<std::uint8_t>(TIFFGetR(packed[p]));
        out[p * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(packed[p]));
        out[p * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(packed[p]));
        out[p * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(packed[p]));
    }
    return raster;
}

// Reads four bytes, lowest first: hex 36 00 00 00 gives 54. Each goes through unsigned char, or a
// byte above 0x7F could sign-extend into the upper bits. The caller must have checked that all
// four lie inside the view.
std::uint32_t read_u32(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8
           | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16
           | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t read_u16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// An uncompressed device-independent bitmap of 8 (palette), 24 or 32 bits per pixel, as BMP
// files and ICO entries store it. `dib` starts at its info header; `pixels_at` is the offset of
// the first pixel row inside `dib`, none for "right after the palette". ICO entries store the
// colour rows and a mask under one doubled height.
std::expected<Raster, std::string> decode_dib(std::string_view dib, std::optional<std::size_t> pixels_at, bool doubled_height)
{
    // The fixed header reads below end at byte 36, so 40 bytes cover them.
    if (dib.size() < 40)
        return failed();
    const std::uint32_t header_size = read_u32(dib, 0);
    const auto width = static_cast<std::int32_t>(read_u32(dib, 4));
    auto height = static_cast<std::int32_t>(read_u32(dib, 8));
    const std::uint16_t bits = read_u16(dib, 14);
    const std::uint32_t compression = read_u32(dib, 16);
    // INT32_MIN is refused because negating it for a top-down bitmap would overflow.
    if (header_size < 40 || width <= 0 || height == 0 || height == INT32_MIN || (compression != 0 && compression != 3)
        || (bits != 8 && bits != 24 && bits != 32))
        return failed();
    // A 32 x 32 icon states a height of 64. The mask rows that follow the colour rows are not
    // read.
    if (doubled_height)
        height /= 2;
    // A positive height means the bottom row is stored first, a negative one that the top row is.
    const bool bottom_up = height > 0;
    const auto rows = static_cast<std::uint32_t>(bottom_up ? height : -height);
    // A stated colour count of 0 stands for the full 256. Deeper bitmaps look up no palette.
    const std::uint32_t palette_size = bits == 8 ? (read_u32(dib, 32) != 0 ? read_u32(dib, 32) : 256) : 0;
    const std::size_t palette_at = header_size;
    const std::size_t first_row = pixels_at.value_or(palette_at + std::size_t{palette_size} * 4);
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits make 72 bits, which gives a
    // stride of 12, 9 of them pixel bytes.
    const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
    // The order of the tests matters: first_row is compared before it is subtracted, so the
    // remainder cannot wrap. Dividing by the stride, rather than multiplying it by the rows,
    // avoids overflow. The palette has its own test because a given pixels_at need not lie behind
    // it.
    if (palette_size > 256 || first_row > dib.size() || (dib.size() - first_row) / stride < rows
        || palette_at + std::size_t{palette_size} * 4 > dib.size())
        return failed();
    auto raster = allocate_raster(decode_limit_bytes, static_cast<std::uint32_t>(width), rows, 4);
    if (!raster)
        return raster;
    std::uint8_t* out = bytes_of(*raster);
    for (std::uint32_t y = 0; y < rows; ++y) {
        // The output runs top down, so in a bottom-up bitmap of 10 rows, y = 0 reads stored row 9.
        const char* row = dib.data() + first_row + stride * (bottom_up ? rows - 1 - y : y);
        for (std::int32_t x = 0; x < width; ++x) {
            const unsigned char* px = nullptr;
            if (bits == 8) {
                const unsigned index = static_cast<unsigned char>(row[x]);
                // A palette may hold fewer than 256 colours, so an index is checked before it is
                // turned into an address.
                if (index >= palette_size)
                    return failed();
                px = reinterpret_cast<const unsigned char*>(dib.data() + palette_at + index * 4);
            } else {
                px = reinterpret_cast<const unsigned char*>(row + std::size_t(x) * (bits / 8));
            }
            std::uint8_t* o = out + (std::size_t{y} * static_cast<std::uint32_t>(width) + static_cast<std::uint32_t>(x)) * 4;
            // Pixels and palette entries are stored blue, green, red, while the raster takes red
            // first.
            o[0] = px[2];
            o[1] = px[1];
            o[2] = px[0];
            // Only 32-bit pixels bring an alpha byte. The others become opaque, and the fourth
            // byte of a palette entry is ignored.
            o[3] = bits == 32 ? px[3] : 255;
        }
    }
    return raster;
}

std::expected<Raster, std::string> decode_bmp(std::string_view bytes)
{
    // 54 is the 14-byte file header plus an info header of 40. A smaller pixel offset would point
    // into the headers, and one below 14 would wrap in the subtraction that follows.
    if (bytes.size() < 54 || bytes.substr(0, 2) != "BM" || read_u32(bytes, 10) < 54)
        return failed();
    // The file counts the pixel offset from its own start, decode_dib from the info header, so 54
    // becomes 40.
    return decode_dib(bytes.substr(14), read_u32(bytes, 10) - std::size_t{14}, false);
}

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

// The largest picture of an icon file; an entry is a PNG file or a bitmap without its file header.
std::expected<Raster, std::string> decode_ico(std::string_view bytes)
{
    if (bytes.size() < 6 || read_u16(bytes, 0) != 0 || read_u16(bytes, 2) != 1)
        return failed();
    const std::uint16_t count = read_u16(bytes, 4);
    if (count == 0 || bytes.size() < 6 + std::size_t{count} * 16)
        return failed();
    std::size_t best = 0;
    std::uint32_t best_area = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 16;
        // A side is stored in one byte, which cannot hold 256, so 0 stands for it.
        const std::uint32_t w = static_cast<unsigned char>(bytes[at]) == 0 ? 256 : static_cast<unsigned char>(bytes[at]);
        const std::uint32_t h = static_cast<unsigned char>(bytes[at + 1]) == 0 ? 256 : static_cast<unsigned char>(bytes[at + 1]);
        // Equal areas keep the earlier entry, and colour depth does not count. An area is at least
        // 1, so best ends on a real entry.
        if (w * h > best_area) {
            best_area = w * h;
            best = at;
        }
    }
    const std::uint32_t size = read_u32(bytes, best + 8);
    const std::uint32_t offset = read_u32(bytes, best + 12);
    // The offset is tested first so that the subtraction cannot wrap; adding the two 32-bit values
    // instead could overflow.
    if (offset > bytes.size() || size > bytes.size() - offset)
        return failed();
    const std::string_view entry = bytes.substr(offset, size);
    if (entry.starts_with(png_signature))
        return decode_png(entry);
    // An entry has no file header to state a pixel offset, so its rows are taken from right after
    // the palette.
    return decode_dib(entry, std::nullopt, true);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Gives "jpg" for "photo.JPG" and nothing for a name without a dot or with only a leading one,
// such as ".png". The name ".." needs its own test because its last dot is not at position 0.
std::string lowercase_extension(std::string_view file_name)
{
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name == "..")
        return {};
    std::string extension(file_name.substr(dot + 1));
    for (char& c : extension)
        c = ascii_lower(c);
    return extension;
}

std::optional<ImageFormat> format_for_name(std::string_view file_name)
{
    static constexpr std::pair<std::string_view, ImageFormat> formats[] = {
        {"jpg", ImageFormat::Jpeg}, {"jpe", ImageFormat::Jpeg}, {"jpeg", ImageFormat::Jpeg}, {"jfif", ImageFormat::Jpeg},
        {"png", ImageFormat::Png},  {"gif", ImageFormat::Gif},  {"bmp", ImageFormat::Bmp},   {"tif", ImageFormat::Tiff},
        {"tiff", ImageFormat::Tiff}, {"ico", ImageFormat::Ico}, {"webp", ImageFormat::Webp},
    };
    const std::string extension = lowercase_extension(file_name);
    for (const auto& [name, format] : formats)
        if (extension == name)
            return format;
    return std::nullopt;
}

// The given format is taken at its word: bytes of another kind fail in the chosen decoder, and no
// other one is tried.
std::expected<Raster, std::string> decode_image(std::string_view bytes, ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::Png: return decode_png(bytes);
    case ImageFormat::Gif: return decode_gif(bytes);
    case ImageFormat::Bmp: return decode_bmp(bytes);
    case ImageFormat::Tiff: return decode_tiff(bytes);
    case ImageFormat::Ico: return decode_ico(bytes);
    case ImageFormat::Webp: return decode_webp(bytes);
    }
    return failed();
}

std::expected<Raster, std::string> decode_image_file(const std::filesystem::path& path)
{
    // Judged before the read, so a file with an unsupported extension is not opened.
    const auto format = format_for_name(path.filename().string());
    if (!format)
        return failed();
    const auto bytes = core::read_file(path);
    if (!bytes)
        return failed();
    return decode_image(*bytes, *format);
}

}  // namespace brisklane::duplicates
