/*
 * Drives run_smart_care with fake services and checks the step records, the progress events, the
 * JSON reply, the dry run and the gate that admits one run at a time. FakeServices holds the
 * answers a test sets and the calls it receives; run() passes its callbacks to the code under test
 * and gathers the events. The records in a result stand in a fixed order: caches, Trash, DNS,
 * memory. The last two share a single privileged call, so one answer decides both.
 */
#include "maintenance/smart_care.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>

namespace brisklane::maintenance {
namespace {

// Without targets the item's own path is what gets cleaned; with targets, those are.
junk::JunkItem item(const char* path, std::uint64_t size, bool safe, std::vector<std::filesystem::path> targets = {})
{
    junk::JunkItem made;
    made.path = path;
    made.size = size;
    made.safe_default = safe;
    made.targets = std::move(targets);
    return made;
}

junk::JunkCategory category(bool safe, std::vector<junk::JunkItem> items)
{
    junk::JunkCategory made;
    made.safe_default = safe;
    made.items = std::move(items);
    return made;
}

// Services that answer what a test sets and remember what they were asked.
struct FakeServices {
    // The defaults give an empty scan, an empty Trash and a privileged call that went through, so
    // a test sets only what it is about.
    std::expected<std::vector<junk::JunkCategory>, std::string> scan = std::vector<junk::JunkCategory>{};
    std::set<std::string> protected_paths;
    safety::CleanOutcome clean;
    // How many of the paths still exist after the clean; the default 0 means they all went.
    std::function<std::size_t(const std::vector<std::string>&)> remaining = [](const auto&) { return std::size_t{0}; };
    std::expected<std::uint64_t, std::string> trash = std::uint64_t{0};
    PrivilegedOutcome privileged = Privileged::Ran;
    bool can_flush_and_purge = true;

    std::vector<std::vector<std::string>> cleaned;
    int prompts = 0;
    std::ostringstream log;
    std::vector<SmartCareStep> events;

    SmartCareServices services()
    {
        SmartCareServices s;
        s.scan_junk = [this] { return scan; };
        s.is_protected = [this](const std::string& path) { return protected_paths.contains(path); };
        s.clean_paths = [this](const std::vector<std::string>& paths) { return cleaned.push_back(paths), clean; };
        s.count_existing = [this](const std::vector<std::string>& paths) { return remaining(paths); };
        s.empty_trash = [this] { return trash; };
        s.flush_and_purge = [this] { return ++prompts, privileged; };
        s.can_flush_and_purge = [this] { return can_flush_and_purge; };
        // Answers 300 bytes whatever it is asked, so a dry-run total shows whether it came from
        // this preview or from the sizes of the scan.
        s.preview_paths = [](const std::vector<std::string>& paths) {
            return std::expected<core::Json, std::string>(core::Json{{"paths", paths}, {"total_bytes", 300}, {"warnings", core::Json::array()}});
        };
        s.preview_trash = [] { return safety::DryRunPreview{{"/home/u/.Trash/old.txt"}, 4096, {"Permanently delete 1 items from Trash"}}; };
        s.log = &log;
        return s;
    }

    SmartCareResult run()
    {
        return run_smart_care(services(), [this](const SmartCareStep& step) { events.push_back(step); });
    }
};

TEST(SmartCare, SendsTwoEventsPerStepAndSumsTheFinalRecords)
{
    FakeServices fake;
    fake.scan = std::vector{category(true, {item("/c/a", 100, true), item("/c/b", 50, false)}),
        category(false, {item("/c/unsafe", 70, true)})};
    fake.clean = {100, std::nullopt};
    // The 400 bytes include the 100 that the clean moved to the Trash, so the steps count 100 +
    // 300 and the total stays 400.
    fake.trash = std::uint64_t{400};
    const SmartCareResult result = fake.run();

    ASSERT_EQ(fake.events.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // Events come in pairs, Running and then the final record: events 0 and 1 have index 1,
        // events 6 and 7 index 4.
        EXPECT_EQ(fake.events[i].index, i / 2 + 1);
        EXPECT_EQ(fake.events[i].total, 4u);
        EXPECT_EQ(fake.events[i].status == SmartCareStatus::Running, i % 2 == 0);
    }
    ASSERT_EQ(fake.cleaned.size(), 1u);
    EXPECT_EQ(fake.cleaned[0], std::vector<std::string>{"/c/a"}) << "only safe items of safe categories";
    EXPECT_EQ(result.steps[0].bytes_reclaimed, 100u);
    EXPECT_EQ(result.steps[1].bytes_reclaimed, 300u) << "the Trash step leaves out what the first step moved there";
    EXPECT_EQ(result.total_reclaimed, 400u);
    EXPECT_EQ(result.steps_done, 4u);
    EXPECT_EQ(fake.prompts, 1) << "one helper run serves the DNS and the memory step";
    EXPECT_NE(fake.log.str().find("[SmartCare] clear-caches: scan ok, 2 groups, 1 cleanable paths (0 protected, left alone), 100 bytes to reclaim\n"),
        std::string::npos) << fake.log.str();
}

struct CacheCase {
    const char* name;
    std::vector<junk::JunkCategory> scan;
    std::set<std::string> protected_paths;
    safety::CleanOutcome clean;
    std::size_t remaining;
    SmartCareStatus status;
    std::uint64_t bytes;
    std::optional<std::string> message;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CacheCase; without it the value is printed as raw bytes.
void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }
class ClearCaches : public testing::TestWithParam<CacheCase> {};

TEST_P(ClearCaches, DecidesFromWhatReallyWent)
{
    const CacheCase& c = GetParam();
    FakeServices fake;
    fake.scan = c.scan;
    fake.protected_paths = c.protected_paths;
    fake.clean = c.clean;
    fake.remaining = [&c](const auto&) { return c.remaining; };
    // The step is copied, because the result it is taken from is gone at the end of the statement.
    const SmartCareStep step = fake.run().steps[0];
    EXPECT_EQ(step.status, c.status);
    EXPECT_EQ(step.bytes_reclaimed, c.bytes);
    EXPECT_EQ(step.message, c.message);
}

// One item that stands for two targets. The rows below turn on them: with both protected nothing
// is left to clean and the step is done; with 1 of 2 remaining it is done with 600 bytes and the
// error as its message; with 2 of 2 remaining nothing went, so it is failed.
const std::vector<junk::JunkCategory> kTwoTargets{category(true, {item("/c/app", 900, true, {"/c/app/x", "/c/app/y"})})};

// g++ 12 warns that the rows' optional message may be read uninitialized where the row
// temporaries are destroyed: the known false positive of std::optional's destructor once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
INSTANTIATE_TEST_SUITE_P(Cleans, ClearCaches, testing::Values(
    CacheCase{"all_protected", kTwoTargets, {"/c/app/x", "/c/app/y"}, {}, 0, SmartCareStatus::Done, 0,
        "Caches already clear; 2 protected macOS item(s) left in place (safe to leave)."},
    CacheCase{"no_safe_items", {category(true, {item("/c/a", 5, false)})}, {}, {}, 0, SmartCareStatus::Done, 0, std::nullopt},
    CacheCase{"partial", kTwoTargets, {}, {600, "1 item could not be moved"}, 1, SmartCareStatus::Done, 600,
        "1 item could not be moved"},
    CacheCase{"nothing_went", kTwoTargets, {}, {0, "2 items could not be moved"}, 2, SmartCareStatus::Failed, 0,
        "2 items could not be moved"}),
    [](const testing::TestParamInfo<CacheCase>& info) { return info.param.name; });
#pragma GCC diagnostic pop

TEST(SmartCare, AnUnknownRemainingCountIsNothingRemoved)
{
    FakeServices fake;
    fake.scan = kTwoTargets;
    fake.clean = {0, "2 items could not be moved"};
    // With no count, the step cannot show that anything went, so it must end like the row where
    // both targets remain and not take the error for a success.
    fake.remaining = [](const auto&) -> std::size_t { throw std::runtime_error("count died"); };
    const SmartCareStep step = fake.run().steps[0];
    EXPECT_EQ(step.status, SmartCareStatus::Failed) << "a failed clean read as a success";
    EXPECT_EQ(step.bytes_reclaimed, 0u);
}

TEST(SmartCare, AFailedScanFailsOnlyItsStep)
{
    FakeServices fake;
    fake.scan = std::unexpected(std::string("HOME environment variable is not set"));
    // The Trash fails as well, with a text of its own, so each message shows which step it came
    // from. The three counters adding up to 4 show that the run still went through every step.
    fake.trash = std::unexpected(std::string("Trash is busy"));
    const SmartCareResult result = fake.run();
    EXPECT_EQ(result.steps[0].status, SmartCareStatus::Failed);
    EXPECT_EQ(result.steps[0].message, "HOME environment variable is not set");
    EXPECT_EQ(result.steps[1].message, "Trash is busy");
    EXPECT_EQ(result.steps_failed + result.steps_done + result.steps_skipped, 4u);
}

TEST(SmartCare, ACancelledPromptSkipsBothPrivilegedStepsAfterOnePrompt)
{
    FakeServices fake;
    // A cancelled prompt is not asked again for the memory step: both steps take the one answer
    // and count as skipped, while an error text makes both failed.
    fake.privileged = Privileged::Cancelled;
    const SmartCareResult result = fake.run();
    EXPECT_EQ(fake.prompts, 1);
    EXPECT_EQ(result.steps_skipped, 2u);
    EXPECT_EQ(result.steps[2].message, "Cancelled");
    EXPECT_EQ(result.steps[3].message, "Cancelled");

    FakeServices failing;
    failing.privileged = std::unexpected(std::string("Command failed under sudo: boom"));
    const SmartCareResult failed = failing.run();
    EXPECT_EQ(failing.prompts, 1);
    EXPECT_EQ(failed.steps_failed, 2u);
    EXPECT_EQ(failed.steps[3].message, "Command failed under sudo: boom");
}

// This system's own answer: Linux has none of the tools the helper's line runs.
TEST(SmartCare, ASystemWithoutTheToolsSkipsBothPrivilegedStepsSayingWhyWithoutAPrompt)
{
    FakeServices fake;
    fake.can_flush_and_purge = default_smart_care_services(HelperPaths{}).can_flush_and_purge();
    ASSERT_FALSE(fake.can_flush_and_purge) << "this test runs where macOS's tools are absent";
    const SmartCareResult result = fake.run();
    EXPECT_EQ(fake.prompts, 0);
    EXPECT_EQ(result.steps_skipped, 2u);
    EXPECT_EQ(result.steps[2].status, SmartCareStatus::Skipped);
    EXPECT_EQ(result.steps[2].message, "This system cannot flush the DNS cache.");
    EXPECT_EQ(result.steps[3].message, "This system cannot purge inactive memory.");
    auto preview = smart_care_dry_run(fake.services());
    ASSERT_TRUE(preview) << preview.error();
    // The warning follows can_flush_and_purge; with the tools present it announces the flush and
    // the purge instead.
    EXPECT_EQ(preview->at("warnings"),
        core::Json::parse(R"(["Smart Care will clear caches and empty trash; this system cannot flush DNS or purge memory"])"));
}

TEST(SmartCareReply, KeysComeOutInByteOrderAndEventsInDeclaredOrder)
{
    SmartCareResult result;
    result.steps.push_back(SmartCareStep{"flush-dns", "Flushing DNS cache", SmartCareStatus::Skipped, 3, 4, 0, "Cancelled"});
    result.steps_skipped = 1;
    // The reply sorts its keys by byte, putting bytes_reclaimed before index, while a step
    // converted on its own keeps the order of its fields. Comparing the dumped text is what makes
    // the order part of the check.
    EXPECT_EQ(smart_care_reply(result).dump(),
        R"({"steps":[{"bytes_reclaimed":0,"index":3,"label":"Flushing DNS cache","message":"Cancelled","status":"skipped",)"
        R"("step":"flush-dns","total":4}],"steps_done":0,"steps_failed":0,"steps_skipped":1,"total_reclaimed":0})");
    EXPECT_EQ(core::Json(result.steps[0]).dump(),
        R"({"step":"flush-dns","label":"Flushing DNS cache","status":"skipped","index":3,"total":4,"bytes_reclaimed":0,"message":"Cancelled"})");
}

TEST(SmartCareDryRun, MeasuresWhatTheRunWouldRemoveAndChangesNothing)
{
    FakeServices fake;
    fake.scan = std::vector{category(true, {item("/c/a", 100, true), item("/c/p", 10, true)})};
    fake.protected_paths = {"/c/p"};
    auto preview = smart_care_dry_run(fake.services());
    ASSERT_TRUE(preview) << preview.error();
    // 300 from the path preview plus 4096 from the Trash preview makes 4396; the scan's own sizes
    // do not enter. The protected /c/p is left out of the paths.
    EXPECT_EQ(preview->dump(),
        R"({"paths":["/c/a","/home/u/.Trash/old.txt"],"total_bytes":4396,"warnings":["Smart Care will clear caches, empty trash, flush DNS, and purge memory"]})");
    EXPECT_TRUE(fake.cleaned.empty());
    EXPECT_EQ(fake.prompts, 0);
    EXPECT_TRUE(fake.events.empty());
}

TEST(SmartCareGate, LetsOneRunThroughAtATime)
{
    SmartCareGate gate;
    // The returned pass holds the gate until it is reset or destroyed.
    auto first = gate.try_enter();
    ASSERT_TRUE(first);
    EXPECT_FALSE(gate.try_enter()) << "a second run started while one was running";
    first.reset();
    EXPECT_TRUE(gate.try_enter());
}

}  // namespace
}  // namespace brisklane::maintenance
