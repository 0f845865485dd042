#pragma once  // src/platform/hex_digits.h: reading one hexadecimal digit, for the layers above alike

namespace brisklane::platform {

// The value of one hexadecimal digit (either case), or -1 for any other character.
[[nodiscard]] constexpr int hex_digit_value(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace brisklane::platform
