#pragma once  // src/core/uuid.h: random identifiers (version-4 UUIDs) and their text forms

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::core {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    auto operator<=>(const Uuid&) const = default;
};

// A fresh version-4 UUID: 16 bytes from the kernel's entropy source (getrandom) with the
// version and variant bits set. Blocks only while the kernel's pool is not yet initialised
// at boot. Without any entropy source the process aborts: a guessable id would let two
// cleanup sessions or temporary files collide.
[[nodiscard]] Uuid new_uuid_v4();

// The canonical text: 36 characters, lower-case hex in groups of 8-4-4-4-12 joined by '-'.
[[nodiscard]] std::string uuid_text(const Uuid& id);

// Accepts the four usual spellings, hex digits in either case, version and variant unchecked:
//   32 hex digits                              0123456789abcdef0123456789abcdef
//   hyphenated (36)                            01234567-89ab-cdef-0123-456789abcdef
//   hyphenated in braces (38)                  {01234567-89ab-cdef-0123-456789abcdef}
//   URN, prefix in any case (45)               urn:uuid:01234567-89ab-cdef-0123-456789abcdef
// Anything else, including surrounding blanks, gives nothing.
[[nodiscard]] std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace brisklane::core
