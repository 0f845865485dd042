// A clean killed at random moments loses nothing: every file is at its path or in the Trash
// under a name its session's journal gives, and restore brings every one back intact.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/cleanup_session.h"
#include "core/file_read.h"
#include "core/history.h"
#include "core/restore.h"
#include "support/fake_home.h"

extern char** environ;

namespace brisklane::core {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

// 2,000 files in 50 folders: the clean moves the folders, so a kill can fall anywhere among
// 50 moves while each round stays short (every item costs the path guard's checks).
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 40;
constexpr int kKills = 20;

std::string content_of(int i) { return "file " + std::to_string(i) + "\n" + std::string(static_cast<std::size_t>(i % 97), 'x'); }

std::string file_name(int f) { return "f" + std::to_string(f) + ".dat"; }

// Every file of the folder at `folder` holds its own bytes; `d` is the folder's number.
void expect_files_intact(const fs::path& folder, int d)
{
    for (int f = 0; f < kFilesPerFolder; ++f) {
        auto bytes = read_file(folder / file_name(f));
        ASSERT_TRUE(bytes) << folder / file_name(f) << " is missing";
        ASSERT_EQ(*bytes, content_of(d * kFilesPerFolder + f)) << folder / file_name(f);
    }
}


fs::path child_program()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "brisklane_crash_child";
}

pid_t spawn_child(const fs::path& folder)
{
    const std::string program = child_program().string();
    const std::string arg = folder.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// The one session of the history folder, if the child got as far as writing it.
std::optional<CleanupSession> only_session(const fs::path& history)
{
    std::optional<CleanupSession> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(history, ec)) {
        if (!is_manifest_name(entry.path().filename()))
            continue;
        auto text = read_file(entry.path());
        EXPECT_TRUE(text) << entry.path();
        auto session = read_session_manifest(text.value_or(""));
        EXPECT_TRUE(session) << "the manifest must always be complete: " << session.error();
        EXPECT_FALSE(found) << "one clean, one session";
        if (session)
            found = *session;
    }
    return found;
}

std::size_t journal_lines(const fs::path& history)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(history, ec)) {
        if (entry.path().extension() == ".moves") {
            auto text = read_file(entry.path());
            return text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
        }
    }
    return 0;
}

// Waits for the chosen moment (a number of journal lines, then a few microseconds, or a plain
// delay from the start) unless the child ends first, then kills it.
void kill_at_random_moment(pid_t child, const fs::path& history, std::mt19937& random, bool by_lines)
{
    const auto lines = std::uniform_int_distribution<std::size_t>(1, 2 * kFolders)(random);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, by_lines ? 3000 : 100000)(random));
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return;  // finished before the moment came: a complete clean is a moment too
        const bool reached = by_lines ? journal_lines(history) >= lines : std::chrono::steady_clock::now() - start >= delay;
        if (reached)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (by_lines)
        std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
}

TEST(CleanCrash, KilledCleansLoseNothingAndRestoreBringsEverythingBack)
{
    FakeHome home;
    const fs::path work = home.path() / "work";
    fs::create_directories(work);
    std::vector<fs::path> folders;
    for (int d = 0; d < kFolders; ++d) {
        folders.push_back(work / ("d" + std::to_string(d)));
        for (int f = 0; f < kFilesPerFolder; ++f)
            testing_support::write_text_file(folders.back() / file_name(f), content_of(d * kFilesPerFolder + f));
    }
    auto history = history_dir();
    ASSERT_TRUE(history) << history.error();
    std::mt19937 random(std::random_device{}());

    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t child = spawn_child(work);
        ASSERT_GT(child, 0);
        kill_at_random_moment(child, *history, random, round % 2 == 0);

        const auto session = only_session(*history);
        std::map<std::string, std::string> named;
        if (session) {
            auto manifest = session_file_path(session->session_id);
            ASSERT_TRUE(manifest);
            named = read_moves_journal(moves_journal_path(*manifest));
            for (const DeletedFile& f : session->deleted_files)
                if (session->status == "completed" && f.trashed_name)
                    named[f.original_path] = *f.trashed_name;
        }
        int moved = 0;
        for (int d = 0; d < kFolders; ++d) {
            if (fs::exists(folders[d])) {
                expect_files_intact(folders[d], d);
                continue;
            }
            ++moved;
            const auto name = named.find(folders[d].string());
            ASSERT_NE(name, named.end()) << folders[d] << " left its place without a record";
            expect_files_intact(home.trash() / name->second, d);
        }
        if (!session) {
            EXPECT_EQ(moved, 0) << "items moved before their session was on disk";
            continue;
        }

        auto restored = restore_session(session->session_id);
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(*restored, static_cast<std::uint64_t>(moved));
        for (int d = 0; d < kFolders; ++d)
            expect_files_intact(folders[d], d);
        EXPECT_TRUE(fs::is_empty(home.trash()));
        ASSERT_TRUE(delete_history_entry(session->session_id));
    }
}

}  // namespace
}  // namespace brisklane::core
