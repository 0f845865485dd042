#pragma once  // src/app/capture_usage.h: the AI assistant's status line: its usage windows, stored and summed up

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brisklane::app {

inline constexpr std::string_view capture_usage_argument = "--capture-claude-usage";

struct UsageWindow {
    double used_percent = 0;
    std::uint64_t duration_minutes = 0;
    std::uint64_t resets_at = 0;
};

// The usable windows of the status document, "five_hour" (300 minutes) then "seven_day"
// (10080): `used_percentage` a finite number from 0 to 100, `resets_at` a JSON integer from 0
// to 2^64 - 1 without fraction, exponent or sign. A window breaking a rule is skipped alone.
[[nodiscard]] std::vector<UsageWindow> usage_windows(const nlohmann::json& document);

// The stored form: a compact array of {"used_percent","duration_minutes","resets_at"}.
[[nodiscard]] std::string usage_windows_json(const std::vector<UsageWindow>& windows);

// "5h 42% · 7d 13%": each window's label and its percentage rounded to a whole number (ties to
// even), joined by a middle dot.
[[nodiscard]] std::string usage_line(const std::vector<UsageWindow>& windows);

// claude.json in the agents' usage folder of `home` (monitor::claude_usage_path).
[[nodiscard]] std::filesystem::path claude_usage_path(const std::filesystem::path& home);

// Reads the document (exactly one JSON value, only blanks after it), stores its windows in
// place of the previous file (atomically, 0600) and gives the line to print; nothing when the
// document holds no usable window, and then nothing is written. The error is the reason only.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> capture_agent_usage(
    std::string_view input, const std::optional<std::filesystem::path>& home);

}  // namespace brisklane::app
