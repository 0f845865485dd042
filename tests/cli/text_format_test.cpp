#include "cli/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/paint.h"

namespace brisklane::cli {
namespace {

struct SizeCase {
    const char* name;
    std::uint64_t bytes;
    const char* text;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
class FormatSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FormatSize, UsesBinaryStepsWithOneDecimal)
{
    EXPECT_EQ(format_size(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormatSize, ::testing::Values(
    SizeCase{"zero", 0, "0 B"},
    SizeCase{"below_one_kb", 1023, "1023 B"},
    SizeCase{"one_kb", 1024, "1.0 KB"},
    SizeCase{"one_and_a_half_kb", 1536, "1.5 KB"},
    SizeCase{"one_mb", 1048576, "1.0 MB"},
    SizeCase{"just_below_one_mb", 1048575, "1024.0 KB"},
    SizeCase{"one_gb", 1073741824, "1.0 GB"},
    SizeCase{"one_pb", 1125899906842624, "1.0 PB"},
    SizeCase{"pb_is_the_last_unit", 18446744073709551615ULL, "16384.0 PB"}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(align_left("Größe", 7), "Größe  ");
    EXPECT_EQ(align_right("12345678901", 10), "12345678901");
}

TEST(Paint, WrapsTheTextOnlyWhenColourIsOn)
{
    EXPECT_EQ(paint_if(true, code::red, "Error:"), "\x1b[31mError:\x1b[0m");
    EXPECT_EQ(paint_if(false, code::red, "Error:"), "Error:");
}

}  // namespace
}  // namespace brisklane::cli
