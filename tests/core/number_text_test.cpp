/*
 * Checks number formatting and parsing that must not depend on the locale, the refusal of text
 * that is not wholly a number, and the short size text, whose cases come from a table.
 */
#include "core/number_text.h"

#include <clocale>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

TEST(NumberText, IgnoresTheProcessLocale)
{
    // A German locale writes "1,5"; the text must not change with it, when it is installed.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // If the locale is not installed, setlocale changes nothing and these checks still hold.
    EXPECT_EQ(fixed_text(1.5, 1), "1.5");
    EXPECT_EQ(fixed_text(42.5, 0), "42");  // half to even
    EXPECT_EQ(integer_text(std::uint64_t{1234567}), "1234567");
    EXPECT_EQ(parse_number("1.25"), 1.25);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(NumberText, ParsingRejectsLeftovers)
{
    EXPECT_EQ(parse_unsigned("42"), 42u);
    EXPECT_FALSE(parse_unsigned("42 "));
    EXPECT_FALSE(parse_unsigned(""));
    EXPECT_FALSE(parse_unsigned("-1"));
    EXPECT_EQ(parse_signed("-7"), -7);
    EXPECT_FALSE(parse_number("1.5x"));
}

struct SizeCase {
    const char* name;
    std::uint64_t bytes;
    const char* text;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
class FormatSize : public testing::TestWithParam<SizeCase> {};

TEST_P(FormatSize, UsesBinaryStepsWithOneDecimal)
{
    EXPECT_EQ(format_size_short(GetParam().bytes), GetParam().text);
}

// The unit is chosen before rounding: 1048575 / 1024 is 1023.999, still below the next step, and
// prints as "1024.0 KB". Past PB the number just grows: 2^64 / 2^50 = 16384.
INSTANTIATE_TEST_SUITE_P(Sizes, FormatSize, testing::Values(
    SizeCase{"zero", 0, "0 B"},
    SizeCase{"below_one_kb", 1023, "1023 B"},
    SizeCase{"one_kb", 1024, "1.0 KB"},
    SizeCase{"one_and_a_half_kb", 1536, "1.5 KB"},
    SizeCase{"one_mb", 1048576, "1.0 MB"},
    SizeCase{"just_below_one_mb", 1048575, "1024.0 KB"},
    SizeCase{"one_gb", 1073741824, "1.0 GB"},
    SizeCase{"one_pb", 1125899906842624, "1.0 PB"},
    SizeCase{"pb_is_the_last_unit", 18446744073709551615ULL, "16384.0 PB"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisklane::core
