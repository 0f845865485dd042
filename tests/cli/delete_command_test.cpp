/*
 * Runs the delete command in-process against a fake home and checks three things together: the
 * printed text, what is left on disk, and what the cleanup history recorded. The history matters
 * because a restore relies on the recorded paths. Each test creates the home first, then its files
 * and any protected folder, and runs the command last. An exit status of 1 means that at least one
 * path could not be moved, even when others were.
 */
#include "cli/delete_command.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_harness.h"
#include "core/text.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::FakeHome;
using testing_support::ScopedCurrentFolder;

// Collects the original paths from the sessions of one cleanup type, in the order the history
// lists them. Tests compare the result directly, so that order counts.
std::vector<std::string> recorded_paths(std::string_view cleanup_type)
{
    std::vector<std::string> paths;
    auto sessions = safety::list_cleanup_history();
    // A history that cannot be read gives an empty list, so a test that expects paths fails in its
    // own comparison.
    if (!sessions)
        return paths;
    for (const auto& session : *sessions)
        if (session.cleanup_type == cleanup_type)
            for (const auto& file : session.deleted_files)
                paths.push_back(file.original_path);
    return paths;
}

TEST(DeleteCommand, MovesThePathsToTheTrashUnderACliSession)
{
    FakeHome home;
    const auto a = home.write_sized("Downloads/a.zip", 4096);
    const auto b = home.write_sized("Downloads/b.zip", 4096);
    CapturedRun run;
    EXPECT_EQ(run_delete(run.context, Delete{{a.string(), b.string()}}), 0) << run.err.str();
    // Compared as a whole, so an extra or reordered line fails as well.
    EXPECT_EQ(run.out.str(), "Moving to Trash: 2 item(s)\n  trash " + a.string() + "\n  trash " + b.string()
                                 + "\n  Done — items moved to Trash (recoverable).\n");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(home.trash() / "a.zip"));
    EXPECT_EQ(recorded_paths("cli_delete").size(), 2u);
}

TEST(DeleteCommand, RefusesAProtectedFolderAndFails)
{
    FakeHome home;
    const auto kept = home.write_sized("Documents/Taxes/2025.pdf", 4096);
    // The folder is protected, not the file, so the refusal must reach what lies inside it. It has
    // to be saved before the command runs.
    ASSERT_TRUE(safety::save_protected_paths({(home.path() / "Documents/Taxes").string()}));
    CapturedRun run;
    EXPECT_EQ(run_delete(run.context, Delete{{kept.string()}}), 1);
    // The paths are listed before the move is tried, so a refused one still appears here, but the
    // closing "Done" line does not.
    EXPECT_EQ(run.out.str(), "Moving to Trash: 1 item(s)\n  trash " + kept.string() + "\n");
    EXPECT_TRUE(run.err.str().starts_with("  Some items could not be moved: ")) << run.err.str();
    // 0x1E is a control character that can mark coded parts inside an error text; the user must
    // see those parts as readable words.
    EXPECT_EQ(run.err.str().find('\x1e'), std::string::npos) << "coded segment printed raw";
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(recorded_paths("cli_delete").empty());
}

// A mistyped name must not be reported as done; the other paths are still moved.
TEST(DeleteCommand, ReportsAMissingPathAsAFailure)
{
    FakeHome home;
    const auto present = home.write_sized("Downloads/present.zip", 4096);
    const auto missing = home.path() / "Downloads/missing.zip";
    CapturedRun run;
    // The missing path comes first, so the other one moves only if the command carries on after a
    // failure.
    EXPECT_EQ(run_delete(run.context, Delete{{missing.string(), present.string()}}), 1);
    EXPECT_EQ(run.err.str(), "  Some items could not be moved: Path does not exist: " + missing.string() + "\n");
    EXPECT_FALSE(fs::exists(present));
}

// The session must name where the item really was, or a restore would put it somewhere else.
TEST(DeleteCommand, RecordsRelativePathsAsAbsolute)
{
    FakeHome home;
    const auto file = home.write_sized("Projects/old/notes.txt", 4096);
    // Declared after the home, so the working folder is left again before the fake home is
    // destroyed.
    const ScopedCurrentFolder cwd(home.path() / "Projects");
    CapturedRun run;
    EXPECT_EQ(run_delete(run.context, Delete{{"./old/../old/notes.txt"}}), 0) << run.err.str();
    // Both searches must stop at the same position: the first listed line is the full path, not
    // the relative text that was typed.
    EXPECT_EQ(run.out.str().find("  trash " + file.string() + "\n"), run.out.str().find("  trash "));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(recorded_paths("cli_delete"), std::vector<std::string>{file.string()});
}

// "L/../target.txt" with L a link: the kernel steps up from L's target, so that is the file
// the user named; dropping "L/.." from the text would move the file beside L instead.
TEST(DeleteCommand, ResolvesDotDotAfterALinkAsTheKernelDoes)
{
    FakeHome home;
    // Both files have the same name and differ in their folder, so moving the wrong one shows up
    // in the two existence checks.
    const auto named = home.write_sized("real/target.txt", 10);
    const auto beside = home.write_sized("work/target.txt", 20);
    fs::create_directories(home.path() / "real" / "inner");
    // L lies in "work" but leads to "real/inner", whose parent is "real". So "L/../target.txt" is
    // real/target.txt, not work/target.txt.
    fs::create_directory_symlink(home.path() / "real" / "inner", home.path() / "work" / "L");
    const ScopedCurrentFolder cwd(home.path() / "work");
    CapturedRun run;
    EXPECT_EQ(run_delete(run.context, Delete{{"L/../target.txt"}}), 0) << run.err.str();
    EXPECT_FALSE(fs::exists(named));
    EXPECT_TRUE(fs::exists(beside)) << "moved the file beside the link";
    EXPECT_EQ(recorded_paths("cli_delete"), std::vector<std::string>{named.string()});
}

// The name holds an escape sequence that would clear a terminal. Its first byte must be printed as
// the four characters \x1B, while the file is still found and moved under its raw name.
TEST(DeleteCommand, EscapesControlCharactersInTheListedPaths)
{
    FakeHome home;
    const auto file = home.write_sized("Downloads/bad\x1b[2Jname", 4096);
    CapturedRun run;
    EXPECT_EQ(run_delete(run.context, Delete{{file.string()}}), 0) << run.err.str();
    EXPECT_NE(run.out.str().find("bad\\x1B[2Jname\n"), std::string::npos) << run.out.str();
    EXPECT_EQ(run.out.str().find('\x1b'), std::string::npos);
    EXPECT_FALSE(fs::exists(file));
}

// A name is bytes: names that are not UTF-8 move and are recorded as they are, and one item that
// cannot go is one part of the failure while the others still move.
TEST(DeleteCommand, MovesNamesThatAreNotUtf8AndReportsOnlyWhatItCannotMove)
{
    FakeHome home;
    const auto latin1 = home.write_sized("Downloads/caf\xE9.txt", 4096);
    const auto binary = home.write_sized("Downloads/bad\xFF\xFE", 4096);
    const auto kept = home.write_sized("Taxes/r\xE9sum\xE9.pdf", 4096);
    const auto missing = home.path() / "Downloads/gone\xFF";
    ASSERT_TRUE(safety::add_protected_path((home.path() / "Taxes").string()));
    CapturedRun run;
    // The protected and the missing path stand between and after the two that can go, so neither
    // failure may end the run early.
    EXPECT_EQ(run_delete(run.context, Delete{{latin1.string(), kept.string(), binary.string(), missing.string()}}), 1);
    EXPECT_NE(run.out.str().find("  trash " + home.path().string() + "/Downloads/caf\\xE9.txt\n"), std::string::npos)
        << run.out.str();
    EXPECT_TRUE(run.err.str().starts_with("  Some items could not be moved: ")) << run.err.str();
    EXPECT_NE(run.err.str().find("Path does not exist: " + home.path().string() + "/Downloads/gone\\xFF"), std::string::npos)
        << run.err.str();
    // Bytes such as FF are not valid UTF-8, so both streams together pass this check only if such
    // bytes were escaped before printing.
    EXPECT_TRUE(core::is_valid_utf8(run.out.str() + run.err.str()));
    EXPECT_FALSE(fs::exists(latin1));
    EXPECT_FALSE(fs::exists(binary));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(home.trash() / "caf\xE9.txt"));
    EXPECT_TRUE(fs::exists(home.trash() / "bad\xFF\xFE"));
    // The history keeps the raw bytes, not the escaped form, and lists just the two files that
    // moved, in the order they were given.
    EXPECT_EQ(recorded_paths("cli_delete"), (std::vector<std::string>{latin1.string(), binary.string()}));
}

}  // namespace
}  // namespace brisklane::cli
