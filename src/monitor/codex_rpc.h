#pragma once  // src/monitor/codex_rpc.h: the Codex app server's rate limits, and the usage window all assistants share

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/unique_fd.h"

namespace brisklane::monitor {

// One rate-limit window: the share used (finite, 0 to 100), its length and when it resets.
struct UsageWindow {
    double used_percent = 0;
    std::optional<std::uint64_t> duration_minutes;
    std::optional<std::uint64_t> resets_at;  // seconds since the epoch

    bool operator==(const UsageWindow&) const = default;
};

void to_json(core::Json& out, const UsageWindow& v);

// True for a share a window may carry: finite and within 0..100.
[[nodiscard]] bool usable_percent(double percent);

// The window `key` ("primary", "secondary") of a rate-limits value: `usedPercent` within 0..100,
// `windowDurationMins` (0 means none) and `resetsAt` when non-negative integers.
[[nodiscard]] std::optional<UsageWindow> parse_usage_window(const nlohmann::json& limits, std::string_view key);

// Where the Codex server is looked for and how long it is waited on: the Codex part of
// AgentUsageOptions, whose defaults apply.
struct CodexOptions {
    std::optional<std::filesystem::path> home;  // also the server's working folder
    std::filesystem::path root;                 // the absolute install places live under it
    std::string version;                        // sent to the server
    std::chrono::milliseconds deadline{};
};

// The Codex exchange over a started server's pipes: initialize, initialized, then
// account/rateLimits/read; the primary and secondary windows, or nothing when the server fails,
// errs, ends or sends more than 512 KiB. Each request is one line of compact JSON with sorted
// keys. Nothing read from the server is logged. Blocks until the exchange ends.
[[nodiscard]] std::optional<std::vector<UsageWindow>> read_codex_rate_limits(platform::UniqueFd server_output,
    platform::UniqueFd server_input, const std::string& version);

// Starts the first Codex executable found ("app-server --listen stdio://", working folder the
// home folder or "/", without OPENAI_API_KEY), runs the exchange on a thread of its own and
// waits for it until the deadline; then the server is killed and reaped in every case. Empty
// without an answer in time.
[[nodiscard]] std::vector<UsageWindow> read_codex_usage(const CodexOptions& options);

}  // namespace brisklane::monitor
