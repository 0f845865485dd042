/*
 * Checks the plain text rules behind an update row: how two version texts are ordered, how that
 * order becomes a status, how a major number is read, and how a finished row is written as JSON.
 * The ordering cases share one parameterised test, so a new rule needs just another row in its
 * table. Status builds on the same kind of order, which is why both groups use pairs such as 1.9
 * and 1.10.
 */
#include "apps/update_records.h"

#include <gtest/gtest.h>

namespace brisklane::apps {
namespace {

// The order is that of `a` seen from `b`: Greater means `a` is the later version.
struct VersionCase {
    const char* name;
    const char* a;
    const char* b;
    VersionOrder order;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
class CompareVersions : public testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersions, OrdersNumberByNumber)
{
    const VersionCase& c = GetParam();
    EXPECT_EQ(compare_versions(c.a, c.b), c.order);
}

// Pieces compare as numbers: in 1.10 against 1.9 the second piece is 10 against 9, although as
// text "1.10" sorts first. The name of a case becomes part of the test's name, so it must be
// unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, CompareVersions, testing::Values(
    VersionCase{"numbers_not_text", "1.10", "1.9", VersionOrder::Greater},
    VersionCase{"older", "1.9", "1.10", VersionOrder::Less},
    VersionCase{"missing_pieces_are_zero", "1.2", "1.2.0", VersionOrder::Equal},
    VersionCase{"leading_v_dropped", "v2.0", "2", VersionOrder::Equal},
    VersionCase{"every_leading_v_dropped", "Vv3", "3.0", VersionOrder::Equal},
    VersionCase{"suffix_after_dash_counts_zero", "1.2.3-beta", "1.2.3", VersionOrder::Equal},
    VersionCase{"build_in_parentheses_ignored", "2.0 (123)", "2.0", VersionOrder::Equal},
    VersionCase{"underscore_separates", "1_5", "1.4", VersionOrder::Greater},
    VersionCase{"blanks_trimmed", "  1.2\n", "1.2", VersionOrder::Equal},
    VersionCase{"overlong_piece_counts_zero", "1.99999999999999999999999", "1.0", VersionOrder::Equal},
    VersionCase{"no_digits_left", "beta", "1.0", VersionOrder::NotComparable},
    VersionCase{"no_digits_right", "1.0", "", VersionOrder::NotComparable}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// The installed version comes first and the one on offer second; swapping them would turn Outdated
// into Current. Versions that cannot be compared must not pass as up to date.
TEST(UpdateStatusRule, OlderIsOutdatedSameOrNewerIsCurrentElseUnknown)
{
    EXPECT_EQ(status_against("1.9", "1.10"), UpdateStatus::Outdated);
    EXPECT_EQ(status_against("1.2", "1.2.0"), UpdateStatus::Current);
    EXPECT_EQ(status_against("3.0", "2.9"), UpdateStatus::Current);
    EXPECT_EQ(status_against("nightly", "2.0"), UpdateStatus::Unknown);
}

// Stricter than the comparison above: a leading blank is refused, not trimmed, and a number too
// large gives nothing instead of a wrapped value.
TEST(MajorVersionNumber, ReadsTheNumberBeforeTheFirstDot)
{
    EXPECT_EQ(major_version_number("14.2.1"), 14u);
    EXPECT_EQ(major_version_number("+12"), 12u);
    EXPECT_EQ(major_version_number("10.15"), 10u);
    EXPECT_EQ(major_version_number(" 14.0"), std::nullopt);
    EXPECT_EQ(major_version_number("-1.0"), std::nullopt);
    EXPECT_EQ(major_version_number("99999999999.0"), std::nullopt);
    EXPECT_EQ(major_version_number(".1"), std::nullopt);
}

TEST(AppUpdateJson, KeepsTheKeyOrderAndLeavesOutAMissingIcon)
{
    AppUpdate row{.name = "Tool", .bundle_id = "com.vendor.tool", .path = "/Applications/Tool.app", .installed_version = "1.0"};
    EXPECT_EQ(core::dump_compact(core::Json(row)),
              R"({"name":"Tool","bundle_id":"com.vendor.tool","path":"/Applications/Tool.app","installed_version":"1.0",)"
              R"("latest_version":null,"source":"unknown","status":"unknown","target":""})");
    // The same row is filled in further, which shows that icon_png takes its place after path,
    // while latest_version was written as null before it was known.
    row.icon_png = "iVBOR";
    row.latest_version = "2.0";
    row.source = UpdateSource::Sparkle;
    row.status = UpdateStatus::Outdated;
    EXPECT_EQ(core::dump_compact(core::Json(row)),
              R"({"name":"Tool","bundle_id":"com.vendor.tool","path":"/Applications/Tool.app","icon_png":"iVBOR",)"
              R"("installed_version":"1.0","latest_version":"2.0","source":"sparkle","status":"outdated","target":""})");
}

}  // namespace
}  // namespace brisklane::apps
