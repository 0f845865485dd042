/*
 * Checks how capture_agent_usage turns a JSON document into a printed summary line and a stored
 * usage file. Each table case seeds the target with "old", so a rewritten file can be told from an
 * untouched one. The call has three outcomes: an error, a success without a line, and a success
 * with one. Text that is not one whole JSON value gives an error, while valid JSON without a
 * usable window succeeds quietly.
 */
#include "app/capture_usage.h"

#include "support/fake_home.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace brisklane::app {
namespace {

using testing_support::read_text_file;
using testing_support::write_text_file;

struct CaptureCase {
    const char* name;
    const char* input;
    const char* line;  // nullptr: nothing printed and nothing written
    // Compared only when line is set, so the rows without a line leave it empty.
    const char* file;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }
class CaptureUsage : public testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureUsage, StoresTheUsableWindowsAndSumsThemUp)
{
    const CaptureCase& c = GetParam();
    testing_support::LinuxHome home;  // the usage folder follows the XDG data folder below it
    const auto target = claude_usage_path(home.path());
    std::filesystem::create_directories(target.parent_path());
    write_text_file(target, "old");

    auto captured = capture_agent_usage(c.input, home.path());
    ASSERT_TRUE(captured) << captured.error();
    if (c.line == nullptr) {
        EXPECT_FALSE(*captured);
        EXPECT_EQ(read_text_file(target), "old") << "a document without usable windows touched the file";
        return;
    }
    ASSERT_TRUE(*captured);
    EXPECT_EQ(**captured, c.line);
    EXPECT_EQ(read_text_file(target), c.file);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits. Owner-only access must hold even though a file already
    // stood at the target.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The five-hour window comes out first although the input lists seven days first, with lengths in
// minutes: 5 * 60 = 300 and 7 * 24 * 60 = 10080. The file keeps 42.5 while the line rounds the tie
// to the even 42. A percentage of 100 passes and 100.5 does not; the largest reset is 2^64 - 1,
// and one more is refused.
INSTANTIATE_TEST_SUITE_P(Documents, CaptureUsage, testing::Values(
    CaptureCase{"both_windows",
        R"({"rate_limits":{"seven_day":{"used_percentage":13,"resets_at":9},"five_hour":{"used_percentage":42.0,"resets_at":1700000000}}})",
        "5h 42% \u00B7 7d 13%",
        R"([{"used_percent":42.0,"duration_minutes":300,"resets_at":1700000000},{"used_percent":13.0,"duration_minutes":10080,"resets_at":9}])"},
    CaptureCase{"only_seven_day_and_tie_to_even", R"({"rate_limits":{"seven_day":{"used_percentage":42.5,"resets_at":0}}})",
        "7d 42%", R"([{"used_percent":42.5,"duration_minutes":10080,"resets_at":0}])"},
    CaptureCase{"hundred_is_taken_largest_reset", R"({"rate_limits":{"five_hour":{"used_percentage":100,"resets_at":18446744073709551615}}})",
        "5h 100%", R"([{"used_percent":100.0,"duration_minutes":300,"resets_at":18446744073709551615}])"},
    CaptureCase{"empty_object", "{}", nullptr, ""},
    CaptureCase{"limits_not_an_object", R"({"rate_limits":[1]})", nullptr, ""},
    CaptureCase{"percent_above_hundred", R"({"rate_limits":{"five_hour":{"used_percentage":100.5,"resets_at":1}}})", nullptr, ""},
    CaptureCase{"percent_negative", R"({"rate_limits":{"five_hour":{"used_percentage":-1,"resets_at":1}}})", nullptr, ""},
    CaptureCase{"percent_as_text", R"({"rate_limits":{"five_hour":{"used_percentage":"42","resets_at":1}}})", nullptr, ""},
    CaptureCase{"reset_with_exponent", R"({"rate_limits":{"five_hour":{"used_percentage":1,"resets_at":1.7e9}}})", nullptr, ""},
    CaptureCase{"reset_negative", R"({"rate_limits":{"five_hour":{"used_percentage":1,"resets_at":-5}}})", nullptr, ""},
    CaptureCase{"reset_past_64_bits", R"({"rate_limits":{"five_hour":{"used_percentage":1,"resets_at":18446744073709551616}}})", nullptr, ""}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return info.param.name; });

TEST(CaptureUsageInput, TrailingTextAndBrokenJsonFailAndKeepTheOldFile)
{
    testing_support::LinuxHome home;  // the usage folder follows the XDG data folder below it
    const auto target = claude_usage_path(home.path());
    std::filesystem::create_directories(target.parent_path());
    write_text_file(target, "old");
    for (const char* input : {"{} x", "", "{\"rate_limits\":", "{} {}"}) {
        SCOPED_TRACE(input);
        auto captured = capture_agent_usage(input, home.path());
        ASSERT_FALSE(captured);
        EXPECT_NE(captured.error().find("line"), std::string::npos) << "the reason does not say where: " << captured.error();
    }
    EXPECT_TRUE(capture_agent_usage(" {}\r\n\t ", home.path())) << "blanks after the value were refused";
    EXPECT_EQ(read_text_file(target), "old");
}

TEST(CaptureUsageInput, WithoutHomeAUsableDocumentFails)
{
    // With no home there is no folder to store into, so even a usable document yields an error and
    // not a quiet success.
    EXPECT_FALSE(capture_agent_usage(R"({"rate_limits":{"five_hour":{"used_percentage":1,"resets_at":1}}})", std::nullopt));
}

}  // namespace
}  // namespace brisklane::app
