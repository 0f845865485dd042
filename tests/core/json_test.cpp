/*
 * Pins down what parse_json_strict accepts, which error text it gives otherwise, and what
 * dump_compact writes. Some tests use both: text is parsed, then the value is written back to
 * compare key order or to show what was wrongly accepted. The refusals are a table of RejectCase
 * rows run through one parameterized test, which compares the whole message with its line and
 * column.
 */
#include "core/json.h"

#include <ostream>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

TEST(ParseJsonStrict, KeepsKeysInTheOrderRead)
{
    // Sorted keys would put `alpha` before `zeta` and `a` before `b`, so an equal dump proves that
    // the order read was kept.
    auto value = parse_json_strict(" {\"zeta\":1,\"alpha\":{\"b\":[true,null],\"a\":\"x\"}}\r\n");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(dump_compact(*value), R"({"zeta":1,"alpha":{"b":[true,null],"a":"x"}})");
}

TEST(ParseJsonStrict, SameKeyInDifferentObjectsIsFine)
{
    auto value = parse_json_strict(R"([{"id":1},{"id":2,"inner":{"id":3}}])");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ((*value)[1]["inner"]["id"], 3);
}

struct RejectCase {
    const char* name;
    std::string_view text;
    const char* error;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

// The reader accepts 512 levels of nesting. One array more, left open: the bound stops it
// before the end.
constexpr std::size_t max_depth = 512;
// Needs static storage, because its table row holds only a string_view of it. The bracket one past
// the bound stands at column 513.
const std::string nesting_past_bound(max_depth + 1, '[');
class ParseJsonStrictRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(ParseJsonStrictRejects, WithReaderMessageAndPosition)
{
    auto value = parse_json_strict(GetParam().text);
    ASSERT_FALSE(value) << "accepted: " << dump_compact(*value);
    EXPECT_EQ(value.error(), GetParam().error);
}

// For a repeated key the column is that of its closing quote: in the first row the second `paths`
// spans columns 13 to 19. The repeat is reported as soon as it is read, ahead of the missing end
// in the third row.
INSTANTIATE_TEST_SUITE_P(Texts, ParseJsonStrictRejects, testing::Values(
    RejectCase{"duplicate_key", R"({"paths":[],"paths":["/x"]})",
               "duplicate field `paths` at line 1 column 19"},
    RejectCase{"duplicate_key_nested_on_second_line", "{\"a\":{\"k\":1,\n \"k\":2}}",
               "duplicate field `k` at line 2 column 4"},
    RejectCase{"duplicate_before_a_syntax_error", R"({"a":1,"a":2,)",
               "duplicate field `a` at line 1 column 10"},
    RejectCase{"byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    RejectCase{"empty", "",
               "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
    RejectCase{"trailing_text", "{} x",
               "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input at line 1 column 4"},
    RejectCase{"invalid_utf8_in_string", "[\"\xFF\"]",
               "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xFF' at line 1 column 3"},
    RejectCase{"raw_control_character", "[\"a\tb\"]",
               "syntax error while parsing value - invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"a<U+0009>' at line 1 column 4"},
    RejectCase{"nesting_past_the_bound", nesting_past_bound, "nesting deeper than 512 levels at line 1 column 513"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

TEST(ParseJsonStrict, AcceptsNestingUpToTheBound)
{
    const std::string deepest = std::string(max_depth, '[') + std::string(max_depth, ']');
    EXPECT_TRUE(parse_json_strict(deepest));
}

TEST(DumpCompact, WritesInvalidTextAsReplacementInsteadOfFailing)
{
    Json record = Json::object();
    // E9 opens a three-byte sequence, but no continuation byte follows, so each E9 becomes one
    // U+FFFD and the next letter stays.
    record["path"] = std::string("r\xE9sum\xE9");
    record["n"] = 1;
    EXPECT_EQ(dump_compact(record), "{\"path\":\"r\xEF\xBF\xBDsum\xEF\xBF\xBD\",\"n\":1}");
}

}  // namespace
}  // namespace brisklane::core
