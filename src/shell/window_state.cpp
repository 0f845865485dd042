/*
 * Converts window frames to JSON and back, keeps them in one file, and fits a saved frame to the
 * monitors present now. load_window_states passes the file's text to parse_window_states, which
 * drops a bad entry and keeps the rest; if the whole text fails, the map is empty. Loading does
 * not clamp, so clamp_window_geometry is a separate step for the caller. No state is kept between
 * calls.
 */
#include "shell/window_state.h"

#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/json.h"

#include <algorithm>
#include <cstdint>

namespace brisklane::shell {

namespace {

using core::Json;

bool read_int(const Json& entry, const char* key, int& out)
{
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer())
        return false;
    // Read as 64 bits first, so that 3000000000 is refused here instead of wrapping to a negative
    // int.
    const auto value = found->get<std::int64_t>();
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool overlaps(const WindowGeometry& window, const Monitor& monitor)
{
    // Strict comparisons, so touching edges do not count: with a monitor 1920 wide at x 0, a
    // window at x 1920 is outside and one at 1919 overlaps.
    return window.x < monitor.x + monitor.width && monitor.x < window.x + window.width
        && window.y < monitor.y + monitor.height && monitor.y < window.y + window.height;
}

}  // namespace

std::expected<WindowStates, std::string> parse_window_states(std::string_view text)
{
    auto parsed = core::parse_json_strict(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    if (!parsed->is_object())
        return std::unexpected(std::string("The window state is not a JSON object"));
    WindowStates states;
    for (const auto& [label, entry] : parsed->items()) {
        WindowGeometry geometry;
        if (!entry.is_object() || !read_int(entry, "x", geometry.x) || !read_int(entry, "y", geometry.y)
            || !read_int(entry, "width", geometry.width) || !read_int(entry, "height", geometry.height)
            || geometry.width <= 0 || geometry.height <= 0)
            continue;
        // A missing or non-boolean flag reads as false and does not cost the entry its place and
        // size.
        const auto maximized = entry.find("maximized");
        geometry.maximized = maximized != entry.end() && maximized->is_boolean() && maximized->get<bool>();
        states.emplace(label, geometry);
    }
    return states;
}

std::string window_states_json(const WindowStates& states)
{
    Json out = Json::object();
    for (const auto& [label, g] : states)
        out[label] = {{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"maximized", g.maximized}};
    return core::dump_compact(out);
}

WindowStates load_window_states(const std::filesystem::path& file)
{
    auto text = core::read_file_if_exists(file);
    if (!text || !*text)
        return {};
    auto states = parse_window_states(**text);
    return states ? std::move(*states) : WindowStates{};
}

std::expected<void, std::string> save_window_states(const std::filesystem::path& file, const WindowStates& states)
{
    return core::write_atomic_private(file, window_states_json(states));
}

WindowGeometry clamp_window_geometry(WindowGeometry saved, std::span<const Monitor> monitors, int min_width,
    int min_height)
{
    saved.width = std::max(saved.width, min_width);
    saved.height = std::max(saved.height, min_height);
    if (monitors.empty() || std::any_of(monitors.begin(), monitors.end(),
                                [&](const Monitor& m) { return overlaps(saved, m); }))
        return saved;
    const Monitor& first = monitors.front();
    saved.x = first.x;
    saved.y = first.y;
    // The outer max lets the minimum win over the monitor: with a minimum of 900, a saved 1600
    // becomes 1280 on a monitor 1280 wide, but 900 on one 800 wide.
    saved.width = std::max(std::min(saved.width, first.width), min_width);
    saved.height = std::max(std::min(saved.height, first.height), min_height);
    return saved;
}

}  // namespace brisklane::shell
