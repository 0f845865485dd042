/*
 * Turns a JSON status document into a short line to print and a small stored file.
 * capture_agent_usage parses the text, usage_windows picks out the usable windows, and that one
 * list feeds both usage_windows_json for the file and usage_line for the reply. The line is
 * returned only after the file has been written.
 */
#include "app/capture_usage.h"

#include "core/durable_write.h"
#include "monitor/agent_usage.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>

namespace brisklane::app {

namespace {

using nlohmann::json;

struct WindowName {
    const char* key;
    std::uint64_t duration_minutes;
};
constexpr std::array<WindowName, 2> window_names = {{{"five_hour", 300}, {"seven_day", 10080}}};

std::optional<UsageWindow> read_window(const json& window, std::uint64_t duration_minutes)
{
    if (!window.is_object())
        return std::nullopt;
    const auto used = window.find("used_percentage");
    const auto resets = window.find("resets_at");
    // The test is on how the library stored the number: 60 is unsigned, while 60.0 is a float and
    // -60 a signed integer, so both are refused. A document built in C++ from a plain int is
    // refused too.
    if (used == window.end() || !used->is_number() || resets == window.end() || !resets->is_number_unsigned())
        return std::nullopt;
    const double percent = used->get<double>();
    if (!std::isfinite(percent) || percent < 0 || percent > 100)
        return std::nullopt;
    return UsageWindow{percent, duration_minutes, resets->get<std::uint64_t>()};
}

std::string reader_message(const json::parse_error& error)
{
    // The library prefixes its own error id; the reason starts after it.
    std::string_view text = error.what();
    if (const std::size_t end = text.find("] "); text.starts_with("[json.exception") && end != std::string_view::npos)
        text.remove_prefix(end + 2);
    return std::string(text);
}

}  // namespace

std::vector<UsageWindow> usage_windows(const json& document)
{
    std::vector<UsageWindow> windows;
    if (!document.is_object())
        return windows;
    const auto limits = document.find("rate_limits");
    if (limits == document.end() || !limits->is_object())
        return windows;
    for (const WindowName& name : window_names) {
        const auto window = limits->find(name.key);
        if (window == limits->end())
            continue;
        if (auto usable = read_window(*window, name.duration_minutes))
            windows.push_back(*usable);
    }
    return windows;
}

std::string usage_windows_json(const std::vector<UsageWindow>& windows)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const UsageWindow& w : windows)
        out.push_back({{"used_percent", w.used_percent}, {"duration_minutes", w.duration_minutes}, {"resets_at", w.resets_at}});
    return out.dump();
}

std::string usage_line(const std::vector<UsageWindow>& windows)
{
    std::string line;
    for (const UsageWindow& w : windows) {
        if (!line.empty())
            line += " \u00B7 ";
        char percent[32];
        // %.0f rounds ties to even and prints no decimal point, whatever the locale.
        std::snprintf(percent, sizeof percent, "%.0f", w.used_percent);
        // Any length other than 300 is labelled as seven days, which fits the two lengths in
        // window_names; a third row there needs its own label here. With rounding to even, 42.5
        // prints as 42 and 43.5 as 44.
        line += w.duration_minutes == 300 ? "5h " : "7d ";
        line += percent;
        line += '%';
    }
    return line;
}

std::filesystem::path claude_usage_path(const std::filesystem::path& home)
{
    return monitor::claude_usage_path(home);
}

std::expected<std::optional<std::string>, std::string> capture_agent_usage(
    std::string_view input, const std::optional<std::filesystem::path>& home)
{
    json document;
    try {
        document = json::parse(input);
    } catch (const json::parse_error& error) {
        return std::unexpected(reader_message(error));
    }
    const std::vector<UsageWindow> windows = usage_windows(document);
    // Comes before the home check, so a document with nothing to store succeeds even when the home
    // folder is unknown.
    if (windows.empty())
        return std::optional<std::string>();
    if (!home)
        return std::unexpected(std::string("home directory not found"));
    auto written = core::write_atomic_private(claude_usage_path(*home), usage_windows_json(windows));
    if (!written)
        return std::unexpected(written.error());
    return std::optional<std::string>(usage_line(windows));
}

}  // namespace brisklane::app
