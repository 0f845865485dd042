#include "maintenance/schedule_save.h"

#include <gtest/gtest.h>

#include <fstream>

#include "helper_root.h"

namespace brisklane::maintenance {
namespace {

namespace fs = std::filesystem;

// A schedule reduced to what decides the need. Empty `steps` means that the schedule names no
// steps of its own.
struct NeedCase {
    const char* name;
    bool enabled;
    const char* type;
    std::optional<ScheduleSteps> steps;
    bool needed;
};
void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.name; }
class HelperNeeded : public testing::TestWithParam<NeedCase> {};

TEST_P(HelperNeeded, OnlyUnattendedDnsOrMemoryStepsNeedIt)
{
    const NeedCase& c = GetParam();
    // The fields not taken from the case are the same throughout, so the answer can vary only with
    // the enabled flag, the type and the steps.
    EXPECT_EQ(schedule_needs_helper(CleanupSchedule{c.enabled, "daily", 2, 0, c.type, c.steps, true}), c.needed);
}

// For "both", absent steps count as needing the helper. If steps are given, the last two flags
// decide: {true, true, false, false} needs none, while {false, false, false, true} does because of
// memory alone. A disabled schedule needs none, whatever its type.
INSTANTIATE_TEST_SUITE_P(Schedules, HelperNeeded, testing::Values(
    NeedCase{"smart_care", true, "smart-care", std::nullopt, true},
    NeedCase{"junk", true, "junk", std::nullopt, false},
    NeedCase{"both_without_steps", true, "both", std::nullopt, true},
    NeedCase{"both_without_dns_or_memory", true, "both", ScheduleSteps{true, true, false, false}, false},
    NeedCase{"both_with_memory_only", true, "both", ScheduleSteps{false, false, false, true}, true},
    NeedCase{"disabled_smart_care", false, "smart-care", std::nullopt, false}),
    [](const testing::TestParamInfo<NeedCase>& info) { return info.param.name; });

class SaveWithHelper : public testing::Test, protected HelperRoot {
protected:
    SaveWithHelper() { tools.install("systemctl", {}); }

    std::expected<ScheduleSaveResult, std::string> save(const char* type)
    {
        // Both folders are the same temporary one, which is where the last test looks for the
        // saved schedule.
        const AgentEnvironment environment{data.path(), data.path(), fs::path("/opt/brisklane")};
        return save_schedule_with_helper(CleanupSchedule{true, "daily", 2, 0, type, std::nullopt, true}, environment,
            paths);
    }

    testing_support::TempDir data;
};

TEST_F(SaveWithHelper, AJunkScheduleLeavesTheHelperTheUserInstalled)
{
    install_helper();
    auto saved = save("junk");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(saved->helper_needed);
    // False although the helper is installed: for a schedule that doesn't need it, the result
    // claims no authorization.
    EXPECT_FALSE(saved->helper_authorized);
    EXPECT_EQ(prompts(), 0u) << "a prompt nobody asked for";
    EXPECT_TRUE(fs::exists(paths.helper_script));
}

TEST_F(SaveWithHelper, PromptsOnlyWhenTheHelperIsMissing)
{
    auto first = save("smart-care");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->helper_needed && first->helper_authorized);
    EXPECT_EQ(prompts(), 1u);

    // Supplies the files that the accepted prompt would have written. The prompt count runs on
    // over both saves, so a total still at 1 means the second save asked nothing.
    install_helper();
    auto again = save("smart-care");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->helper_authorized);
    EXPECT_EQ(prompts(), 1u) << "prompted again for a helper already in place";
}

TEST_F(SaveWithHelper, ACancelledPromptKeepsTheScheduleAndSaysSo)
{
    // Without the "execution error:" prefix used elsewhere, this shorter text must still be
    // recognised as a dismissal.
    tools.install("osascript", {.stderr_text = "User canceled. (-128)", .exit_code = 1});
    auto saved = save("both");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(core::Json(*saved).dump(), R"({"helper_needed":true,"helper_authorized":false})");
    EXPECT_TRUE(fs::exists(data.path() / "cleanup_schedule.json"));
}

}  // namespace
}  // namespace brisklane::maintenance
