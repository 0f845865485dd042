/*
 * Exercises the action log through its file: each test points HOME somewhere temporary, appends,
 * then reads actions.jsonl back line by line. Together the tests pin down the private modes, the
 * JSON shape of a line, the cap of 500 lines, and what happens to old content that is odd or
 * unreadable. The failure cases check that a call without a usable folder leaves other places
 * untouched.
 */
#include "core/action_log.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/file_read.h"
#include "core/json.h"
#include "core/time_text.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::core {
namespace {

using testing_support::FakeHome;
using testing_support::ScopedHome;

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits. If stat
    // fails, the zeroed struct makes the result 0.
    return st.st_mode & 07777;
}

std::vector<std::string> lines_of(const std::filesystem::path& file)
{
    auto text = read_file(file);
    EXPECT_TRUE(text) << text.error();
    std::vector<std::string> lines;
    const std::string whole = text.value_or("");
    std::string_view rest = whole;
    // A line feed ends each entry, so a file that stops without one points to a partly written
    // line.
    EXPECT_TRUE(rest.empty() || rest.ends_with('\n')) << "last line has no line feed";
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        // Without the npos case, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would never end.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return lines;
}

TEST(ActionLog, FirstCallCreatesThePrivateFolderAndOneLine)
{
    const FakeHome home;
    append_action_log("purge_memory", "Freed inactive memory");

    EXPECT_EQ(mode_of(home.app_data()), 0700);
    const auto file = home.app_data() / "actions.jsonl";
    EXPECT_EQ(mode_of(file), 0600);
    const auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 1u);

    auto entry = parse_json_strict(lines[0]);
    ASSERT_TRUE(entry) << entry.error();
    const std::string ts = (*entry)["ts"];
    // The time stamp is read back from the line itself, so the rest can be compared exactly,
    // including the key order and the lack of blanks.
    EXPECT_EQ(lines[0], R"({"action":"purge_memory","detail":"Freed inactive memory","ts":")" + ts + "\"}");
    EXPECT_TRUE(ts.ends_with("+00:00")) << ts;
    auto when = parse_rfc3339(ts);
    ASSERT_TRUE(when) << when.error();
    // Ten minutes of slack allows for a slow run but still catches a stamp in local time or in the
    // wrong unit.
    EXPECT_LE(std::abs(when->seconds - unix_seconds_now()), 600);
}

TEST(ActionLog, ExistingFolderIsMadePrivateOnEveryCall)
{
    const FakeHome home;
    std::filesystem::create_directories(home.app_data());
    // Unlike the private writers, which keep an existing folder's mode, the log tightens 0755 to
    // 0700.
    ASSERT_EQ(::chmod(home.app_data().c_str(), 0755), 0);
    append_action_log("quit_process", "Finder (pid 42)");
    EXPECT_EQ(mode_of(home.app_data()), 0700);
}

TEST(ActionLog, KeepsTheNewestLinesCopiedUnchanged)
{
    const FakeHome home;
    // Hand-written: a line that is no JSON, an empty line and CRLF endings among 500 lines.
    std::string old = "oldest line\r\n";
    for (int i = 1; i < 499; ++i)
        old += (i == 7 ? std::string() : "{\"n\":" + std::to_string(i) + "}") + (i % 2 == 0 ? "\r\n" : "\n");
    old += "not json at all\n";
    home.write_text(".local/share/brisklane/actions.jsonl", old);

    append_action_log("clear_purgeable", "done");

    const auto lines = lines_of(home.app_data() / "actions.jsonl");
    // The new entry would be number 501, so one old line is dropped and each remaining one moves
    // up: index k now holds the line numbered k + 1.
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines[0], "{\"n\":1}");  // the oldest went first
    EXPECT_EQ(lines[2], "{\"n\":3}");
    EXPECT_EQ(lines[1], "{\"n\":2}") << "the carriage return before the line feed must go";
    EXPECT_EQ(lines[6], "") << "an empty line between others is kept";
    EXPECT_EQ(lines[498], "not json at all");
    EXPECT_TRUE(lines[499].starts_with(R"({"action":"clear_purgeable","detail":"done","ts":")")) << lines[499];
}

TEST(ActionLog, LogThatIsNotUtf8IsReplacedByTheNewLine)
{
    const FakeHome home;
    // The bytes FF and FE cannot occur in UTF-8. The whole old text is given up, including its
    // well-formed first line.
    home.write_text(".local/share/brisklane/actions.jsonl", "{\"a\":1}\n\xFF\xFE\n");
    append_action_log("reindex_mail", "ok");
    const auto lines = lines_of(home.app_data() / "actions.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(R"({"action":"reindex_mail")")) << lines[0];
}

TEST(ActionLog, QuotesBackslashesAndLineFeedsStayInsideOneLine)
{
    const FakeHome home;
    // A raw line feed in the detail would split the entry in two, so it must be escaped in the
    // file and come back unchanged after parsing.
    const std::string detail = "say \"hi\"\\\nnext line\r";
    append_action_log("update_app", detail);
    const auto lines = lines_of(home.app_data() / "actions.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    auto entry = parse_json_strict(lines[0]);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ((*entry)["detail"], detail);
}

// An append that reads the old lines and writes them back would drop an entry if two calls
// overlapped, so calls within one process have to take turns.
TEST(ActionLog, OverlappingCallsLoseNoLine)
{
    const FakeHome home;
    std::vector<std::thread> callers;
    for (int i = 0; i < 16; ++i)
        callers.emplace_back([i] { append_action_log("compress_media", std::to_string(i)); });
    for (auto& c : callers)
        c.join();

    const auto lines = lines_of(home.app_data() / "actions.jsonl");
    ASSERT_EQ(lines.size(), 16u);
    std::set<std::string> details;
    for (const auto& line : lines)
        details.insert((*parse_json_strict(line))["detail"].get<std::string>());
    // Sixteen lines with sixteen different details mean that each caller's entry is there exactly
    // once.
    EXPECT_EQ(details.size(), 16u);
}

TEST(ActionLog, WithoutAUsableHomeNothingIsWritten)
{
    const testing_support::TempDir work;
    const auto previous = std::filesystem::current_path();
    // The working folder is an empty temporary one, so a relative path built from an empty HOME
    // would show up in it.
    std::filesystem::current_path(work.path());
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedHome home(value);
        append_action_log("purge_memory", "Freed inactive memory");
    }
    // Restored before the check and before the temporary folder is removed, so later tests do not
    // start in a deleted folder.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "an empty HOME must not log into the working folder";
}

TEST(ActionLog, FolderThatCannotBeMadeEndsTheCallQuietly)
{
    const testing_support::TempDir dir;
    // HOME names a regular file, so no folder can be created beneath it. The call must still
    // return normally and leave that file as it was.
    testing_support::write_text_file(dir.path() / "home", "a file, not a folder");
    const ScopedHome home((dir.path() / "home").string());
    append_action_log("purge_memory", "Freed inactive memory");
    EXPECT_EQ(read_file(dir.path() / "home"), "a file, not a folder");
}

}  // namespace
}  // namespace brisklane::core
