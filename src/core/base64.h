#pragma once  // src/core/base64.h: the standard base64 alphabet (RFC 4648 section 4) with padding

#include <expected>
#include <string>
#include <string_view>

namespace brisklane::core {

// `bytes` (any octets, held in a string) as base64 text with '=' padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

// The octets `text` encodes. Strict: the length must be a multiple of 4, only the standard
// alphabet and up to two final '=' are allowed, no blanks or line breaks, and the unused bits
// of the last group must be zero, so every byte string has exactly one accepted spelling.
// Fails with "Invalid base64 text".
[[nodiscard]] std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace brisklane::core
