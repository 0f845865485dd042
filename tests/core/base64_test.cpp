/*
 * Checks base64 encoding and strict decoding: each table row must encode to its text and decode
 * back, and other spellings are refused with one fixed message.
 */
#include "core/base64.h"

#include <ostream>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

struct Vector {
    const char* name;
    // A view carries its length, which the last row needs because its bytes end in a zero.
    std::string_view bytes;
    const char* text;
};
void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }
class Base64Vectors : public testing::TestWithParam<Vector> {};

TEST_P(Base64Vectors, EncodesAndDecodesBack)
{
    const Vector& v = GetParam();
    EXPECT_EQ(base64_encode(v.bytes), v.text);
    auto back = base64_decode(v.text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, v.bytes);
}

// The test vectors of RFC 4648 section 10, plus bytes that use the last two alphabet letters.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors, testing::Values(
    Vector{"empty",        "",                   ""},
    Vector{"one_byte",     "f",                  "Zg=="},
    Vector{"two_bytes",    "fo",                 "Zm8="},
    Vector{"three_bytes",  "foo",                "Zm9v"},
    Vector{"six_bytes",    "foobar",             "Zm9vYmFy"},
    Vector{"high_bytes",   {"\xFB\xFF\x00", 3},  "+/8A"}),
    [](const testing::TestParamInfo<Vector>& info) { return info.param.name; });

TEST(Base64, DecodeRejectsEverythingButTheOneSpelling)
{
    // The list covers missing or misplaced padding, white space and the URL alphabet's "-". "Zh=="
    // is subtler: it yields the byte "f" like "Zg==", but its four unused bits are 0001 instead of
    // zero.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm 9", "Zm9-", "Z===", "=Zm9", "Zh==", "Zm9=Zm9v"}) {
        auto got = base64_decode(bad);
        ASSERT_FALSE(got) << "accepted \"" << bad << '"';
        EXPECT_EQ(got.error(), "Invalid base64 text");
    }
}

}  // namespace
}  // namespace brisklane::core
