/*
 * Checks both directions between UnixTime and RFC 3339 text. One table gives times and their exact
 * UTC text, another gives texts with the time they mean or nothing if they must be refused, and a
 * last test sends times through the writer and back through the parser. A UnixTime is whole
 * seconds plus nanoseconds that count forward, also before 1970.
 */
#include "core/time_text.h"

#include <ostream>

#include <gtest/gtest.h>

namespace brisklane::core {
namespace {

struct FormatCase {
    const char* name;
    UnixTime when;
    const char* text;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
class Rfc3339Format : public testing::TestWithParam<FormatCase> {};

TEST_P(Rfc3339Format, WritesUtcWithFewestExactFractionDigits)
{
    EXPECT_EQ(rfc3339_utc(GetParam().when), GetParam().text);
}

// The fraction has no digits, three, six or nine, whichever is the fewest that loses nothing:
// 10'000'000 ns is written as .010, and 1 ns needs all nine. Before the epoch the parts add up: -1
// s + 0.5 s is half a second before midnight.
INSTANTIATE_TEST_SUITE_P(Times, Rfc3339Format, testing::Values(
    FormatCase{"epoch",               {0, 0},                     "1970-01-01T00:00:00+00:00"},
    FormatCase{"whole_milliseconds",  {1'700'000'000, 123'000'000}, "2023-11-14T22:13:20.123+00:00"},
    FormatCase{"whole_microseconds",  {1'700'000'000, 123'456'000}, "2023-11-14T22:13:20.123456+00:00"},
    FormatCase{"one_nanosecond",      {1'700'000'000, 1},           "2023-11-14T22:13:20.000000001+00:00"},
    FormatCase{"ten_milliseconds",    {1'700'000'000, 10'000'000},  "2023-11-14T22:13:20.010+00:00"},
    FormatCase{"leap_day",            {951'782'400, 0},             "2000-02-29T00:00:00+00:00"},
    FormatCase{"before_epoch",        {-1, 500'000'000},            "1969-12-31T23:59:59.500+00:00"},
    FormatCase{"end_of_year_9999",    {253'402'300'799, 0},         "9999-12-31T23:59:59+00:00"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(Rfc3339, TimePointBeforeEpochKeepsFractionPositive)
{
    // One millisecond before the epoch must round down to second -1 plus 999 ms. Cutting towards
    // zero would give second 0 and a negative fraction.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1));
    EXPECT_EQ(to_unix_time(when), (UnixTime{-1, 999'000'000}));
    EXPECT_EQ(rfc3339_utc(when), "1969-12-31T23:59:59.999+00:00");
}

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<UnixTime> when;  // nothing: must be refused
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
class Rfc3339Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Rfc3339Parse, ReadsOrRefuses)
{
    const ParseCase& c = GetParam();
    auto got = parse_rfc3339(c.text);
    if (!c.when) {
        ASSERT_FALSE(got) << "accepted " << c.text;
        EXPECT_EQ(got.error(), std::string("Invalid RFC 3339 time: ") + c.text);
        // A refused text has no value, so the comparison below must not be reached.
        return;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, *c.when);
}

// An offset is subtracted to reach UTC: 00:13:20+02:00 is 22:13:20 on the day before, and
// 17:13:20-05:00 is the same moment. Second 60 is refused, though RFC 3339 allows it for leap
// seconds, and so is a blank in place of the `T`.
INSTANTIATE_TEST_SUITE_P(Texts, Rfc3339Parse, testing::Values(
    ParseCase{"our_own_form",        "2023-11-14T22:13:20.123456+00:00", UnixTime{1'700'000'000, 123'456'000}},
    ParseCase{"zulu_lower_case",     "2023-11-14t22:13:20z",             UnixTime{1'700'000'000, 0}},
    ParseCase{"one_fraction_digit",  "2023-11-14T22:13:20.5Z",           UnixTime{1'700'000'000, 500'000'000}},
    ParseCase{"positive_offset",     "2023-11-15T00:13:20+02:00",        UnixTime{1'700'000'000, 0}},
    ParseCase{"negative_offset",     "2023-11-14T17:13:20-05:00",        UnixTime{1'700'000'000, 0}},
    ParseCase{"before_epoch",        "1969-12-31T23:59:59.5Z",           UnixTime{-1, 500'000'000}},
    ParseCase{"leap_day",            "2024-02-29T00:00:00Z",             UnixTime{1'709'164'800, 0}},
    ParseCase{"no_leap_day",         "2023-02-29T00:00:00Z",             std::nullopt},
    ParseCase{"month_thirteen",      "2023-13-01T00:00:00Z",             std::nullopt},
    ParseCase{"leap_second",         "2016-12-31T23:59:60Z",             std::nullopt},
    ParseCase{"no_offset",           "2023-11-14T22:13:20",              std::nullopt},
    ParseCase{"empty_fraction",      "2023-11-14T22:13:20.Z",            std::nullopt},
    ParseCase{"ten_fraction_digits", "2023-11-14T22:13:20.1234567890Z",  std::nullopt},
    ParseCase{"offset_without_colon","2023-11-14T22:13:20+0000",         std::nullopt},
    ParseCase{"trailing_blank",      "2023-11-14T22:13:20Z ",            std::nullopt},
    ParseCase{"blank_separator",     "2023-11-14 22:13:20Z",             std::nullopt}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(Rfc3339, ParsesWhatItWrites)
{
    // -86'401 with 7 ns is 1969-12-30T23:59:59.000000007, which tests a day before the epoch
    // together with leading zeros in the fraction. The last value has the largest fraction a
    // second can hold.
    for (const UnixTime when : {UnixTime{0, 0}, UnixTime{-86'401, 7}, UnixTime{4'102'444'800, 999'999'999}}) {
        auto back = parse_rfc3339(rfc3339_utc(when));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, when) << rfc3339_utc(when);
    }
}

}  // namespace
}  // namespace brisklane::core
