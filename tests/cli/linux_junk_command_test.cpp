// `jvq junk` on a home laid out as a Linux desktop keeps it: every Linux row is listed with its
// size, --apply moves the selected ones, and restoring the session gives back the home byte for
// byte (the fixture is described in tests/support/junk_home.h).
#include <fmt/format.h>

#include "cli/junk_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/junk_listing.h"
#include "cli/text_format.h"
#include "cli_harness.h"
#include "safety/history.h"
#include "safety/restore.h"
#include "support/junk_home.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::LinuxJunkFixtureHome;

// The file's bytes, read in one go (the fixture holds a 50 MiB download).
std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every entry below `home` but our own records and the Trash folders the clean moves things to:
// its type, mode and, for a file, a hash of its bytes and its modification time; a link's target.
std::map<std::string, std::string> tree_of(const fs::path& home)
{
    const std::vector<fs::path> skipped{home / ".local/share/brisklane", home / ".Trash",
                                        home / ".local/share/Trash"};
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
        if (std::ranges::find(skipped, it->path()) != skipped.end()) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        EXPECT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
        std::string facts = std::to_string(st.st_mode);
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        if (S_ISREG(st.st_mode))
            facts += fmt::format(" {}.{} {}", st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                 std::hash<std::string>{}(file_bytes(it->path())));
        else if (S_ISLNK(st.st_mode))
            facts += " -> " + fs::read_symlink(it->path()).string();
        tree.emplace(it->path().lexically_relative(home).string(), std::move(facts));
    }
    return tree;
}

struct ListedRow {
    const char* category;
    const char* path;  // relative to the home folder
    std::uint64_t size;
    bool safe;
};

const std::vector<ListedRow> kLinuxRows{
    {"User Caches", ".cache/pipenv", 12288, true},
    {"User Caches", ".cache/node-gyp", 8192, true},
    {"User Caches", ".cache/fontconfig", 4096, true},
    {"Old Installers", "T\u00e9l\u00e9chargements/old.zip", 8192, true},
    {"Developer Tool Caches", ".cache/go-build", 20480, true},
    {"Developer Tool Caches", ".cache/pip", 16384, true},
    {"Developer Tool Caches", ".cache/yarn", 8192, true},
    {"Developer Tool Caches", "go/pkg/mod/cache", 4096, false},
    {"Chat App Caches", ".config/discord/Cache", 12288, true},
    {"App Caches", ".cache/acme-notes", 12288, true},
    {"Browser Caches", ".cache/google-chrome", 8192, true},
    {"Browser Caches", ".config/chromium/Default/GPUCache", 4096, true},
    {"Large Downloaded Files", "T\u00e9l\u00e9chargements/dataset.tar", 52428800, false},
};

class LinuxJunkCommand : public ::testing::Test {
protected:
    LinuxJunkFixtureHome fixture;
    CapturedRun run;

    void SetUp() override { run.context.applications_root = fixture.applications_root(); }
};

TEST_F(LinuxJunkCommand, ListsEveryLinuxRowWithItsSize)
{
    EXPECT_EQ(run_junk(run.context, Junk{false}), 0) << run.err.str();
    const std::string out = run.out.str();
    std::map<std::string, std::uint64_t> totals;
    for (const ListedRow& row : kLinuxRows) {
        totals[row.category] += row.size;
        const std::string line = std::string("    ") + (row.safe ? "\u2713" : "!") + " " +
                                 align_right(format_size(row.size), 10) + "  " + shown_path(fixture.home() / row.path) + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << " is missing from\n" << out;
    }
    for (const auto& [category, total] : totals)
        EXPECT_NE(out.find("\n  " + category + " (" + format_size(total) + ")\n"), std::string::npos) << category << "\n" << out;
    for (const char* never : {"keyrings", ".ssh", ".gnupg", ".mozilla", "huggingface", "user-dirs"})
        EXPECT_EQ(out.find(never), std::string::npos) << never << " was listed:\n" << out;
}

TEST_F(LinuxJunkCommand, ApplyThenRestoreGivesBackTheSameHome)
{
    const auto before = tree_of(fixture.home());

    EXPECT_EQ(run_junk(run.context, Junk{true}), 0) << run.err.str();
    EXPECT_EQ(run.err.str(), "");
    for (const ListedRow& row : kLinuxRows)
        EXPECT_EQ(fs::exists(fs::symlink_status(fixture.home() / row.path)), !row.safe) << row.path;
    EXPECT_FALSE(fs::exists(fixture.home() / ".config/acme-notes/GPUCache")) << "an app row's second target stayed";

    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    auto restored = safety::restore_session(sessions->front().session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(tree_of(fixture.home()), before);
}

}  // namespace
}  // namespace brisklane::cli
