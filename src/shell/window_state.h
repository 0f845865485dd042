#pragma once  // src/shell/window_state.h: window sizes and places kept across launches in .window-state.json

#include "shell/shell.h"

#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace brisklane::shell {

// A window's frame in logical pixels.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowGeometry&) const = default;
};

// By window label.
using WindowStates = std::map<std::string, WindowGeometry, std::less<>>;

// {"<label>":{"x":..,"y":..,"width":..,"height":..,"maximized":..},...}. Labels whose entry
// is not such an object, or whose size is not positive, are left out; text that is not a JSON
// object fails.
[[nodiscard]] std::expected<WindowStates, std::string> parse_window_states(std::string_view text);
[[nodiscard]] std::string window_states_json(const WindowStates& states);

// The saved states; a missing or unreadable file gives none, so a damaged file only costs
// the remembered places.
[[nodiscard]] WindowStates load_window_states(const std::filesystem::path& file);

// Replaces the file as a whole (private, atomic), so a crash while saving never leaves half a file.
[[nodiscard]] std::expected<void, std::string> save_window_states(const std::filesystem::path& file,
    const WindowStates& states);

// A saved frame made usable now: at least the minimum size, and, when it lies on no monitor
// (`monitors` in logical pixels, a saved screen since disconnected), moved onto the first one
// and shrunk to fit it. Without monitors only the size is clamped.
[[nodiscard]] WindowGeometry clamp_window_geometry(WindowGeometry saved, std::span<const Monitor> monitors,
    int min_width, int min_height);

}  // namespace brisklane::shell
