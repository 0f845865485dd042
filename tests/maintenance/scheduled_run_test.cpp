/*
 * Runs perform_scheduled_cleanup against in-memory services and checks the summary it returns, the
 * steps it calls and the notification it sends. A Recorder holds the answers the services give and
 * the calls they receive, and a stub text function makes the chosen keys and values visible in the
 * summary. The callbacks point back into their Recorder, so it has to outlive each run, and
 * answers changed on it before a run take effect in that run.
 */
#include "maintenance/scheduled_run.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brisklane::maintenance {
namespace {

// "key(name=value,...)": the lines say which text was chosen with which values.
std::string key_text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string text(key);
    // The closing text is the one key with a layout of its own: the total first, then the step
    // lines below it. The values "3.0 KB" and "sched.dns" give "done 3.0 KB", a line break and
    // "sched.dns"; at() throws if fewer than two values arrive.
    if (key == "sched.done")
        return "done " + values.at(0).second + "\n" + values.at(1).second;
    for (const auto& [name, value] : values)
        text += " " + name + "=" + value;
    return text;
}

junk::JunkCategory category(bool safe, std::vector<std::pair<const char*, bool>> items)
{
    junk::JunkCategory made;
    made.safe_default = safe;
    for (const auto& [path, item_safe] : items) {
        junk::JunkItem item;
        item.path = path;
        item.safe_default = item_safe;
        made.items.push_back(item);
    }
    return made;
}

struct Recorder {
    std::vector<std::vector<std::string>> cleaned;
    std::vector<std::string> ran;
    std::vector<std::pair<std::string, std::string>> notifications;
    safety::CleanOutcome clean{1024, std::nullopt};
    std::uint64_t trash_bytes = 3 * 1024;
    // Only /c/safe passes both flags: /c/picked-off fails on its own flag, the last item on that
    // of its category.
    std::vector<junk::JunkCategory> scan{category(true, {{"/c/safe", true}, {"/c/picked-off", false}}),
        category(false, {{"/c/safe-item-unsafe-group", true}})};

    ScheduledRunServices services()
    {
        ScheduledRunServices s;
        s.scan_junk = [this] { return std::expected<std::vector<junk::JunkCategory>, std::string>(scan); };
        // The comma records the paths first and then returns a copy of clean as it stands at the
        // time of the call.
        s.clean_paths = [this](const std::vector<std::string>& paths) { return cleaned.push_back(paths), clean; };
        s.empty_trash = [this] { return ran.push_back("trash"), std::expected<std::uint64_t, std::string>(trash_bytes); };
        s.flush_dns = [this] {
            ran.push_back("dns");
            return std::expected<MaintenanceResult, std::string>(MaintenanceResult{"flush-dns", false, "ok"});
        };
        // This answer is a result and not an unexpected error, yet its true flag makes the run
        // report it as sched.purgeFail; the DNS answer carries false and gives the plain
        // sched.dns.
        s.purge_memory = [this] {
            ran.push_back("purge");
            return std::expected<MaintenanceResult, std::string>(MaintenanceResult{"purge-memory", true, std::string(kNotAskedMessage)});
        };
        s.notify = [this](const std::string& body, const std::string& title) { notifications.emplace_back(body, title); };
        s.text = key_text;
        return s;
    }
};

CleanupSchedule schedule(const char* type, std::optional<ScheduleSteps> steps = std::nullopt, bool notify = false)
{
    return CleanupSchedule{true, "daily", 2, 0, type, steps, notify};
}

// caches says whether clean_paths is expected to be called; ran lists the other steps in the order
// they must run.
struct SelectionCase {
    const char* name;
    CleanupSchedule schedule;
    bool caches;
    std::vector<std::string> ran;
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
class ScheduledSteps : public testing::TestWithParam<SelectionCase> {};

TEST_P(ScheduledSteps, RunsWhatTheTypeSelects)
{
    Recorder recorder;
    const std::string summary = perform_scheduled_cleanup(GetParam().schedule, recorder.services());
    EXPECT_EQ(!recorder.cleaned.empty(), GetParam().caches);
    EXPECT_EQ(recorder.ran, GetParam().ran);
    if (!GetParam().caches && GetParam().ran.empty()) {
        EXPECT_EQ(summary, "sched.none");
    }
}

// All flags off is not the same as no flags given: type "both" runs nothing with kNone but all
// four steps with nullopt, and "smart-care" runs them all even with kNone.
const ScheduleSteps kNone{false, false, false, false};

INSTANTIATE_TEST_SUITE_P(Types, ScheduledSteps, testing::Values(
    SelectionCase{"smart_care_ignores_the_flags", schedule("smart-care", kNone), true, {"trash", "dns", "purge"}},
    SelectionCase{"junk_cleans_only", schedule("junk"), true, {}},
    SelectionCase{"both_without_steps_runs_all", schedule("both"), true, {"trash", "dns", "purge"}},
    SelectionCase{"both_with_no_flag_runs_nothing", schedule("both", kNone), false, {}},
    SelectionCase{"both_with_memory_only", schedule("both", ScheduleSteps{false, false, false, true}), false, {"purge"}},
    SelectionCase{"unknown_type_runs_nothing", schedule("weekly"), false, {}}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST(ScheduledRun, CleansOnlySafeItemsOfSafeCategoriesAndCountsEachByteOnce)
{
    Recorder recorder;
    const std::string summary = perform_scheduled_cleanup(schedule("smart-care"), recorder.services());
    ASSERT_EQ(recorder.cleaned.size(), 1u);
    EXPECT_EQ(recorder.cleaned[0], std::vector<std::string>{"/c/safe"}) << "an unsafe category's item would be cleaned unattended";
    // 1 KB moved to the Trash, then 3 KB freed by emptying it: 3 KB in all, not 4.
    EXPECT_EQ(summary,
        "done 3.0 KB\n"
        "sched.caches size=1.0 KB\n"
        "sched.trash size=2.0 KB\n"
        "sched.dns\n"
        "sched.purgeFail err=" + std::string(kNotAskedMessage));
}

TEST(ScheduledRun, AFailedCleanIsItsLineAndAddsNothing)
{
    Recorder recorder;
    // The failed clean claims 2048 bytes, and the total must still say 0 B.
    recorder.clean = {2048, "1 item could not be moved"};
    EXPECT_EQ(perform_scheduled_cleanup(schedule("junk"), recorder.services()),
        "done 0 B\nsched.cachesFail err=1 item could not be moved");
    // The recorder would still answer a clean with the error, so the plain 0 B line shows that
    // having no safe path is not reported as a failure.
    recorder.scan = {category(true, {{"/c/not-safe", false}})};
    EXPECT_EQ(perform_scheduled_cleanup(schedule("junk"), recorder.services()), "done 0 B\nsched.caches size=0 B");
}

TEST(ScheduledRun, ADeadTaskIsItsOwnLineAndTheRunGoesOn)
{
    Recorder recorder;
    auto services = recorder.services();
    // The return type is written out because a body that only throws would deduce void, which the
    // service's type does not accept.
    services.empty_trash = []() -> std::expected<std::uint64_t, std::string> { throw std::runtime_error("pool gone"); };
    const std::string summary = perform_scheduled_cleanup(schedule("both", ScheduleSteps{false, true, true, false}), services);
    EXPECT_EQ(summary, "done 0 B\nEmpty Trash task error: pool gone\nsched.dns");
}

TEST(ScheduledRun, NotifiesWithTheFirstLineOnlyWhenAsked)
{
    Recorder recorder;
    (void)perform_scheduled_cleanup(schedule("junk", std::nullopt, true), recorder.services());
    ASSERT_EQ(recorder.notifications.size(), 1u);
    // The summary has a second line for the caches, and the body stops before it.
    EXPECT_EQ(recorder.notifications[0], (std::pair<std::string, std::string>{"done 1.0 KB", "sched.title"}));
    recorder.notifications.clear();
    (void)perform_scheduled_cleanup(schedule("both", kNone, true), recorder.services());
    EXPECT_EQ(recorder.notifications[0].first, "sched.none");
    recorder.notifications.clear();
    (void)perform_scheduled_cleanup(schedule("junk", std::nullopt, false), recorder.services());
    EXPECT_TRUE(recorder.notifications.empty());
}

}  // namespace
}  // namespace brisklane::maintenance
