#pragma once  // src/monitor/audio_output.h: the output volume and whether the output is muted

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace brisklane::monitor {

struct AudioOutput {
    std::optional<std::uint8_t> volume;  // 0 to 100
    std::optional<bool> muted;
};
void to_json(core::Json& out, const AudioOutput& v);

// `osascript -e "get volume settings"` output ("output volume:50, input volume:75, alert
// volume:100, output muted:false"); a later piece replaces an earlier one. Nothing when neither
// value reads.
[[nodiscard]] std::optional<AudioOutput> parse_volume_settings(std::string_view output);

// This machine's output through osascript (3-second limit); nothing where the system has no
// such tool (Linux) or it answered nothing usable. Blocks.
[[nodiscard]] std::optional<AudioOutput> read_audio_output();

}  // namespace brisklane::monitor
