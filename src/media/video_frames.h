#pragma once  // src/media/video_frames.h: durations and single frames of video files

#include <cstdint>
#include <filesystem>
#include <optional>

#include "media/similar_images.h"

namespace brisklane::media {

// Frame times are asked for on a grid of 1/600 s (a common multiple of the usual frame rates):
// round(seconds x 600), halves away from zero.
inline constexpr std::int32_t frame_timescale = 600;
[[nodiscard]] std::int64_t frame_request_ticks(double seconds) noexcept;

// A container's length as a rational time: none when the timescale is 0 or the time is not
// valid, otherwise value / timescale in double precision.
[[nodiscard]] std::optional<double> duration_seconds(std::int64_t value, std::int64_t timescale, bool valid) noexcept;

// Frames wider or higher than this are refused (a frame buffer then stays under 1 GiB).
inline constexpr std::uint32_t max_frame_side = 16384;

// The raster turned clockwise by `quarter_turns` x 90 degrees (any integer, negative ones
// turn anticlockwise), so a recording made with a turned camera comes out upright.
[[nodiscard]] Raster rotate_raster(const Raster& picture, int quarter_turns);

// The length of the video in seconds, from its container; none when the file cannot be opened
// as a video or states no usable length.
[[nodiscard]] std::optional<double> video_duration(const std::filesystem::path& path);

// One frame as opaque 8-bit RGBA, upright after the stream's display rotation: the first frame
// shown at or after `seconds` (rounded to the 1/600 s grid), decoded forward from the keyframe
// before it; the last frame when the time lies past the end. None when the file cannot be read
// or a side is 0 or over `max_frame_side`. Opens the file itself; nothing is kept between calls.
[[nodiscard]] std::optional<Raster> grab_video_frame(const std::filesystem::path& path, double seconds);

}  // namespace brisklane::media
