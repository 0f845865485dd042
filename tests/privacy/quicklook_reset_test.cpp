/*
 * Tests reset_quicklook_cache against a fake qlmanage whose shell script decides the output and
 * the way it ends. The reply or the failure text is compared word for word, and the arguments
 * passed to the tool are checked as well.
 */
#include "privacy/quicklook_reset.h"

#include <string>

#include <gtest/gtest.h>

#include "support/fake_tools.h"

namespace brisklane::privacy {
namespace {

using testing_support::FakeTools;

struct ResetCase {
    const char* name;
    const char* script;  // the fake qlmanage's body
    bool ok;
    const char* text;  // the reply, or the failure
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }
class QuickLookReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(QuickLookReset, RepliesWithWhatTheToolSaid)
{
    FakeTools fakes;
    fakes.install_script("qlmanage", GetParam().script);
    const auto reply = reset_quicklook_cache();
    // This must stop the test on a mismatch; the message prints whichever of reply and error is
    // present.
    ASSERT_EQ(reply.has_value(), GetParam().ok) << (reply ? *reply : reply.error());
    EXPECT_EQ(reply ? *reply : reply.error(), GetParam().text);
    EXPECT_EQ(fakes.calls("qlmanage").at(0).argv, (std::vector<std::string>{"-r", "cache"}));
}

// On success trimmed standard output comes first, then standard error, then a fixed sentence if
// both are empty. On failure only standard error is quoted, so "partial" does not appear, and a
// killed tool that wrote nothing leaves the message ending after the colon and space.
INSTANTIATE_TEST_SUITE_P(Outcomes, QuickLookReset, ::testing::Values(
    ResetCase{"confirmation_line", "echo '  qlmanage: resetting quicklookd'\necho 'note' >&2\n", true, "qlmanage: resetting quicklookd"},
    ResetCase{"only_standard_error", "echo ' reset done ' >&2\n", true, "reset done"},
    ResetCase{"silent_success", "exit 0\n", true, "Quick Look cache reset."},
    ResetCase{"exit_status", "echo partial\necho ' no daemon ' >&2\nexit 1\n", false, "qlmanage exited with status exit status: 1: no daemon"},
    ResetCase{"killed_by_signal", "kill -KILL $$\n", false, "qlmanage exited with status signal: 9 (SIGKILL): "}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST(QuickLookResetTool, AbsentToolFailsToRun)
{
    FakeTools fakes;
    fakes.remove("qlmanage");
    EXPECT_EQ(reset_quicklook_cache().error(), "Failed to run qlmanage: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brisklane::privacy
