#pragma once  // src/monitor/agent_usage.h: how much of their quotas the user's AI coding assistants used

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "monitor/codex_rpc.h"

namespace brisklane::monitor {

struct CopilotUsage {
    double used = 0;
    std::string unit;  // "credits" or "requests"
};

struct AgentUsage {
    std::vector<UsageWindow> codex;
    std::vector<UsageWindow> claude;
    std::optional<std::string> claude_command;
    std::optional<CopilotUsage> github;
    std::vector<std::string> detected;
};

void to_json(core::Json& out, const CopilotUsage& v);
void to_json(core::Json& out, const AgentUsage& v);

// Where everything is looked for; tests point each at a temporary tree.
struct AgentUsageOptions {
    std::optional<std::filesystem::path> home;  // HOME when set and not empty, else the account's
    std::optional<std::string> path_env;        // PATH
    std::filesystem::path root = "/";           // the absolute install places live under it
    std::optional<std::filesystem::path> executable;  // this program, for the capture command
    std::string version;                        // sent to the Codex server
    std::string github_host = "github.com";
    std::chrono::milliseconds codex_deadline{8000};
    std::function<std::int64_t()> now_secs;     // wall clock, whole seconds since the epoch
};

// This process's places and clock.
[[nodiscard]] AgentUsageOptions system_agent_usage_options(std::string version);

// The Codex part of `options`.
[[nodiscard]] CodexOptions codex_options(const AgentUsageOptions& options);

// claude.json in the agents' usage folder of `home` (core::own_places: on Linux inside the data
// folder, on macOS `home`/Library/Application Support/Brisklane/agent-usage), written by the capture
// mode and only read here.
[[nodiscard]] std::filesystem::path claude_usage_path(const std::filesystem::path& home);

// The windows of a claude.json text (its first 512 KiB): one JSON array of objects with
// `used_percent` (any number), `duration_minutes` and `resets_at` (null, absent or an integer of
// 0 to 2^64 - 1), other keys ignored, or of arrays of exactly those three values. A repeated key,
// a missing or non-numeric `used_percent`, a negative, fractional or too large integer, or
// anything but white space after the array rejects the whole text.
[[nodiscard]] std::optional<std::vector<UsageWindow>> parse_claude_usage(std::string_view text);

// The windows of the file still running at `now_secs`: `used_percent` within 0..100 and
// `resets_at` strictly later. Empty for a missing, unreadable or rejected file, and for one that
// is not a regular file (a FIFO is not waited on) or is larger than 512 KiB. Blocking.
[[nodiscard]] std::vector<UsageWindow> read_claude_usage(const std::filesystem::path& file, std::int64_t now_secs);

// The shell line that runs this program's capture mode: the path in single quotes (each quote
// inside written '\'') and " --capture-claude-usage"; nothing for a path that is not UTF-8.
[[nodiscard]] std::optional<std::string> claude_command(const std::filesystem::path& executable);

// The display names of the known assistants installed here, in a fixed order.
[[nodiscard]] std::vector<std::string> detect_assistants(const AgentUsageOptions& places);

// This month's Copilot quantity of the signed-in GitHub user through `gh api` (5 s a call, at most
// three calls): AI credits, or premium requests when the credits query gives nothing usable. The
// login must be 1 to 100 letters, digits, "-" or "_" before it goes into a path. Nothing without
// `gh`, a valid login or well-formed items.
[[nodiscard]] std::optional<CopilotUsage> read_copilot_usage(const AgentUsageOptions& options);

// The whole reply. With `refresh_accounts` Copilot is read on a second thread while Codex runs
// here; without it no process is started. Throws std::system_error when a thread cannot start.
[[nodiscard]] AgentUsage collect_agent_usage(bool refresh_accounts, const AgentUsageOptions& options);

}  // namespace brisklane::monitor
