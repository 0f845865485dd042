// jvq in the home whose every area holds names that are not UTF-8 (tests/support/byte_names_home.h):
// its arguments are bytes, so each command names such a file exactly, prints it escaped beside
// the others, and what it moves History puts back byte for byte. The junk and developer-junk
// cleans of this home are in junk_places_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "cli/command_line.h"
#include "cli/junk_listing.h"
#include "cli/text_format.h"
#include "cli_harness.h"
#include "core/file_read.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "support/byte_names_home.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::ByteNamesHome;
using testing_support::tree_bytes;

// One run of jvq with `words` after the program name, as the shell hands them over: bytes.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};
Outcome jvq_outcome(const std::vector<std::string>& words)
{
    CapturedRun run;
    const auto command = parse_command_line(words);
    EXPECT_TRUE(command) << command.error();
    if (!command)
        return {};
    const int status = run_command(run.context, *command);
    return {status, run.out.str(), run.err.str()};
}

struct JvqCase {
    const char* name;
    std::vector<std::string> words;  // jvq reads a leading "~" as the fixture's home
    std::vector<const char*> printed;  // relative to the home, their bytes: each printed escaped
    std::vector<const char*> moved;    // relative to the home, their bytes
};
void PrintTo(const JvqCase& c, std::ostream* os) { *os << c.name; }
class JvqByteNames : public testing::TestWithParam<JvqCase> {};

TEST_P(JvqByteNames, PrintsEscapedAndMovesTheExactBytes)
{
    const JvqCase& c = GetParam();
    const ByteNamesHome fixture;
    const fs::path& home = fixture.home();
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const char* relative : c.moved)
        before[(home / relative).native()] = tree_bytes(home / relative);

    const Outcome ran = jvq_outcome(c.words);
    EXPECT_EQ(ran.status, 0) << ran.err;
    for (const char* relative : c.printed)
        EXPECT_NE(ran.out.find(shown_path(home / relative)), std::string::npos) << shown_path(home / relative) << " is not printed:\n"
                                                                                << ran.out;
    for (const auto& [bytes, tree] : before)
        EXPECT_FALSE(fs::exists(fs::symlink_status(bytes))) << shown_path(bytes) << " is still in place";
    if (before.empty())
        return;

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    std::vector<std::string> recorded;
    for (const auto& file : sessions->front().deleted_files)
        recorded.push_back(file.original_path);
    std::ranges::sort(recorded);
    std::vector<std::string> expected;
    for (const auto& [bytes, tree] : before)
        expected.push_back(bytes);
    EXPECT_EQ(recorded, expected);
    auto restored = safety::restore_session(sessions->front().session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, before.size());
    for (const auto& [bytes, tree] : before)
        EXPECT_EQ(tree_bytes(bytes), tree) << shown_path(bytes) << " did not come back as it was";
}

INSTANTIATE_TEST_SUITE_P(Commands, JvqByteNames, testing::Values(
    JvqCase{"duplicates_lists_the_pairs", {"duplicates", "--path", "~/Documents"},
            {"Documents/caf\xE9/report\xFF.pdf", "Documents/caf\xE9/report\xFE.pdf", "Documents/plain/a.bin"}, {}},
    JvqCase{"large_files_apply", {"large-files", "--path", "~/Movies", "--threshold", "5", "--apply"},
            {"Movies/caf\xE9/film\xFF.mkv", "Movies/holiday.mkv"}, {"Movies/caf\xE9/film\xFF.mkv", "Movies/holiday.mkv"}},
    JvqCase{"delete_a_picture_and_a_trace", {"delete", "~/Pictures/caf\xE9/sunset\xFE.bmp", "~/.mozilla/firefox/caf\xE9.default/cookies.sqlite"},
            {"Pictures/caf\xE9/sunset\xFE.bmp", ".mozilla/firefox/caf\xE9.default/cookies.sqlite"},
            {"Pictures/caf\xE9/sunset\xFE.bmp", ".mozilla/firefox/caf\xE9.default/cookies.sqlite"}},
    JvqCase{"delete_a_model_folder", {"delete", "~/.lmstudio/models/caf\xE9-7b"}, {".lmstudio/models/caf\xE9-7b"},
            {".lmstudio/models/caf\xE9-7b"}}),
    [](const testing::TestParamInfo<JvqCase>& info) { return info.param.name; });

TEST(JvqByteNamesScan, ListsAFolderThatIsNotUtf8WithTheOthers)
{
    const ByteNamesHome fixture;
    const Outcome ran = jvq_outcome({"scan", "--path", "~/Movies"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    for (const char* name : {"caf\xE9", "holiday.mkv"})
        EXPECT_NE(ran.out.find(terminal_safe(name)), std::string::npos) << terminal_safe(name) << " is not listed:\n" << ran.out;
}

// Protecting a folder by its bytes: the list prints it escaped and a delete inside it is refused
// until the same bytes are released.
TEST(JvqByteNamesProtect, AFolderIsProtectedAndReleasedByItsBytes)
{
    const ByteNamesHome fixture;
    const fs::path folder = fixture.home() / "Documents/gard\xE9";
    const fs::path ledger = folder / "ledger.txt";

    EXPECT_EQ(jvq_outcome({"protect", "add", "~/Documents/gard\xE9"}).out, "Protected: " + terminal_safe(folder.native()) + "\n");
    EXPECT_NE(jvq_outcome({"protect", "list"}).out.find(terminal_safe(folder.native())), std::string::npos);
    const Outcome refused = jvq_outcome({"delete", ledger.native()});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_EQ(core::read_file(ledger).value_or(""), "kept");

    EXPECT_EQ(jvq_outcome({"protect", "remove", "~/Documents/gard\xE9"}).status, 0);
    EXPECT_EQ(jvq_outcome({"delete", ledger.native()}).status, 0);
    EXPECT_FALSE(fs::exists(ledger));
}

}  // namespace
}  // namespace brisklane::cli
