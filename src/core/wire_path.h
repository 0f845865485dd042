#pragma once  // src/core/wire_path.h: a path or name read from the disk, as it crosses JSON

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::core {

// A name on Linux is bytes, and JSON carries only Unicode text. Every path that goes into a reply,
// a manifest, the moves journal or a stored list, and every path a caller sends back, travels in
// this one form (docs/ui-wire.md, "Paths and names"):
//
// - Bytes that are well-formed UTF-8 and hold no NUL are the text they are, byte for byte.
// - Otherwise every byte that does not belong to a well-formed sequence, and every NUL, is
//   written as U+0000 followed by its value in two upper-case hexadecimal digits: the Latin-1
//   folder "caf\xE9" travels as "caf\u0000E9".
//
// No name on disk holds a NUL, so no valid name can read as an escape, and two names that differ
// only in their invalid bytes stay two texts. Each byte string has exactly one wire form.

// The wire form of `bytes`; always valid UTF-8. Does not fail.
[[nodiscard]] std::string wire_path(std::string_view bytes);
[[nodiscard]] std::string wire_path(const std::filesystem::path& path);
// Strings and literals are bytes too; without these both overloads above would fit them.
[[nodiscard]] inline std::string wire_path(const std::string& bytes) { return wire_path(std::string_view(bytes)); }
[[nodiscard]] inline std::string wire_path(const char* bytes) { return wire_path(std::string_view(bytes)); }

// The wire form of each path, in order (a JSON list of paths is a list of these).
[[nodiscard]] std::vector<std::string> wire_paths(const std::vector<std::string>& paths);

// True when `bytes` travels as an escaped text rather than as itself.
[[nodiscard]] bool needs_wire_escape(std::string_view bytes);

// The bytes a wire text stands for. Fails with "malformed escaped byte in a path" when `wire` is
// not exactly what wire_path writes: a NUL not followed by two upper-case hexadecimal digits, an
// escaped byte that belongs to valid text, or raw bytes that are not valid UTF-8. So two texts
// never name one path.
[[nodiscard]] std::expected<std::string, std::string> path_from_wire(std::string_view wire);

// The text a person reads for a wire text: each escape becomes U+FFFD. For messages and logs;
// never for naming the file again.
[[nodiscard]] std::string wire_display_text(std::string_view wire);

}  // namespace brisklane::core
