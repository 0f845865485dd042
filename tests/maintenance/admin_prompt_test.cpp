#include "maintenance/admin_prompt.h"

#include <gtest/gtest.h>

#include "platform/tool_table_testing.h"
#include "support/fake_tools.h"

namespace brisklane::maintenance {
namespace {

struct EscapeCase {
    const char* name;
    const char* text;
    const char* escaped;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
class AppleScriptEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(AppleScriptEscape, EscapesEachCharacterOnce)
{
    // In the escaped_quote case the two characters `\"` become four: the backslash is doubled and
    // the quote gains one backslash of its own.
    EXPECT_EQ(escape_applescript(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(Texts, AppleScriptEscape, testing::Values(
    EscapeCase{"quote", R"(a"b)", R"(a\"b)"},
    EscapeCase{"backslash", R"(a\b)", R"(a\\b)"},
    // Done as two replaces, quotes first, the quote's new backslash would be doubled too.
    EscapeCase{"escaped_quote", R"(\")", R"(\\\")"},
    EscapeCase{"trailing_backslash", R"(end\)", R"(end\\)"},
    EscapeCase{"plain", "/usr/sbin/purge", "/usr/sbin/purge"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// One answer from osascript and what the caller should see. When `outcome` is empty, `error` must
// be set, as it is then compared with the returned error.
struct PromptCase {
    const char* name;
    testing_support::FakeToolSpec osascript;
    std::optional<Privileged> outcome;  // nothing: the error below
    const char* error;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
class AdminPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(AdminPrompt, TellsRanCancelledAndFailedApart)
{
    const PromptCase& c = GetParam();
    testing_support::FakeTools tools;
    tools.install("osascript", c.osascript);
    // The purge line takes its path from the tool table, so the override has to exist before the
    // line is built. It also fixes the path expected in the arguments below.
    platform::testing::ScopedToolOverride purge("purge", "/usr/sbin/purge");
    auto outcome = run_admin_shell(AdminLine::purge_memory());
    if (c.outcome) {
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, *c.outcome);
    } else {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
    }
    // Checked after failures as well as successes: a dismissed or failed prompt must not lead to a
    // second one.
    const auto calls = tools.calls("osascript");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-e", "do shell script \"/usr/sbin/purge\" with administrator privileges"}));
}

// The dismissed and line_failed cases both exit with 1, so the text on standard error has to tell
// them apart. line_failed also shows the surrounding blanks and newline trimmed from the message,
// and silent_failure shows the wording used when there is no text to quote.
INSTANTIATE_TEST_SUITE_P(Answers, AdminPrompt, testing::Values(
    PromptCase{"ran", {.stdout_text = "", .exit_code = 0}, Privileged::Ran, nullptr},
    PromptCase{"dismissed", {.stderr_text = "0:82: execution error: User canceled. (-128)\n", .exit_code = 1},
        Privileged::Cancelled, nullptr},
    PromptCase{"line_failed", {.stderr_text = "  refusing-to-install-helper:/usr/local-is-not-root-owned-and-private\n", .exit_code = 1},
        std::nullopt, "Command failed: refusing-to-install-helper:/usr/local-is-not-root-owned-and-private"},
    PromptCase{"silent_failure", {.exit_code = 3}, std::nullopt, "Command failed: unknown error"}),
    [](const testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

TEST(AdminPromptLaunch, AMissingOsascriptIsALaunchFailure)
{
    testing_support::FakeTools tools;
    tools.remove("osascript");
    platform::testing::ScopedToolOverride purge("purge", "/usr/sbin/purge");
    auto outcome = run_admin_shell(AdminLine::purge_memory());
    ASSERT_FALSE(outcome);
    // The prefix alone is compared, as the rest comes from the failed launch. It differs from the
    // "Command failed" prefix, so a tool that never started is not mistaken for a line that
    // failed.
    EXPECT_TRUE(outcome.error().starts_with("Failed to launch osascript: ")) << outcome.error();
}

}  // namespace
}  // namespace brisklane::maintenance
