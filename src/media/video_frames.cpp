/*
 * Reads lengths and single frames from video files with the FFmpeg libraries. video_duration and
 * grab_video_frame each open the file through open_input and pick its best video stream. A grabbed
 * frame then goes through to_rgba and rotate_raster, so callers get upright RGBA pixels. Library
 * objects are held by unique_ptr, which lets every early return release them; the log level set by
 * open_input is the one thing that outlasts a call.
 */
#include "media/video_frames.h"

#include <cmath>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "media/decode_budget.h"

namespace brisklane::media {

std::int64_t frame_request_ticks(double seconds) noexcept
{
    return static_cast<std::int64_t>(std::round(seconds * frame_timescale));
}

std::optional<double> duration_seconds(std::int64_t value, std::int64_t timescale, bool valid) noexcept
{
    if (timescale == 0 || !valid)
        return std::nullopt;
    return static_cast<double>(value) / static_cast<double>(timescale);
}

Raster rotate_raster(const Raster& picture, int quarter_turns)
{
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder: -1 becomes 3, and three clockwise turns equal one anticlockwise.
    const int turns = ((quarter_turns % 4) + 4) % 4;
    if (turns == 0)
        return picture;
    // The turning below works on 8-bit samples; std::get throws if the raster holds another sample
    // type.
    const auto& in = std::get<std::vector<std::uint8_t>>(picture.samples);
    const std::uint32_t w = picture.width, h = picture.height, ch = picture.channels;
    // Odd turns swap width and height, while the number of bytes stays the same. The result
    // carries the source's memory_lease along.
    Raster out{turns == 2 ? w : h, turns == 2 ? h : w, ch, std::vector<std::uint8_t>(in.size()), picture.memory_lease};
    auto& bytes = std::get<std::vector<std::uint8_t>>(out.samples);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Where source pixel (x, y) lands after the clockwise turns.
            std::uint32_t nx = x, ny = y;
            // In a picture 3 wide and 2 high, pixel (0, 0) goes to (1, 0) after one turn, the top
            // right corner of the 2 x 3 result, and to (0, 2) after three, the bottom left.
            if (turns == 1) {
                nx = h - 1 - y;
                ny = x;
            } else if (turns == 2) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else {
                nx = y;
                ny = w - 1 - x;
            }
            std::copy_n(in.data() + (std::size_t{y} * w + x) * ch, ch, bytes.data() + (std::size_t{ny} * out.width + nx) * ch);
        }
    return out;
}

namespace {

// The FFmpeg release functions take the address of a pointer and set it to null. These four
// deleters give them the address of their own parameter copy, which is enough because unique_ptr
// does not use the pointer again.
struct CloseInput {
    void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};
struct FreeCodec {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FreeFrame {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct FreePacket {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
using Input = std::unique_ptr<AVFormatContext, CloseInput>;

Input open_input(const std::filesystem::path& path)
{
    // The libraries log every oddity of a damaged file; a file that cannot be read is simply left out.
    static std::once_flag quiet;
    // The level applies to the whole process, so it is set once, whichever thread opens a file
    // first.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees the context itself, so nothing is left to close here.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    // Ownership is taken before the stream search, so that a failure there closes the input.
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

// Clockwise quarter turns that make the stream's frames upright: the display matrix states the
// anticlockwise angle at which the stored frames are to be shown.
int upright_quarter_turns(const AVStream* stream)
{
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr)
        return 0;
    const double angle = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(angle))
        return 0;
    // An angle of -90 gives 1 clockwise turn and 180 gives -2, which rotate_raster treats as 2.
    // Angles in between go to the nearest quarter.
    return static_cast<int>(std::lround(-angle / 90.0));
}

std::optional<Raster> to_rgba(const AVFrame* frame)
{
    // Sizes of zero or less are refused first, because a negative int would turn into a huge
    // unsigned number in the casts.
    if (frame->width <= 0 || frame->height <= 0 || static_cast<std::uint32_t>(frame->width) > max_frame_side
        || static_cast<std::uint32_t>(frame->height) > max_frame_side)
        return std::nullopt;
    auto raster = allocate_raster(std::uint64_t{max_frame_side} * max_frame_side * 4, static_cast<std::uint32_t>(frame->width),
                                  static_cast<std::uint32_t>(frame->height), 4);
    if (!raster)
        return std::nullopt;
    // Source and target have the same size; the scaler is used to convert the pixel format.
    const std::unique_ptr<SwsContext, decltype(&sws_freeContext)> scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr),
        &sws_freeContext);
    if (!scaler)
        return std::nullopt;
    std::uint8_t* planes[4] = {std::get<std::vector<std::uint8_t>>(raster->samples).data(), nullptr, nullptr, nullptr};
    // RGBA is packed into one plane, with rows following each other without padding, which is the
    // layout rotate_raster expects.
    int strides[4] = {frame->width * 4, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return std::move(*raster);
}

}  // namespace

std::optional<double> video_duration(const std::filesystem::path& path)
{
    const Input input = open_input(path);
    if (!input || av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) < 0)
        return std::nullopt;
    // The container length is in units of 1 / AV_TIME_BASE, that is microseconds: 12,500,000 gives
    // 12.5 s. A length of 0 is passed on as 0, and video_fingerprint refuses it.
    return duration_seconds(input->duration, AV_TIME_BASE, input->duration != AV_NOPTS_VALUE);
}

std::optional<Raster> grab_video_frame(const std::filesystem::path& path, double seconds)
{
    const Input input = open_input(path);
    if (!input)
        return std::nullopt;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr)
        return std::nullopt;
    AVStream* stream = input->streams[index];
    const std::unique_ptr<AVCodecContext, FreeCodec> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return std::nullopt;
    decoder->thread_count = 1;  // the scans already decode one video per worker
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    // Timestamps need not begin at zero, so the stream's own start is added to the target. With a
    // time base of 1/90000 and a start of 9000, 1.25 s is tick 750 of the 1/600 grid, or 112500 in
    // stream units, and the target is 121500.
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const std::int64_t target =
        start + av_rescale_q(frame_request_ticks(seconds), AVRational{1, frame_timescale}, stream->time_base);
    av_seek_frame(input.get(), index, target, AVSEEK_FLAG_BACKWARD);  // from the start when it fails

    const std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    const std::unique_ptr<AVFrame, FreeFrame> last(av_frame_alloc());
    if (!packet || !frame || !last)
        return std::nullopt;
    bool have_last = false;
    bool draining = false;
    // Each round feeds at most one packet and then takes all the frames the decoder has ready.
    // Frames before the target are decoded too, since later ones are built on them.
    while (true) {
        if (!draining) {
            const int read = av_read_frame(input.get(), packet.get());
            if (read < 0) {
                draining = true;
                // A null packet tells the decoder that the input has ended, so it gives out the
                // frames it still holds back for reordering.
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                if (packet->stream_index == index)
                    avcodec_send_packet(decoder.get(), packet.get());
                // The packet is released whichever stream it belongs to, before the next read
                // fills it again.
                av_packet_unref(packet.get());
            }
        }
        int received = 0;
        while ((received = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
            // A frame without a timestamp cannot be placed against the target, so it can serve
            // only as the last frame.
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->best_effort_timestamp >= target) {
                auto rgba = to_rgba(frame.get());
                if (!rgba)
                    return std::nullopt;
                return rotate_raster(*rgba, upright_quarter_turns(stream));
            }
            // av_frame_move_ref overwrites its destination without releasing it, so the older
            // frame has to be let go first.
            av_frame_unref(last.get());
            av_frame_move_ref(last.get(), frame.get());
            have_last = true;
        }
        // AVERROR(EAGAIN) means the decoder wants more input, and the loop goes on. Once the input
        // has ended, any other error stops it too, as no further packet could change the outcome.
        if (received == AVERROR_EOF || (draining && received != AVERROR(EAGAIN)))
            break;
    }
    // No frame reached the target, so the last decoded one stands in for it; without any decoded
    // frame there is no result.
    if (!have_last)
        return std::nullopt;
    auto rgba = to_rgba(last.get());
    if (!rgba)
        return std::nullopt;
    return rotate_raster(*rgba, upright_quarter_turns(stream));
}

}  // namespace brisklane::media
