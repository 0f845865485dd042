/*
 * Exercises listing, clearing and deleting of cleanup session manifests on real files in a fake
 * home folder. The tests write manifests through `stored`, or broken and orphaned files by hand,
 * and then read the outcome back through the history calls. The session id ties the pieces
 * together: it leads to the manifest's path, from which the journal's path is derived, and it is
 * what a running clean is marked active by. A FakeHome has to exist before the first write.
 */
#include "safety/history.h"

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "safety/clean_engine.h"
#include "core/file_read.h"
#include "core/time_text.h"
#include "support/fake_home.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

// Writes the manifest and returns the same session, so that a test can compare ids. A failed write
// is recorded by EXPECT and the test goes on.
CleanupSession stored(std::string status, std::int64_t when, std::optional<std::uint32_t> pid = std::nullopt)
{
    CleanupSession s = new_cleanup_session("junk", {});
    s.status = std::move(status);
    s.unix_timestamp = when;
    s.pid = pid;
    EXPECT_TRUE(write_session_manifest(s));
    return s;
}

TEST(ListCleanupHistory, NewestFirstWithInterruptedCleansNamed)
{
    FakeHome home;
    EXPECT_TRUE(list_cleanup_history().value().empty());
    const std::int64_t now = core::unix_seconds_now();
    // Stored oldest first, so the expected newest-first list is the reverse of the order of
    // writing.
    const CleanupSession done = stored("completed", now - 20);
    const CleanupSession running = stored("pending", now - 10, static_cast<std::uint32_t>(::getpid()));
    const CleanupSession interrupted = stored("pending", now, static_cast<std::uint32_t>(::getpid()));
    // Both pending sessions carry the pid of this live process, so the pid cannot tell them apart:
    // the marked one stays "pending", the unmarked one is listed as "interrupted".
    const std::string mark = mark_session_active(running.session_id);
    // A manifest that does not parse is passed over: four files give three entries.
    testing_support::write_text_file(history_dir().value() / "broken.json", "{");

    const auto listed = list_cleanup_history().value();
    // Taken back before the first ASSERT, which would leave the test on failure with the mark
    // still set.
    unmark_session_active(mark);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].session_id, interrupted.session_id);
    EXPECT_EQ(listed[0].status, "interrupted");
    EXPECT_EQ(listed[1].status, "pending");
    EXPECT_EQ(listed[2].session_id, done.session_id);
    EXPECT_NE(core::read_file(session_file_path(interrupted.session_id).value()).value().find("\"pending\""), std::string::npos)
        << "the file keeps its status";
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    EXPECT_EQ(history_json({done}).dump(), fmt::format("[{}]", core::Json(done).dump()));
}

TEST(ListCleanupHistory, FailsOnAManifestThatIsNotText)
{
    FakeHome home;
    // The byte 0xFF never occurs in UTF-8. Unlike the unparsable `broken.json` above, such a file
    // fails the whole list.
    testing_support::write_text_file(history_dir().value() / "00000000-0000-4000-8000-000000000001.json", "\xff");
    EXPECT_TRUE(list_cleanup_history().error().starts_with("Failed to read session file: "));
}

TEST(ClearAllHistory, RemovesManifestsAndTheirJournalsOnly)
{
    FakeHome home;
    EXPECT_EQ(clear_all_history().value(), 0u);
    const std::int64_t now = core::unix_seconds_now();
    const CleanupSession a = stored("completed", now);
    stored("pending", now);
    const fs::path journal = moves_journal_path(session_file_path(a.session_id).value());
    testing_support::write_text_file(journal, journal_line("/x", "x"));
    // A journal without a manifest beside it is left alone. The count of 2 below is of manifests:
    // the journal of `a` goes with its manifest but adds nothing.
    const fs::path left_over = history_dir().value() / "orphan.moves";
    testing_support::write_text_file(left_over, "");
    EXPECT_EQ(clear_all_history().value(), 2u);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(fs::exists(left_over));
    EXPECT_TRUE(list_cleanup_history().value().empty());
}

TEST(DeleteHistoryEntry, AcceptsEverySpellingAndNamesWhatFailed)
{
    FakeHome home;
    const CleanupSession s = stored("completed", core::unix_seconds_now());
    std::string upper = s.session_id;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(delete_history_entry("{" + upper + "}"));
    // The same session in its plain spelling is already gone, which shows that the braced
    // upper-case id reached the same file.
    EXPECT_TRUE(delete_history_entry(s.session_id).error().starts_with("Failed to delete session: "));
    EXPECT_EQ(delete_history_entry("x").error(), "Invalid session id: x");
}

}  // namespace
}  // namespace brisklane::safety
