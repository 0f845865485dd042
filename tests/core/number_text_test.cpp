#include "core/number_text.h"

#include <clocale>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

TEST(NumberText, IgnoresTheProcessLocale)
{
    // A German locale writes "1,5"; the text must not change with it, when it is installed.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(fixed_text(1.5, 1), "1.5");
    EXPECT_EQ(fixed_text(42.5, 0), "42");  // half to even
    EXPECT_EQ(integer_text(std::uint64_t{1234567}), "1234567");
    EXPECT_EQ(parse_number("1.25"), 1.25);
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

}  // namespace
}  // namespace brisklane::core
