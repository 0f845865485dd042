/*
 * Checks the helpers that make text fit for a terminal: escaping control bytes, padding to a width
 * and adding colour.
 */
#include "cli/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/paint.h"

namespace brisklane::cli {
namespace {

struct SafeCase {
    const char* name;
    std::string bytes;
    const char* shown;
};
void PrintTo(const SafeCase& c, std::ostream* os) { *os << c.name; }
class TerminalSafe : public ::testing::TestWithParam<SafeCase> {};

TEST_P(TerminalSafe, EscapesWhatATerminalWouldObey)
{
    EXPECT_EQ(terminal_safe(GetParam().bytes), GetParam().shown);
}

// Bytes are escaped one by one as \xNN, so a two-byte C1 control gives two escapes, while
// well-formed letters pass through. That literal is split before "31m" because a hex escape would
// otherwise swallow the digits.
INSTANTIATE_TEST_SUITE_P(Names, TerminalSafe, ::testing::Values(
    SafeCase{"plain", "/Users/a/Caches", "/Users/a/Caches"},
    SafeCase{"letters_and_symbols", "Café — ✓", "Café — ✓"},
    SafeCase{"escape_sequence", "a\x1b[2Jb", "a\\x1B[2Jb"},
    SafeCase{"newline_and_tab", "a\nb\tc", "a\\x0Ab\\x09c"},
    SafeCase{"delete", "a\x7f", "a\\x7F"},
    SafeCase{"c1_control", "a\xC2\x9B" "31m", "a\\xC2\\x9B31m"},
    SafeCase{"not_utf8", "caf\xE9", "caf\\xE9"},
    SafeCase{"truncated_sequence", "\xE2\x82", "\\xE2\\x82"}),
    [](const ::testing::TestParamInfo<SafeCase>& info) { return std::string(info.param.name); });

TEST(Align, CountsCharactersNotBytes)
{
    EXPECT_EQ(align_right("1.0 KB", 10), "    1.0 KB");
    // "Größe" is 5 characters in 7 bytes, so width 7 needs two blanks; counting bytes would add
    // none.
    EXPECT_EQ(align_left("Größe", 7), "Größe  ");
    // Text wider than the column is returned uncut.
    EXPECT_EQ(align_right("12345678901", 10), "12345678901");
}

TEST(Paint, WrapsTheTextOnlyWhenColourIsOn)
{
    EXPECT_EQ(paint_if(true, code::red, "Error:"), "\x1b[31mError:\x1b[0m");
    EXPECT_EQ(paint_if(false, code::red, "Error:"), "Error:");
}

}  // namespace
}  // namespace brisklane::cli
