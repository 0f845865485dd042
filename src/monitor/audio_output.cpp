/*
 * Reads the output volume and mute state by running osascript and parsing the comma-separated text
 * it prints. Volume and mute are read independently, so one can be present without the other, and
 * the JSON form keeps both keys, with null for a value that is absent.
 */
#include "monitor/audio_output.h"

#include "core/runner.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t osascript_limit_secs = 3;
constexpr std::string_view volume_key = "output volume:";
constexpr std::string_view muted_key = "output muted:";

}  // namespace

void to_json(core::Json& out, const AudioOutput& v)
{
    out = {{"volume", v.volume ? core::Json(*v.volume) : core::Json()}, {"muted", v.muted ? core::Json(*v.muted) : core::Json()}};
}

// g++ 12 warns that `audio` may be used uninitialized, the known false positive for a struct
// of std::optional members assigned in a loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<AudioOutput> parse_volume_settings(std::string_view output)
{
    AudioOutput audio;
    // The last piece has no comma and ends at the text's size; start then lies one past it, which
    // ends the loop.
    for (std::size_t start = 0; start <= output.size();) {
        const std::size_t comma = std::min(output.find(',', start), output.size());
        const std::string_view piece = trim_blanks(output.substr(start, comma - start));
        start = comma + 1;
        if (piece.starts_with(volume_key)) {
            const auto value = parse_unsigned_field(trim_blanks(piece.substr(volume_key.size())));
            // The range is checked before narrowing, as 300 would otherwise become 44. An unusable
            // later piece also clears a value read earlier.
            audio.volume = value && *value <= 100 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
        } else if (piece.starts_with(muted_key)) {
            const std::string_view value = trim_blanks(piece.substr(muted_key.size()));
            // Only the exact words count; other text leaves the state unknown rather than unmuted.
            audio.muted = value == "true" ? std::optional(true) : value == "false" ? std::optional(false) : std::nullopt;
        }
    }
    if (!audio.volume && !audio.muted)
        return std::nullopt;
    return audio;
}
#pragma GCC diagnostic pop

std::optional<AudioOutput> read_audio_output()
{
    auto output = core::run_capture("osascript", {"-e", "get volume settings"}, osascript_limit_secs);
    if (!output)
        return std::nullopt;
    return parse_volume_settings(*output);
}

}  // namespace brisklane::monitor
