#pragma once  // src/media/media_compression.h: smaller copies of photos and videos beside them

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brisklane::media {

enum class CompressLevel { Best, Balanced, Smallest };

// "best", "balanced" or "smallest"; none for any other text.
[[nodiscard]] std::optional<CompressLevel> compress_level_from_text(std::string_view text);

struct CompressResult {
    std::string source;  // the path as given, as bytes
    std::optional<std::string> output;  // the kept copy ("done" only), as bytes
    std::uint64_t original_size = 0;
    std::uint64_t new_size = 0;
    std::string outcome;  // "done", "not_smaller" or "failed"
    std::optional<std::string> message;  // the reason of "failed"
};
// The paths in their wire form (core/wire_path.h).
void to_json(nlohmann::ordered_json& out, const CompressResult& result);

// "{stem} ({label}).{extension}" for try 1..999: "compressed", then "compressed {n}".
[[nodiscard]] std::string compressed_copy_name(std::string_view stem, unsigned attempt, std::string_view extension);

// Whether an avconvert run succeeded, from its exit status and its output followed by its error
// output; and the message of a failed one.
[[nodiscard]] bool video_conversion_succeeded(int wait_status, std::string_view transcript);
[[nodiscard]] std::string video_conversion_failure(std::string_view transcript);

// The longest side named by a `sips -g pixelWidth -g pixelHeight` report, or none.
[[nodiscard]] std::optional<std::uint32_t> longest_side_in_report(std::string_view report);

// Converts one photo (sips) or video (avconvert) at `level` and keeps the copy beside the source
// only when it is at most 95 % of the source's size. The tool writes into a private folder made
// beside the source; the copy then moves under the first free "(compressed …)" name without
// replacing anything, so a file that appears under a name meanwhile is never overwritten. Only
// files inside `home` (resolved; skipped when none) or /Volumes that the path guard allows are
// accepted. Every problem is a "failed" result. Blocks for the conversion.
[[nodiscard]] CompressResult compress_media_file(const std::filesystem::path& path, CompressLevel level,
                                                 const std::optional<std::filesystem::path>& home);

// compress_media_file with the user's home folder, and a line in the action log for a kept copy.
[[nodiscard]] CompressResult compress_media(const std::filesystem::path& path, CompressLevel level);

}  // namespace brisklane::media
