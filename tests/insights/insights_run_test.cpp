/*
 * Runs build_storage_insights on real files in a temporary home and checks its report, its
 * progress events and the groups it leaves for the last-copy guard. request_with supplies the junk
 * scanner, so a test decides what that step finds, returns or throws. The recorded groups are
 * state shared between runs: a good run replaces them, a cancelled or failed one must not, and
 * several tests therefore run twice or put a file back before asking the guard. The last tests
 * call the row builders and the progress emitter directly, with a fixed reference time or a clock
 * set by hand.
 */
#include "insights/insights.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "safety/duplicate_registry.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"
#include "support/unprivileged.h"

namespace brisklane::insights {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::ScopedHome;
using testing_support::set_mtime;
using testing_support::write_file_of_size;
using Clock = InsightsProgressEmitter::Clock;

// The events a run sends, kept for reading after it.
struct Recorded {
    // Guards `events` should the sink be called from more than one thread. The tests read the
    // events without it, which is sound only after the run has returned.
    std::mutex mutex;
    std::vector<InsightsProgress> events;
    InsightsProgressSink sink()
    {
        // The sink keeps a pointer to this object, so a Recorded must outlive the run it is given
        // to.
        return [this](const InsightsProgress& p) {
            const std::lock_guard lock(mutex);
            events.push_back(p);
        };
    }
};

std::vector<junk::JunkCategory> no_junk() { return {}; }

// Unless a test passes its own, the junk scanner succeeds and finds nothing, so the outcome rests
// on the duplicate and file phases alone.
InsightsRequest request_with(InsightsProgressSink emit, JunkScanner scan = [](const junk::JunkScanOptions&) {
    return std::expected<std::vector<junk::JunkCategory>, std::string>(no_junk());
})
{
    // The applications root names a folder that should not exist, which keeps the machine's own
    // applications out of the results. Without a `scan_id` no test can cancel the run; those that
    // need to set one afterwards.
    return InsightsRequest{.scan_id = std::nullopt, .emit = std::move(emit), .applications_root = "/nonexistent", .scan_junk = std::move(scan)};
}

// Two identical files: a pair the run must report. The first byte tells pairs apart.
void write_same(const fs::path& a, const fs::path& b, std::uint64_t size, char fill)
{
    // The content is one character repeated, so two pairs of equal size still differ from their
    // first byte and can never merge into one group.
    const std::string content(size, fill);
    testing_support::write_text_file(a, content);
    testing_support::write_text_file(b, content);
}

TEST(InsightsRun, SendsThePhasesInOrderAndRecordsTheGroupsItReports)
{
    FakeHome home;
    write_same(home.path() / "Documents/a.bin", home.path() / "Desktop/a copy.bin", 70000, 'a');
    // One byte below 64 KiB (65536), and expected to be left out: only the pair of 70000 bytes is
    // reported.
    write_same(home.path() / "Documents/small", home.path() / "Desktop/small", 65535, 's');
    write_same(home.path() / "Library/Mail/x", home.path() / "Library/Mail/y", 70000, 'l');  // Library is no root
    Recorded recorded;
    auto report = build_storage_insights(request_with(recorded.sink()));
    ASSERT_TRUE(report) << report.error();

    ASSERT_EQ(report->duplicate_groups.size(), 1U);
    EXPECT_EQ(report->duplicate_groups[0].size, 70000U);
    EXPECT_TRUE(report->duplicate_groups[0].verified);
    std::vector<std::string> phases;
    for (const auto& event : recorded.events) {
        // Five is the number of working phases; "done" follows them and is not counted.
        EXPECT_EQ(event.total, 5U);
        if (event.sub_total != 0) {
            EXPECT_EQ(event.phase, "duplicates");
            // One phase name recorded so far means the duplicates phase has been announced and no
            // later one has started.
            EXPECT_EQ(phases.size(), 1U) << "sub-progress only inside the duplicates phase";
            continue;
        }
        // Repeated events of one phase collapse into a single entry, so the list shows the order
        // of phases however many events each sends.
        if (phases.empty() || phases.back() != event.phase)
            phases.push_back(event.phase);
        if (event.phase == "large") {
            EXPECT_EQ(event.label, "Finding large files (\u2265 50 MB)\u2026");
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"duplicates", "junk", "large", "stale", "aggregating", "done"}));

    const std::vector<std::string> both = {(home.path() / "Documents/a.bin").string(), (home.path() / "Desktop/a copy.bin").string()};
    // A value is the guard's refusal: removing both paths would leave no copy of the content.
    EXPECT_TRUE(safety::would_remove_last_copy(both).has_value()) << "the last-copy guard knows the group";

    // A later run that finds no group removes the insights entry.
    fs::remove(home.path() / "Desktop/a copy.bin");
    ASSERT_TRUE(build_storage_insights(request_with({})));
    // The copy is put back so that both files exist again, just as when the guard refused. The
    // different answer can then come only from the recorded groups having been cleared.
    testing_support::write_text_file(home.path() / "Desktop/a copy.bin", std::string(70000, 'a'));
    EXPECT_FALSE(safety::would_remove_last_copy(both).has_value());
}

// Copies inside an application bundle or the Trash are never offered, as in the duplicate search:
// removing one would break the bundle, or free nothing.
TEST(InsightsRun, OffersNoCopyInsideABundleOrTheTrash)
{
    FakeHome home;
    // The one ordinary pair. Each pair has its own fill character, so any that was wrongly offered
    // would appear as a second group.
    write_same(home.path() / "Documents/a.bin", home.path() / "Desktop/a copy.bin", 70000, 'a');
    write_same(home.path() / "Applications/Tool.app/Contents/Resources/b.bin",
               home.path() / "Applications/Other.app/Contents/Resources/b.bin", 70000, 'b');
    write_same(home.path() / ".Trash/c.bin", home.path() / ".Trash/old/c.bin", 70000, 'c');
    auto report = build_storage_insights(request_with({}));
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->duplicate_groups.size(), 1U);
    // Either file of the ordinary pair may be the original, as both "a.bin" and "a copy.bin" begin
    // with 'a'.
    EXPECT_EQ(report->duplicate_groups[0].original.name.front(), 'a');
}

// A copy the comparison cannot read may be one more copy: the reply says how many there were,
// so an incomplete duplicate result never reads as complete. Run without root's rights, which
// ignore file modes.
TEST(InsightsRun, CountsTheFilesTheDuplicateComparisonCouldNotRead)
{
    FakeHome home;
    write_same(home.path() / "Documents/a.bin", home.path() / "Desktop/a copy.bin", 70000, 'a');
    // It has the size of the pair, so size alone cannot rule it out and the comparison has to open
    // it.
    testing_support::write_text_file(home.path() / "Documents/locked.bin", std::string(70000, 'a'));
    testing_support::give_to_unprivileged_user(home.path());
    // With no permission bits set, even the owner is refused when opening the file.
    fs::permissions(home.path() / "Documents/locked.bin", fs::perms::none);
    testing_support::run_as_unprivileged([] {
        auto report = build_storage_insights(request_with({}));
        // A failed ASSERT leaves just this lambda, not the test around it, so checks that depend
        // on the report belong in here.
        ASSERT_TRUE(report) << report.error();
        ASSERT_EQ(report->duplicate_groups.size(), 1U);
        EXPECT_EQ(report->duplicate_unread_files, 1U);
        EXPECT_EQ(storage_insights_json(*report)["duplicate_unread_files"], 1);
    });
}

// While the protected list cannot be read every path counts as protected: nothing is compared,
// so no unreadable copy is reported beside groups that could never be shown.
TEST(InsightsRun, ComparesNothingWhileTheProtectedListCannotBeRead)
{
    FakeHome home;
    write_same(home.path() / "Documents/a.bin", home.path() / "Desktop/a copy.bin", 70000, 'a');
    testing_support::write_text_file(home.path() / "Documents/locked.bin", std::string(70000, 'a'));
    // Text that is not JSON makes the list unreadable, which differs from a missing or an empty
    // list.
    testing_support::write_text_file(home.app_data() / "protected_paths.json", "{ not json");
    testing_support::give_to_unprivileged_user(home.path());
    fs::permissions(home.path() / "Documents/locked.bin", fs::perms::none);
    testing_support::run_as_unprivileged([] {
        auto report = build_storage_insights(request_with({}));
        ASSERT_TRUE(report) << report.error();
        // The pair in Documents and Desktop would otherwise form a group, so an empty list shows
        // that protection was applied to it.
        EXPECT_TRUE(report->duplicate_groups.empty());
        EXPECT_EQ(report->duplicate_unread_files, 0U);
    });
}

TEST(InsightsRun, FailsAtOnceWithoutHome)
{
    ScopedHome unset(std::nullopt);
    Recorded recorded;
    bool junk_ran = false;
    auto report = build_storage_insights(request_with(recorded.sink(), [&junk_ran](const junk::JunkScanOptions&) {
        junk_ran = true;
        return std::expected<std::vector<junk::JunkCategory>, std::string>(no_junk());
    }));
    // The missing home must be noticed before any work: no phase was announced and the junk
    // scanner was never called.
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "HOME environment variable is not set");
    EXPECT_TRUE(recorded.events.empty());
    EXPECT_FALSE(junk_ran);
}

// A cancel arriving with each phase event ends the run at the next check, leaves the registry as
// the last good run recorded it, and unregisters the identifier.
class InsightsCancel : public testing::TestWithParam<const char*> {};

TEST_P(InsightsCancel, EndsWithScanCancelledAndKeepsThePreviousGroups)
{
    FakeHome home;
    write_same(home.path() / "Documents/a.bin", home.path() / "Desktop/b.bin", 70000, 'a');
    // A first, complete run records the pair; this is the entry that must outlast the cancelled
    // run.
    ASSERT_TRUE(build_storage_insights(request_with({})));
    fs::remove(home.path() / "Desktop/b.bin");  // the cancelled run would otherwise find no group

    const std::string id = std::string("insights-cancel-") + GetParam();
    InsightsRequest request = request_with([&id](const InsightsProgress& p) {
        // Reacts to the event that opens a phase, not to sub-progress within it, so each parameter
        // cancels at one known point.
        if (p.sub_total == 0 && p.phase == GetParam())
            (void)storage::cancel_scan(id);
    });
    // The sink above cancels by this same identifier, so the two must match. The sink holds a
    // reference to `id`, which therefore has to live until the run ends.
    request.scan_id = id;
    auto report = build_storage_insights(request);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "SCAN_CANCELLED");
    // Cancelling an identifier that is no longer registered returns false, so this doubles as a
    // test that the run cleaned up after itself.
    EXPECT_FALSE(storage::cancel_scan(id)) << "still registered";
    testing_support::write_text_file(home.path() / "Desktop/b.bin", std::string(70000, 'a'));
    const std::vector<std::string> both = {(home.path() / "Documents/a.bin").string(), (home.path() / "Desktop/b.bin").string()};
    // Had the cancelled run stored its own empty result, the guard would have no group left and
    // would let both files go.
    EXPECT_TRUE(safety::would_remove_last_copy(both).has_value());
}

// Covers the five working phases; "done" is left out, as it is sent after the last of them.
INSTANTIATE_TEST_SUITE_P(Phases, InsightsCancel, testing::Values("duplicates", "junk", "large", "stale", "aggregating"));

TEST(InsightsRun, ReportsAJunkTaskThatDiedOrFailed)
{
    FakeHome home;
    // The return type has to be written out: the body only throws, so it would otherwise be
    // deduced as void.
    auto died = build_storage_insights(request_with({}, [](const junk::JunkScanOptions&) -> std::expected<std::vector<junk::JunkCategory>, std::string> {
        throw std::runtime_error("boom");
    }));
    ASSERT_FALSE(died);
    // An exception is turned into an error with a prefix that names the task, while an error the
    // scanner returns, as below, is passed on word for word.
    EXPECT_EQ(died.error(), "Junk scan task failed: boom");
    auto failed = build_storage_insights(request_with({}, [](const junk::JunkScanOptions&) {
        return std::expected<std::vector<junk::JunkCategory>, std::string>(std::unexpected("App discovery failed: x"));
    }));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "App discovery failed: x");
}

TEST(InsightsRun, HandsTheJunkScanTheRunsFlagAndInstallerAge)
{
    FakeHome home;
    junk::JunkScanOptions seen;
    InsightsRequest request = request_with({}, [&seen](const junk::JunkScanOptions& options) {
        // Copies the options out of the scanner so that they can be checked once the run is over.
        seen = options;
        return std::expected<std::vector<junk::JunkCategory>, std::string>(no_junk());
    });
    request.scan_id = "insights-junk-options";
    ASSERT_TRUE(build_storage_insights(request));
    EXPECT_EQ(seen.installer_age_days, 30U);
    EXPECT_FALSE(seen.include_language_packs);
    // The pointer is checked first, and fatally, because the next line dereferences it.
    ASSERT_NE(seen.cancel, nullptr);
    EXPECT_FALSE(storage::is_cancelled(*seen.cancel));
}

struct RowCase {
    const char* name;
    std::uint64_t size;
    // Holds an age, not a time: the test subtracts it from the reference time to get the value a
    // scan would give.
    std::optional<std::uint64_t> modified;  // seconds before the reference time; none: unknown
    bool large;
    bool stale;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }
class InsightsRows : public testing::TestWithParam<RowCase> {};

TEST_P(InsightsRows, SortsAFileIntoLargeAndStale)
{
    constexpr std::int64_t reference = 2000000000;
    const RowCase& c = GetParam();
    // Nothing creates this path, so the rows have to go by the size given here. The capitals in
    // the extension are there to show that the rows give it in lower case.
    const storage::CollectedFile file{.path = "/h/Documents/archive.TAR",
                                      .size = c.size,
                                      .modified = c.modified ? std::optional<std::uint64_t>(reference - *c.modified) : std::nullopt};
    const auto large = large_file_rows({file}, reference);
    const auto stale = stale_file_rows({file}, reference);
    EXPECT_EQ(large.size(), c.large ? 1U : 0U);
    EXPECT_EQ(stale.size(), c.stale ? 1U : 0U);
    for (const auto& row : large)
        EXPECT_EQ(row.extension, "tar");
    for (const auto& row : stale)
        EXPECT_EQ(row.age_days, *c.modified / 86400);
}

// The limits are inclusive: 52428800 is 50 times 1024 times 1024, 1048576 is 1 MiB, and 7776000 is
// 90 times 86400. One byte or one second less falls outside.
INSTANTIATE_TEST_SUITE_P(Boundaries, InsightsRows, testing::Values(
    RowCase{"large_at_50_mib", 52428800, 0, true, false},
    RowCase{"one_byte_under_large", 52428799, 0, false, false},
    RowCase{"stale_at_1_mib_and_90_days", 1048576, 7776000, false, true},
    RowCase{"one_second_too_young", 1048576, 7775999, false, false},
    RowCase{"one_byte_too_small_to_be_stale", 1048575, 9000000, false, false},
    RowCase{"unknown_time_is_never_stale", 60000000, std::nullopt, true, false},
    RowCase{"large_and_stale", 60000000, 40000000, true, true}),
    [](const testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// The rows are sized as the Large Files view sizes its rows: a file under two names counts once,
// on its first name, and a fully sparse file by its blocks, so it is no large file.
TEST(InsightsRows, CountAHardLinkedFileOnceAndASparseFileByItsBlocks)
{
    const FakeHome home;
    constexpr std::int64_t reference = 2000000000;
    // 200 days old, well past the 90 that a stale row needs, so age plays no part in the results
    // below.
    constexpr std::uint64_t old = reference - 200 * 86400;
    const fs::path report = home.write_sized("Documents/report.pdf", 2 * testing_support::kMiB);
    const fs::path link = home.path() / "Documents/report-link.pdf";
    fs::create_hard_link(report, link);
    const fs::path disk = home.path() / "Movies/disk.img";
    // Its length of 60000000 is above the 52428800 of a large file, but a sparse file has hardly
    // any blocks on disk.
    write_file_of_size(disk, 60'000'000, testing_support::Fill::Sparse);

    const auto stale = stale_file_rows({{.path = report.string(), .size = 2 * testing_support::kMiB, .modified = old},
                                        {.path = link.string(), .size = 2 * testing_support::kMiB, .modified = old}},
                                       reference);
    ASSERT_EQ(stale.size(), 2U);
    EXPECT_EQ(stale[0].size, testing_support::allocated_bytes(report));
    // The second name keeps its row but with size 0, so adding up the rows counts the shared
    // blocks once.
    EXPECT_EQ(stale[1].size, 0U);
    EXPECT_TRUE(large_file_rows({{.path = disk.string(), .size = 60'000'000, .modified = old}}, reference).empty());
}

TEST(InsightsProgress, ThrottlesSubProgressButNeverPhases)
{
    const Clock::time_point start{};
    Clock::time_point now = start;
    std::vector<InsightsProgress> sent;
    // The emitter asks this lambda for the time, and it reads `now` by reference, so each change
    // to `now` below moves the emitter's clock without any waiting.
    InsightsProgressEmitter events([&sent](const InsightsProgress& p) { sent.push_back(p); }, start, [&now] { return now; });

    now = start + std::chrono::milliseconds(124);
    events.duplicates_progress(1, 10);  // dropped: too soon after the start
    // Sent at 124 ms, this also restarts the wait for sub-progress: the next report comes at 248
    // ms, again 124 ms after the last event, and is dropped.
    events.phase(kPhaseDuplicates);     // phases always go out
    now += std::chrono::milliseconds(124);
    events.duplicates_progress(2, 10);  // dropped: too soon after the phase event
    now += std::chrono::milliseconds(1);
    // Now 125 ms have passed since the phase event, which is just enough, so this one goes out at
    // 249 ms.
    events.duplicates_progress(3, 10);
    // Sent although no time has passed since the event before; an ordinary report at this moment
    // would be dropped.
    events.duplicates_progress(0, 0);   // a report with nothing to do is a phase-like event
    now += std::chrono::milliseconds(200);
    events.duplicates_progress(4, 10);

    std::vector<std::uint64_t> done;
    for (const auto& p : sent)
        done.push_back(p.sub_done);
    // The first 0 is the phase event and the second the empty report; 1 and 2 were dropped.
    EXPECT_EQ(done, (std::vector<std::uint64_t>{0, 3, 0, 4}));
    EXPECT_EQ(sent[1].elapsed_ms, 249U);
    // `completed` is still 0 because duplicates is the first phase and has not finished.
    EXPECT_EQ(core::Json(sent[1]).dump(),
              "{\"phase\":\"duplicates\",\"label\":\"Scanning files & finding duplicates\u2026\",\"completed\":0,"
              "\"total\":5,\"elapsed_ms\":249,\"sub_done\":3,\"sub_total\":10}");
}

}  // namespace
}  // namespace brisklane::insights
