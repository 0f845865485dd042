/*
 * Runs the protect subcommands in a fake home and checks both the printed text and the list saved
 * in protected_paths.json. Most tests go through the whole command line with jvq() and then read
 * the result back with stored() or file_text(). The recurring rule is that an entry is saved as an
 * absolute, normalized path, however it was typed. Messages may show a different spelling from the
 * one saved, so the two are checked separately.
 */
#include "cli/protect_command.h"

#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "cli_harness.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::FakeHome;
using testing_support::ScopedCurrentFolder;

std::vector<std::string> stored()
{
    // A failed load yields a marker entry instead of an empty list, so a test expecting no entries
    // cannot pass on a broken file.
    auto config = safety::load_protected_paths();
    return config ? config->paths : std::vector<std::string>{"<unreadable>"};
}

std::string file_text(const FakeHome& home)
{
    return testing_support::read_text_file(home.app_data() / "protected_paths.json");
}

std::uint8_t jvq(CapturedRun& run, std::vector<std::string> arguments)
{
    return cli_run(run.context, arguments);
}

// The current folder is Documents, so "Taxes" is saved as Documents/Taxes, and
// "~/Documents/../Receipts" collapses to Receipts in the home. The message for the second still
// contains the "..", because normalizing shows up in the saved entry and not in the printed one.
TEST(ProtectCommand, StoresRelativeAndTildePathsAsWholeAbsolutePaths)
{
    FakeHome home;
    const ScopedCurrentFolder in_documents(home.path() / "Documents");
    CapturedRun run;
    EXPECT_EQ(jvq(run, {"protect", "add", "Taxes"}), 0) << run.err.str();
    EXPECT_EQ(jvq(run, {"protect", "add", "~/Documents/../Receipts"}), 0);
    EXPECT_EQ(run.out.str(), "Protected: Taxes\nProtected: " + home.path().string() + "/Documents/../Receipts\n");
    const std::string taxes = (home.path() / "Documents/Taxes").string();
    const std::string receipts = (home.path() / "Receipts").string();
    EXPECT_EQ(stored(), (std::vector<std::string>{taxes, receipts})) << "a relative entry protects nothing";

    CapturedRun list;
    EXPECT_EQ(jvq(list, {"protect", "list"}), 0);
    EXPECT_EQ(list.out.str(), "  " + taxes + "\n  " + receipts + "\n");
}

TEST(ProtectCommand, AddingTwiceAndRemovingWhatIsNotThereChangeNothing)
{
    FakeHome home;
    CapturedRun run;
    EXPECT_EQ(jvq(run, {"protect"}), 0);
    EXPECT_EQ(run.out.str(), "No protected folders. Add one with `jvq protect add <dir>`.\n");
    ASSERT_EQ(jvq(run, {"protect", "add", "~/Documents"}), 0);
    const std::string once = file_text(home);
    // The trailing slash must not make a second entry; comparing the whole file text also catches
    // a reordering or a duplicate.
    ASSERT_EQ(jvq(run, {"protect", "add", "~/Documents/"}), 0);
    EXPECT_EQ(file_text(home), once);
    ASSERT_EQ(jvq(run, {"protect", "remove", "~/Music"}), 0);
    EXPECT_EQ(file_text(home), once);

    // Removal resolves a relative name as adding does, so "Documents" typed in the home matches
    // the absolute entry saved from "~/Documents".
    const ScopedCurrentFolder in_home(home.path());
    CapturedRun removal;
    EXPECT_EQ(jvq(removal, {"protect", "remove", "Documents"}), 0);
    EXPECT_EQ(removal.out.str(), "No longer protected: Documents\n");
    EXPECT_TRUE(stored().empty());
}

// A leading "~" is the home folder whatever follows it, "~Docs" included, and never a name in
// the folder the tool runs in: protecting the wrong folder leaves the one meant open to a clean.
TEST(ProtectCommand, ATildeAlwaysNamesTheHomeFolder)
{
    FakeHome home;
    // Standing in Downloads makes a wrong reading visible: it would save Downloads/~Docs instead
    // of Docs in the home.
    const ScopedCurrentFolder elsewhere(home.path() / "Downloads");
    CapturedRun run;
    EXPECT_EQ(jvq(run, {"protect", "add", "~Docs"}), 0) << run.err.str();
    EXPECT_EQ(jvq(run, {"protect", "add", "~Music/Live"}), 0) << run.err.str();
    EXPECT_EQ(run.out.str(), "Protected: ~Docs\nProtected: ~Music/Live\n");
    EXPECT_EQ(stored(), (std::vector<std::string>{(home.path() / "Docs").string(), (home.path() / "Music/Live").string()}));
    EXPECT_EQ(jvq(run, {"protect", "remove", "~Docs"}), 0) << run.err.str();
    EXPECT_EQ(stored(), std::vector<std::string>{(home.path() / "Music/Live").string()});
}

// With no home folder known there is nothing a "~" can stand for: the command fails and saves
// nothing rather than protect "~Docs" in the current folder.
TEST(ProtectCommand, ATildeWithoutAHomeFolderIsAnError)
{
    FakeHome home;
    testing_support::run_as_unprivileged(
        [] {
            const testing_support::ScopedHome no_home(std::nullopt);
            // The three arguments cover a tilde joined to a name, one followed by a slash, and a
            // bare one. A failed ASSERT leaves just this lambda, so the file check after it still
            // runs.
            for (const char* argument : {"~Docs", "~/Docs", "~"}) {
                const auto done = protect_command(Protect{ProtectAction::Add, argument});
                ASSERT_FALSE(done) << argument;
                EXPECT_EQ(done.error(), "Cannot expand ~: no home folder is known");
            }
        },
        testing_support::kUnlistedUid);
    EXPECT_FALSE(fs::exists(home.app_data() / "protected_paths.json"));
}

TEST(ProtectCommand, ListsAndNamesFoldersThatAreNotUtf8Escaped)
{
    FakeHome home;
    CapturedRun run;
    // A lone E9 byte is not valid UTF-8, and 1B starts a terminal sequence. The saved entry must
    // keep both bytes unchanged so that it still matches the folder on disk, while printed text
    // shows them as \xE9 and \x1B.
    const std::string folder = (home.path() / "caf\xE9\x1b[2J").string();
    EXPECT_EQ(jvq(run, {"protect", "add", folder}), 0) << run.err.str();
    EXPECT_EQ(stored(), std::vector<std::string>{folder});
    EXPECT_EQ(jvq(run, {"protect", "list"}), 0);
    const std::string shown = home.path().string() + "/caf\\xE9\\x1B[2J";
    EXPECT_EQ(run.out.str(), "Protected: " + shown + "\n  " + shown + "\n");
}

TEST(ProtectCommand, AnUnreadableListIsAnErrorWithStatusOne)
{
    FakeHome home;
    // The JSON breaks off inside the array, so the list must be reported as an error and not be
    // taken for an empty one.
    home.write_text(".local/share/brisklane/protected_paths.json", "{\"paths\": [");
    CapturedRun run;
    EXPECT_EQ(jvq(run, {"protect", "list"}), 1);
    EXPECT_TRUE(run.err.str().starts_with("Error: Could not parse protected paths: ")) << run.err.str();
    EXPECT_EQ(run.out.str(), "");
}

}  // namespace
}  // namespace brisklane::cli
