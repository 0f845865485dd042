/*
 * Tests how the text of softwareupdate is turned into a list of updates. Most cases feed canned
 * output to parse_macos_updates, and update_line_field is tested alone for the way it picks a
 * field from a line. The last test runs list_macos_updates against a fake tool, then without one.
 * The checked flag separates an empty list that was really looked up from a run that gave no
 * answer.
 */
#include "privacy/macos_updates.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_tools.h"

namespace brisklane::privacy {
namespace {

using testing_support::FakeTools;
using testing_support::FakeToolSpec;

struct UpdatesCase {
    const char* name;
    const char* output;  // shaped like `softwareupdate -l`, standard error joined in
    std::vector<std::string> rows;  // "title|version|recommended|restart"
    bool checked;
};
void PrintTo(const UpdatesCase& c, std::ostream* os) { *os << c.name; }
class MacosUpdatesParse : public ::testing::TestWithParam<UpdatesCase> {};

TEST_P(MacosUpdatesParse, ReadsTitleLines)
{
    const MacosUpdates parsed = parse_macos_updates(GetParam().output);
    // Each update becomes one line of text, so a single comparison covers the fields, the order
    // and the kept duplicates.
    std::vector<std::string> rows;
    for (const MacosUpdate& u : parsed.updates)
        rows.push_back(u.title + "|" + u.version + "|" + (u.recommended ? "yes" : "no") + "|" + (u.restart ? "restart" : "none"));
    EXPECT_EQ(rows, GetParam().rows);
    EXPECT_EQ(parsed.checked, GetParam().checked);
}

// Recommended is matched whole and in any case, so Yes counts and Yess does not. A missing
// version, as for C, reads as empty. The search for a field includes the title's own piece, so
// "Title: Version: 3" gives both the title "Version: 3" and the version 3. The checked flag is
// true with title lines or the no-new-software line, and false for an error or empty output.
INSTANTIATE_TEST_SUITE_P(Outputs, MacosUpdatesParse, ::testing::Values(
    UpdatesCase{"recommended_restart_with_trailing_comma",
                "Software Update Tool\n\nFinding available software\nSoftware Update found the following new or updated software:\n"
                "* Label: macOS Sonoma 14.4.1-23E224\n"
                "\tTitle: macOS Sonoma 14.4.1, Version: 14.4.1, Size: 1018013K, Recommended: YES, Action: restart,\n",
                {"macOS Sonoma 14.4.1|14.4.1|yes|restart"}, true},
    UpdatesCase{"recommended_in_any_case_but_exactly_yes",
                "\tTitle: A, Version: 1, Recommended: Yes,\n\tTitle: B, Version: 2, Recommended: Yess,\r\n\tTitle: C, Recommended: yes\n",
                {"A|1|yes|none", "B|2|no|none", "C||yes|none"}, true},
    UpdatesCase{"blank_title_skipped_duplicates_kept",
                "\tTitle:   , Version: 9\n\tTitle: Safari, Version: 17.4\n\tTitle: Safari, Version: 17.4\n",
                {"Safari|17.4|no|none", "Safari|17.4|no|none"}, true},
    UpdatesCase{"title_piece_counts_in_the_search", "Title: Version: 3\n", {"Version: 3|3|no|none"}, true},
    UpdatesCase{"nothing_new", "Software Update Tool\n\nFinding available software\nNo new software available.\n", {}, true},
    UpdatesCase{"tool_error", "Software Update Tool\n\nCan't connect to the Apple Software Update server.\n", {}, false},
    UpdatesCase{"empty", "", {}, false}),
    [](const ::testing::TestParamInfo<UpdatesCase>& info) { return std::string(info.param.name); });

TEST(MacosUpdatesField, FirstMatchingPieceWithItsCommasRemoved)
{
    EXPECT_EQ(update_line_field(" X, Action: restart,,", "Action:"), "restart");
    // The first matching piece wins even when it is empty; the later one is not used as a
    // fallback.
    EXPECT_EQ(update_line_field(" X, Action:, Action: later", "Action:"), "");
    // The key is matched with its case, unlike the value of Recommended, and no match gives null
    // rather than an empty string.
    EXPECT_EQ(update_line_field(" X, action: restart", "Action:"), std::nullopt);
}

TEST(MacosUpdatesTool, ReadsStandardErrorTooAndReportsAnAbsentTool)
{
    FakeTools fakes;
    // The deciding sentence is on standard error only, so checked can be true only if that stream
    // is read as well.
    fakes.install("softwareupdate", FakeToolSpec{.stdout_text = "Software Update Tool\n\n", .stderr_text = "No new software available.\n"});
    const MacosUpdates none = list_macos_updates();
    EXPECT_TRUE(none.checked);
    EXPECT_EQ(fakes.calls("softwareupdate").at(0).argv, std::vector<std::string>{"-l"});
    EXPECT_EQ(core::Json(none).dump(), R"({"updates":[],"checked":true})");

    fakes.remove("softwareupdate");
    // An absent tool is not an error to the caller; it shows only as checked being false.
    EXPECT_FALSE(list_macos_updates().checked);
}

}  // namespace
}  // namespace brisklane::privacy
