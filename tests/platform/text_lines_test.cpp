/*
 * Checks that split_lines cuts at line feeds, drops a carriage return right before one and keeps
 * blank lines.
 */
#include "platform/text_lines.h"

#include <gtest/gtest.h>

namespace brisklane::platform {
namespace {

TEST(SplitLines, LineFeedsEndLinesAndTakeACarriageReturnWithThem)
{
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(split_lines("a\r\nb\n\nc"), (Lines{"a", "b", "", "c"}));
    // A closing line feed adds no empty last line.
    EXPECT_EQ(split_lines("a\n"), Lines{"a"});
    EXPECT_EQ(split_lines("a\rb\r"), Lines{"a\rb\r"}) << "a carriage return alone ends nothing";
    EXPECT_EQ(split_lines(""), Lines{});
}

}  // namespace
}  // namespace brisklane::platform
