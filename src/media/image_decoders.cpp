#include "media/image_decoders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "media/decode_budget.h"
#include "platform/unique_fd.h"

namespace brisklane::media {

namespace {

std::unexpected<std::string> failed() { return std::unexpected(std::string(decode_image_error)); }

std::uint8_t* bytes_of(Raster& raster) { return std::get<std::vector<std::uint8_t>>(raster.samples).data(); }

const unsigned char* data_of(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

constexpr std::uint64_t kMiB = 1024 * 1024;

// The most bytes of an encoded picture that a decoder holds whole (JPEG, WebP, the pixel rows of
// a bitmap, one icon entry): twice the decoded size, plus room for metadata such as colour
// profiles and embedded previews. A larger file is not the picture its header describes.
std::uint64_t whole_read_cap(std::uint64_t decoded_bytes) { return 2 * decoded_bytes + 16 * kMiB; }

// The bytes of one picture: a buffer the caller holds, or an open regular file that is read a
// piece at a time, so that a decoder looks at the header before it reads on and holds the whole
// picture only where its library needs that, after the header has passed.
class PictureBytes {
public:
    explicit PictureBytes(std::string_view held) : held_(held), size_(held.size()) {}
    PictureBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    std::uint64_t size() const { return size_; }
    // The open file, or -1 for bytes held in memory.
    int fd() const { return fd_; }
    // The bytes held in memory while the picture decodes, which its lease must cover: all of
    // them for a buffer, none for a file read a piece at a time.
    std::uint64_t held_size() const { return held_.size(); }
    std::string_view held() const { return held_; }

    // Copies up to `count` bytes from `offset` into `out`: the number copied, fewer at the end,
    // -1 when the file could not be read.
    std::int64_t read_into(std::uint64_t offset, void* out, std::size_t count) const
    {
        if (offset >= size_)
            return 0;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        if (fd_ < 0) {
            std::memcpy(out, held_.data() + offset, count);
            return static_cast<std::int64_t>(count);
        }
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(fd_, static_cast<char*>(out) + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<std::int64_t>(done);
    }

    // `count` bytes from `offset`, kept in `storage` when they come from the file; none when
    // fewer are there.
    std::optional<std::string_view> view(std::uint64_t offset, std::size_t count, std::string& storage) const
    {
        if (offset > size_ || count > size_ - offset)
            return std::nullopt;
        if (fd_ < 0)
            return held_.substr(offset, count);
        storage.resize(count);
        if (read_into(offset, storage.data(), count) != static_cast<std::int64_t>(count))
            return std::nullopt;
        return std::string_view(storage);
    }

private:
    std::string_view held_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A read position in a picture, for the libraries that pull their input through callbacks.
struct ReadCursor {
    const PictureBytes& bytes;
    std::uint64_t offset = 0;

    std::int64_t read(void* out, std::size_t wanted)
    {
        const std::int64_t got = bytes.read_into(offset, out, wanted);
        if (got > 0)
            offset += static_cast<std::uint64_t>(got);
        return got;
    }
};

struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// libpng reads a file through stdio, a row at a time; a buffer straight from memory.
std::expected<Raster, std::string> decode_png(const PictureBytes& bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::unique_ptr<std::FILE, CloseFile> file;
    if (bytes.fd() >= 0) {
        const int copy = ::dup(bytes.fd());
        file.reset(copy >= 0 ? ::fdopen(copy, "rb") : nullptr);
        if (!file) {
            if (copy >= 0)
                ::close(copy);
            return failed();
        }
        std::rewind(file.get());
        if (png_image_begin_read_from_stdio(&image, file.get()) == 0)
            return failed();
    } else if (png_image_begin_read_from_memory(&image, bytes.held().data(), bytes.held().size()) == 0) {
        return failed();
    }
    const std::unique_ptr<png_image, decltype(&png_image_free)> owner(&image, &png_image_free);
    image.format &= PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_COLOR;  // 8-bit samples, no colour map
    auto raster = allocate_raster(decode_limit_bytes, image.width, image.height, PNG_IMAGE_SAMPLE_CHANNELS(image.format),
                                  bytes.held_size());
    if (!raster)
        return raster;
    if (png_image_finish_read(&image, nullptr, bytes_of(*raster), 0, nullptr) == 0)
        return failed();
    return raster;
}

struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t components = 0;
};

// A legitimate file has a few dozen segments before its frame header (profiles split over many
// segments included); more is a file built to keep the walk busy.
constexpr int kMaxJpegSegments = 4096;

// The frame header of a JPEG file, found by walking its marker segments from the start, four
// bytes read per segment; none when a scan, the end or anything but a marker comes first.
std::optional<JpegFrame> read_jpeg_frame(const PictureBytes& bytes)
{
    unsigned char start[2];
    if (bytes.read_into(0, start, 2) != 2 || start[0] != 0xFF || start[1] != 0xD8)
        return std::nullopt;
    std::uint64_t at = 2;
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        unsigned char head[4];
        if (bytes.read_into(at, head, 4) != 4 || head[0] != 0xFF)
            return std::nullopt;
        const unsigned marker = head[1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        // Start of frame: C0 to CF, except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Markers without a length (start or end of image, restarts, TEM) or the first scan.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xDA))
            return std::nullopt;
        const std::uint32_t length = std::uint32_t{head[2]} << 8 | head[3];
        if (length < 2)
            return std::nullopt;
        if (frame) {
            unsigned char fields[6];  // precision, height, width, components
            if (length < 8 || bytes.read_into(at + 4, fields, 6) != 6)
                return std::nullopt;
            return JpegFrame{std::uint32_t{fields[3]} << 8 | fields[4], std::uint32_t{fields[1]} << 8 | fields[2], fields[5]};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// TurboJPEG decodes from one buffer, so the file is read whole, but only once its frame header
// has passed the limit and its size fits the picture.
std::expected<Raster, std::string> decode_jpeg(const PictureBytes& bytes)
{
    const auto frame = read_jpeg_frame(bytes);
    if (!frame)
        return failed();
    const bool grey = frame->components == 1;
    const std::uint32_t channels = grey ? 1 : 3;
    if (auto fits = check_picture_size(decode_limit_bytes, frame->width, frame->height, channels); !fits)
        return std::unexpected(fits.error());
    if (bytes.size() > whole_read_cap(std::uint64_t{frame->width} * frame->height * channels))
        return failed();
    auto raster = allocate_raster(decode_limit_bytes, frame->width, frame->height, channels, bytes.size());
    if (!raster)
        return raster;
    std::string storage;
    const auto whole = bytes.view(0, static_cast<std::size_t>(bytes.size()), storage);
    const std::unique_ptr<void, decltype(&tjDestroy)> handle(tjInitDecompress(), &tjDestroy);
    if (!whole || !handle)
        return failed();
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    const auto size = static_cast<unsigned long>(whole->size());
    if (tjDecompressHeader3(handle.get(), data_of(*whole), size, &width, &height, &subsampling, &colour_space) != 0
        || static_cast<std::uint32_t>(width) != frame->width || static_cast<std::uint32_t>(height) != frame->height
        || (colour_space == TJCS_GRAY) != grey)
        return failed();
    if (tjDecompress2(handle.get(), data_of(*whole), size, bytes_of(*raster), width, 0, height,
                      grey ? TJPF_GRAY : TJPF_RGB, TJFLAG_ACCURATEDCT) != 0)
        return failed();
    return raster;
}

// Enough for the RIFF header and the first chunk's header, where the canvas size is.
constexpr std::size_t kWebpHeaderBytes = 64;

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

// libwebp decodes from one buffer too: the header comes first, then as many bytes as the RIFF
// header says the picture has (the whole buffer for a bare bitstream without one).
std::expected<Raster, std::string> decode_webp(const PictureBytes& bytes)
{
    std::string header(static_cast<std::size_t>(std::min<std::uint64_t>(kWebpHeaderBytes, bytes.size())), '\0');
    if (bytes.read_into(0, header.data(), header.size()) != static_cast<std::int64_t>(header.size()))
        return failed();
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data_of(header), header.size(), &features) != VP8_STATUS_OK)
        return failed();
    const std::uint32_t channels = features.has_alpha ? 4 : 3;
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    if (auto fits = check_picture_size(decode_limit_bytes, width, height, channels); !fits)
        return std::unexpected(fits.error());
    const bool riff = header.size() >= 12 && header.starts_with("RIFF");
    const std::uint64_t length = std::min<std::uint64_t>(riff ? std::uint64_t{read_u32(header, 4)} + 8 : bytes.size(), bytes.size());
    if (length > whole_read_cap(std::uint64_t{width} * height * channels))
        return failed();
    auto raster = allocate_raster(decode_limit_bytes, width, height, channels, length);
    if (!raster)
        return raster;
    std::string storage;
    const auto whole = bytes.view(0, static_cast<std::size_t>(length), storage);
    if (!whole)
        return failed();
    const std::size_t stride = std::size_t{width} * channels;
    const std::size_t total = stride * height;
    const auto* done = features.has_alpha
                           ? WebPDecodeRGBAInto(data_of(*whole), whole->size(), bytes_of(*raster), total, static_cast<int>(stride))
                           : WebPDecodeRGBInto(data_of(*whole), whole->size(), bytes_of(*raster), total, static_cast<int>(stride));
    if (done == nullptr)
        return failed();
    return raster;
}

int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted)
{
    const std::int64_t got = static_cast<ReadCursor*>(gif->UserData)->read(out, static_cast<std::size_t>(wanted));
    return static_cast<int>(std::max<std::int64_t>(got, 0));
}

// Each line is turned into colours as it arrives, so no buffer of the whole frame's indices
// is held beside the raster.
std::expected<Raster, std::string> read_gif_frame(GifFileType* gif)
{
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colours == nullptr || desc.Width <= 0 || desc.Height <= 0)
        return failed();
    auto raster = allocate_raster(decode_limit_bytes, static_cast<std::uint32_t>(desc.Width), static_cast<std::uint32_t>(desc.Height), 3);
    if (!raster)
        return raster;
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    std::uint8_t* out = bytes_of(*raster);
    // Interlaced frames store every eighth row first, then the fourth, the second and the rest.
    constexpr int starts[] = {0, 4, 2, 1};
    constexpr int steps[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int row = desc.Interlace ? starts[pass] : 0; row < desc.Height; row += desc.Interlace ? steps[pass] : 1) {
            if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK)
                return failed();
            std::uint8_t* o = out + std::size_t(row) * desc.Width * 3;
            for (const GifPixelType index : line) {
                const GifColorType c = index < colours->ColorCount ? colours->Colors[index] : GifColorType{0, 0, 0};
                *o++ = c.Red;
                *o++ = c.Green;
                *o++ = c.Blue;
            }
        }
    return raster;
}

// The first frame of the animation, without compositing it onto the logical screen.
std::expected<Raster, std::string> decode_gif(const PictureBytes& bytes)
{
    ReadCursor cursor{bytes};
    int error = 0;
    const auto close = [](GifFileType* gif) { DGifCloseFile(gif, nullptr); };
    const std::unique_ptr<GifFileType, decltype(close)> gif(DGifOpen(&cursor, read_gif_bytes, &error), close);
    if (!gif)
        return failed();
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return failed();
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK)
                return failed();
            return read_gif_frame(gif.get());
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) != GIF_OK)
                return failed();
            while (extension != nullptr)
                if (DGifGetExtensionNext(gif.get(), &extension) != GIF_OK)
                    return failed();
        }
    } while (type != TERMINATE_RECORD_TYPE);
    return failed();
}

// libtiff reads through callbacks, a strip at a time; writes, maps and closes do nothing here.
tsize_t tiff_read(thandle_t handle, tdata_t out, tsize_t wanted)
{
    return static_cast<tsize_t>(static_cast<ReadCursor*>(handle)->read(out, static_cast<std::size_t>(wanted)));
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence)
{
    auto* cursor = static_cast<ReadCursor*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? cursor->offset : whence == SEEK_END ? cursor->bytes.size() : 0;
    cursor->offset = base + offset;
    return cursor->offset;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<ReadCursor*>(handle)->bytes.size(); }
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

struct CloseTiffOptions {
    void operator()(TIFFOpenOptions* options) const noexcept { TIFFOpenOptionsFree(options); }
};

// Whether no strip or tile claims more encoded bytes than the picture could need, so that the
// library's buffer for one of them stays within the cap too.
bool tiff_strips_fit(TIFF* tiff, std::uint64_t decoded_bytes)
{
    const std::uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t strip = 0; strip < count; ++strip)
        if (TIFFGetStrileByteCount(tiff, strip) > whole_read_cap(decoded_bytes))
            return false;
    return true;
}

std::expected<Raster, std::string> decode_tiff(const PictureBytes& bytes)
{
    // libtiff prints every complaint about a broken file; the caller reports the failure itself.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    const std::unique_ptr<TIFFOpenOptions, CloseTiffOptions> options(TIFFOpenOptionsAlloc());
    if (!options)
        return failed();
    // A backstop for every buffer of the library's own (tables of strip offsets, a decoded
    // strip), whose sizes a header can set as it likes: none larger than the largest picture.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(decode_limit_bytes));
    ReadCursor cursor{bytes};
    const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
        TIFFClientOpenExt("picture", "rm", &cursor, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                          tiff_unmap, options.get()),
        &TIFFClose);
    if (!tiff)
        return failed();
    std::uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
        return failed();
    if (auto fits = check_picture_size(decode_limit_bytes, width, height, 4); !fits)
        return std::unexpected(fits.error());
    if (!tiff_strips_fit(tiff.get(), std::uint64_t{width} * height * 4))
        return failed();
    auto raster = allocate_raster(decode_limit_bytes, width, height, 4, bytes.held_size());
    if (!raster)
        return raster;
    // The packed ABGR words go straight into the raster, one word per pixel, and are then split
    // into bytes in place. A word holds R in its lowest byte; TIFFGet* keeps that right on any
    // machine.
    std::uint8_t* out = bytes_of(*raster);
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<std::uint32_t*>(out), ORIENTATION_TOPLEFT, 0) != 1)
        return failed();
    for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
        std::uint32_t word = 0;
        std::memcpy(&word, out + p * 4, 4);
        out[p * 4] = static_cast<std::uint8_t>(TIFFGetR(word));
        out[p * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(word));
        out[p * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(word));
        out[p * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(word));
    }
    return raster;
}

// Where the parts of a device-independent bitmap lie, from its info header alone. Offsets are
// from the start of the info header.
struct DibLayout {
    std::int32_t width = 0;
    std::uint32_t rows = 0;
    bool bottom_up = true;
    std::uint16_t bits = 0;
    std::uint32_t palette_size = 0;
    std::size_t palette_at = 0;
    std::size_t first_row = 0;
    std::size_t stride = 0;

    // Bytes from the info header to the end of the last of the palette and the rows.
    std::uint64_t extent() const
    {
        return std::max<std::uint64_t>(first_row + std::uint64_t{stride} * rows, palette_at + std::uint64_t{palette_size} * 4);
    }
};

// An info header that is larger than any version of the format is not one.
constexpr std::uint32_t kMaxDibHeaderBytes = 64 * 1024;

// An uncompressed device-independent bitmap of 8 (palette), 24 or 32 bits per pixel, as BMP
// files and ICO entries store it. `info` starts at its info header and holds at least 40 bytes;
// `pixels_at` is the offset of the first pixel row from there, none for "right after the
// palette". ICO entries store the colour rows and a mask under one doubled height.
std::optional<DibLayout> dib_layout(std::string_view info, std::optional<std::size_t> pixels_at, bool doubled_height)
{
    if (info.size() < 40)
        return std::nullopt;
    const std::uint32_t header_size = read_u32(info, 0);
    DibLayout layout;
    layout.width = static_cast<std::int32_t>(read_u32(info, 4));
    auto height = static_cast<std::int32_t>(read_u32(info, 8));
    layout.bits = read_u16(info, 14);
    const std::uint32_t compression = read_u32(info, 16);
    if (header_size < 40 || header_size > kMaxDibHeaderBytes || layout.width <= 0 || height == 0 || height == INT32_MIN
        || (compression != 0 && compression != 3) || (layout.bits != 8 && layout.bits != 24 && layout.bits != 32))
        return std::nullopt;
    if (doubled_height)
        height /= 2;
    layout.bottom_up = height > 0;
    layout.rows = static_cast<std::uint32_t>(layout.bottom_up ? height : -height);
    layout.palette_size = layout.bits == 8 ? (read_u32(info, 32) != 0 ? read_u32(info, 32) : 256) : 0;
    if (layout.palette_size > 256)
        return std::nullopt;
    layout.palette_at = header_size;
    layout.first_row = pixels_at.value_or(layout.palette_at + std::size_t{layout.palette_size} * 4);
    layout.stride = ((std::size_t(layout.width) * layout.bits + 31) / 32) * 4;
    return layout;
}

// Decodes a bitmap held whole in `dib`, laid out as dib_layout finds it.
std::expected<Raster, std::string> decode_dib(std::string_view dib, std::optional<std::size_t> pixels_at, bool doubled_height)
{
    const auto layout = dib_layout(dib, pixels_at, doubled_height);
    if (!layout || layout->rows == 0 || layout->extent() > dib.size())
        return failed();
    const auto [width, rows, bottom_up, bits, palette_size, palette_at, first_row, stride] = *layout;
    auto raster = allocate_raster(decode_limit_bytes, static_cast<std::uint32_t>(width), rows, 4, dib.size());
    if (!raster)
        return raster;
    std::uint8_t* out = bytes_of(*raster);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const char* row = dib.data() + first_row + stride * (bottom_up ? rows - 1 - y : y);
        for (std::int32_t x = 0; x < width; ++x) {
            const unsigned char* px = nullptr;
            if (bits == 8) {
                const unsigned index = static_cast<unsigned char>(row[x]);
                if (index >= palette_size)
                    return failed();
                px = reinterpret_cast<const unsigned char*>(dib.data() + palette_at + index * 4);
            } else {
                px = reinterpret_cast<const unsigned char*>(row + std::size_t(x) * (bits / 8));
            }
            std::uint8_t* o = out + (std::size_t{y} * static_cast<std::uint32_t>(width) + static_cast<std::uint32_t>(x)) * 4;
            o[0] = px[2];
            o[1] = px[1];
            o[2] = px[0];
            o[3] = bits == 32 ? px[3] : 255;
        }
    }
    return raster;
}

constexpr std::size_t kBmpFileHeaderBytes = 14;

// The two headers come first; then only the bytes they place the palette and the rows in.
std::expected<Raster, std::string> decode_bmp(const PictureBytes& bytes)
{
    std::string header_storage;
    const auto headers = bytes.view(0, kBmpFileHeaderBytes + 40, header_storage);
    if (!headers || !headers->starts_with("BM") || read_u32(*headers, 10) < kBmpFileHeaderBytes + 40)
        return failed();
    const std::size_t pixels_at = read_u32(*headers, 10) - kBmpFileHeaderBytes;
    const auto layout = dib_layout(headers->substr(kBmpFileHeaderBytes), pixels_at, false);
    if (!layout)
        return failed();
    if (auto fits = check_picture_size(decode_limit_bytes, static_cast<std::uint32_t>(layout->width), layout->rows, 4); !fits)
        return std::unexpected(fits.error());
    const std::uint64_t extent = layout->extent();
    if (extent > whole_read_cap(std::uint64_t(layout->width) * layout->rows * 4))
        return failed();
    std::string storage;
    const auto dib = bytes.view(kBmpFileHeaderBytes, static_cast<std::size_t>(extent), storage);
    if (!dib)
        return failed();
    return decode_dib(*dib, pixels_at, false);
}

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

// The largest icon entry is 256 x 256 pixels of 4 bytes; its PNG or bitmap is read whole.
constexpr std::uint64_t kMaxIconDecodedBytes = 256 * 256 * 4;

// The largest picture of an icon file; an entry is a PNG file or a bitmap without its file header.
std::expected<Raster, std::string> decode_ico(const PictureBytes& bytes)
{
    std::string directory_storage;
    const auto head = bytes.view(0, 6, directory_storage);
    if (!head || read_u16(*head, 0) != 0 || read_u16(*head, 2) != 1 || read_u16(*head, 4) == 0)
        return failed();
    const std::uint16_t count = read_u16(*head, 4);
    const auto directory = bytes.view(0, 6 + std::size_t{count} * 16, directory_storage);
    if (!directory)
        return failed();
    std::size_t best = 0;
    std::uint32_t best_area = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 16;
        const std::uint32_t w = static_cast<unsigned char>((*directory)[at]) == 0 ? 256 : static_cast<unsigned char>((*directory)[at]);
        const std::uint32_t h = static_cast<unsigned char>((*directory)[at + 1]) == 0 ? 256 : static_cast<unsigned char>((*directory)[at + 1]);
        if (w * h > best_area) {
            best_area = w * h;
            best = at;
        }
    }
    const std::uint32_t size = read_u32(*directory, best + 8);
    const std::uint32_t offset = read_u32(*directory, best + 12);
    if (size > whole_read_cap(kMaxIconDecodedBytes))
        return failed();
    std::string entry_storage;
    const auto entry = bytes.view(offset, size, entry_storage);
    if (!entry)
        return failed();
    if (entry->starts_with(png_signature))
        return decode_png(PictureBytes(*entry));
    return decode_dib(*entry, std::nullopt, true);
}

std::expected<Raster, std::string> decode(const PictureBytes& bytes, ImageFormat format)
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

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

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

std::expected<Raster, std::string> decode_image(std::string_view bytes, ImageFormat format)
{
    return decode(PictureBytes(bytes), format);
}

std::expected<Raster, std::string> decode_image_file(const std::filesystem::path& path)
{
    const auto format = format_for_name(path.filename().string());
    if (!format)
        return failed();
    // Opened without waiting and read only as a regular file, so a FIFO or a device under a
    // picture's name can neither hang the decode nor feed it without end.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return failed();
    return decode(PictureBytes(fd.get(), static_cast<std::uint64_t>(st.st_size)), *format);
}

}  // namespace brisklane::media
