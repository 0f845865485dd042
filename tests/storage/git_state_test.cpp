// The git state the file collector gives each file when asked to be git-aware.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage/file_collector.h"
#include "storage/gitignore.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text_file;

// Collects below root and keys each file's state by its path relative to root, so the expected
// tables hold no temporary folder names. The relative path is worked out from the text alone,
// without looking at the disk. Errors are thrown, since ASSERT_TRUE cannot be used in a function
// that returns a value.
std::map<std::string, GitState> states_below(const fs::path& root, bool git_aware = true)
{
    auto files = collect_files({.roots = {root}, .git_aware = git_aware});
    if (!files)
        throw std::runtime_error(files.error());
    std::map<std::string, GitState> out;
    for (const CollectedFile& f : *files)
        out[fs::path(f.path).lexically_relative(root).string()] = f.git_state;
    return out;
}

// Builds a repository whose rules sit at its root and in "src", the folder most tests start from.
// Below "src" lie two nested repositories, "vendor" without rules and "sub" with its own, a plain
// folder with a rule file, and a link to that folder.
class GitStateFixture : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(repo / ".git");
        // The order matters: the last matching rule decides, so "!keep.log" must follow "*.log" to
        // bring that file back.
        write_text_file(repo / ".gitignore", "*.log\nbuild/\n!keep.log\n");
        write_text_file(repo / "src/.gitignore", "gen/\n");
        for (const char* name : {"a.c", "a.log", "keep.log", "gen/x.c", "build/y.o", "lib/z.c", "vendor/a.log", "sub/n.txt", "sub/a.log"})
            write_text_file(repo / "src" / name, "x");
        write_text_file(repo / "src/lib/.gitignore", "*.c\n");  // below the walk's root: not read
        // A ".git" that is a file marks a repository root just as a folder does.
        write_text_file(repo / "src/vendor/.git", "gitdir: elsewhere\n");
        fs::create_directories(repo / "src/sub/.git");
        write_text_file(repo / "src/sub/.gitignore", "*.txt\n");
        fs::create_directory_symlink(repo / "src/lib", repo / "src/linked");
    }

    const testing_support::FakeHome home;
    const TempDir dir;
    // Members are built in the order they are declared, so this must stay below dir, whose path it
    // uses.
    const fs::path repo = dir.path() / "repo";
};

TEST_F(GitStateFixture, MarksEachFileByTheRulesInForceWhereItLies)
{
    const auto states = states_below(repo / "src");
    // The rules in force change at a nested repository: "sub/a.log" is free of the outer "*.log",
    // while "sub/n.txt" falls to the "*.txt" of "sub" itself. Rule files, and a ".git" that is a
    // file, are listed like other files.
    const std::map<std::string, GitState> expected{
        {".gitignore", GitState::NotIgnored},
        {"a.c", GitState::NotIgnored},
        {"a.log", GitState::Ignored},
        {"keep.log", GitState::NotIgnored},
        {"gen/x.c", GitState::Ignored},     // the start folder's own file counts
        {"build/y.o", GitState::Ignored},   // the repository root's file counts
        {"lib/.gitignore", GitState::NotIgnored},
        {"lib/z.c", GitState::NotIgnored},  // files below the start are not read
        {"vendor/.git", GitState::NotIgnored},
        {"vendor/a.log", GitState::NotIgnored},  // a nested repository without rules: the outer ones stop
        {"sub/.gitignore", GitState::NotIgnored},
        {"sub/n.txt", GitState::Ignored},
        {"sub/a.log", GitState::NotIgnored},
    };
    EXPECT_EQ(states, expected) << "the linked folder is neither followed nor listed";
}

TEST_F(GitStateFixture, AStartInsideAnIgnoredFolderIgnoresEverything)
{
    write_text_file(repo / "src/build/deep/z.o", "x");
    // The rule "build/" at the repository root matches a folder on the way to the start, so both
    // "y.o" from SetUp and the deeper "z.o" are ignored.
    for (const auto& [path, state] : states_below(repo / "src/build"))
        EXPECT_EQ(state, GitState::Ignored) << path;
}

TEST_F(GitStateFixture, OutsideARepositoryUntilOneIsMet)
{
    const fs::path outside = dir.path() / "plain";
    write_text_file(outside / "a.log", "x");
    fs::create_directories(outside / "inner/.git");
    // This rule file lies below the start and is read all the same, because the ".git" beside it
    // opens a repository there. Compare "lib/.gitignore" in the fixture, which has no such
    // neighbour and is not read.
    write_text_file(outside / "inner/.gitignore", "*.log\n");
    write_text_file(outside / "inner/b.log", "x");
    const auto states = states_below(outside);
    EXPECT_EQ(states.at("a.log"), GitState::NoRepository);
    EXPECT_EQ(states.at("inner/b.log"), GitState::Ignored);
}

TEST_F(GitStateFixture, WithoutGitAwarenessEveryFileHasNoRepository)
{
    for (const auto& [path, state] : states_below(repo / "src", false))
        EXPECT_EQ(state, GitState::NoRepository) << path;
}

// The walk carries each folder's verdict down instead of testing every path from the top; over
// random rules in two files above the start and a random tree, it must answer as the direct test.
TEST(GitState, TheWalkAnswersAsTheDirectTest)
{
    const testing_support::FakeHome home;
    // A fixed seed with plain remainders gives the same rules and trees on each run and with each
    // standard library; the library's distributions would not promise that.
    std::mt19937 random(99);
    const std::vector<std::string> atoms{"a", "b", "*", "?", "**", "[ab]", "[!a]", "/", "!"};
    const std::vector<std::string> names{"a", "b", "ab", "ba", "bb", "a.b"};
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    auto rules = [&] {
        std::string text;
        for (int n = 0; n < 4; ++n) {
            std::string line;
            for (std::size_t k = 1 + random() % 4; k > 0; --k)
                line += pick(atoms);
            text += line + "\n";
        }
        return text;
    };
    for (int round = 0; round < 40; ++round) {
        const TempDir dir;
        const fs::path repo = dir.path() / "repo";
        // Two levels below the root, so a rule in either file can match "mid" or "ab" itself and
        // decide for the whole walk before it begins.
        const fs::path start = repo / "mid" / "ab";
        fs::create_directories(repo / ".git");
        const std::string top = rules();
        const std::string mid = rules();
        write_text_file(repo / ".gitignore", top);
        write_text_file(repo / "mid/.gitignore", mid);
        for (int f = 0; f < 30; ++f) {
            // One to four components below the start. The names never produce a ".gitignore", so
            // the two files above the start hold all the rules there are.
            fs::path path = start;
            for (std::size_t k = 1 + random() % 4; k > 0; --k)
                path /= pick(names);
            std::error_code ec;
            fs::create_directories(path.parent_path(), ec);  // fails where a file stands in the way
            // The path may already be taken, for example "a" after "a/b" has made "a" a folder;
            // such a draw is skipped.
            if (!ec && !fs::exists(path, ec))
                write_text_file(path, "x");
        }
        const auto lookup = load_repo_gitignores(start);
        ASSERT_TRUE(lookup);
        auto files = collect_files({.roots = {start}, .git_aware = true});
        ASSERT_TRUE(files);
        for (const CollectedFile& f : *files) {
            // The direct test: asks the matcher about the full path, from the repository root
            // down. The flag is false because the collector returns files, not folders.
            const bool ignored = is_path_ignored(lookup->files, f.path, false);
            ASSERT_EQ(f.git_state, ignored ? GitState::Ignored : GitState::NotIgnored)
                << f.path << "\nrepository rules:\n" << top << "rules of mid:\n" << mid;
        }
    }
}

}  // namespace
}  // namespace brisklane::storage
