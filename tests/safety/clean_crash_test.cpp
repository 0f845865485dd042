// A clean of many separate files killed at moments spread over its whole run loses nothing:
// every file is at its path or in the Trash under a name its session gives, and restore brings
// every moved one back intact.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "safety/cleanup_session.h"
#include "core/file_read.h"
#include "safety/history.h"
#include "safety/clean_engine.h"
#include "safety/restore.h"
#include "platform/unique_fd.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"

extern char** environ;

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using testing_support::FakeHome;

// Each file is its own item, so every kill falls among hundreds of single moves; more files
// add run time under a sanitizer, not moments the kills could fall on.
constexpr int kFiles = 500;
constexpr int kKills = 20;
// A full clean writes an intent and a confirmation line per item. A kill moment runs from 0
// (the first change in the history folder: the pending session being written) to the last
// line; a moment past it lets the clean finish.
constexpr int kLines = 2 * kFiles;

std::string content_of(int i) { return "file " + std::to_string(i) + "\n" + std::string(static_cast<std::size_t>(i % 97), 'x'); }

fs::path file_path(const fs::path& work, int i) { return work / ("f" + std::to_string(i) + ".dat"); }

// A program that cleans every file of `work`: its command line.
using ChildCommand = std::vector<std::string> (*)(const fs::path& work);

std::vector<std::string> engine_child(const fs::path& work)
{
    return {(fs::read_symlink("/proc/self/exe").parent_path() / "brisklane_crash_child").string(), work.string()};
}

// The command-line tool, given every file by name as a user would.
std::vector<std::string> jvq_delete_child(const fs::path& work)
{
    std::vector<std::string> command{JVQ_EXECUTABLE, "delete"};
    for (int i = 0; i < kFiles; ++i)
        command.push_back(file_path(work, i).string());
    return command;
}

pid_t spawn_child(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // What the child prints is of no interest here; hundreds of listed paths would bury the report.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The lines of the session's move journal, read as they are appended: each wake-up reads
// only the bytes written since the last one.
struct JournalReader {
    fs::path history;
    UniqueFd fd;
    off_t offset = 0;
    int lines = 0;
};

void read_new_lines(JournalReader& reader)
{
    if (!reader.fd) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(reader.history, ec))
            if (entry.path().extension() == ".moves")
                reader.fd = UniqueFd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC));
        if (!reader.fd)
            return;
    }
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::pread(reader.fd.get(), buffer.data(), buffer.size(), reader.offset);
        if (n <= 0)
            return;
        reader.offset += n;
        reader.lines += static_cast<int>(std::count(buffer.begin(), buffer.begin() + n, '\n'));
    }
}

void drain(int inotify_fd)
{
    std::array<char, 65536> events{};
    while (::read(inotify_fd, events.data(), events.size()) > 0) {
    }
}

// Notices of changes in the history folder, watched from before the child starts.
UniqueFd watch_history(const fs::path& history)
{
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    EXPECT_TRUE(watch);
    EXPECT_GE(::inotify_add_watch(watch.get(), history.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);
    return watch;
}

// Starts `command` and kills it at the first notice on `watch` after which `reached` says the
// moment has come, unless it ends first. Waits on the kernel's notices, never on a clock. Gives
// whether the child was killed.
bool run_and_kill_when(const std::vector<std::string>& command, int watch, const std::function<bool()>& reached)
{
    const pid_t child = spawn_child(command);
    EXPECT_GT(child, 0);
    if (child <= 0)
        return false;
    // The system headers declare no C linkage for the wrapper; the call itself is plain.
    UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    if (!exited) {
        ADD_FAILURE() << "cannot watch the child's end";
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return false;
    }
    bool killed = false;
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{watch, POLLIN, 0}, pollfd{exited.get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        // The notices come first: a child that ended meanwhile may still have reached the moment.
        if (fds[0].revents != 0 && reached()) {
            killed = ::kill(child, SIGKILL) == 0;
            break;
        }
        if (fds[1].revents != 0)
            break;  // finished before the moment came: a complete clean is a moment too
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return killed && WIFSIGNALED(status);
}

// Starts a child cleaning `work` and kills it once the history folder has changed (moment 0)
// or its journal holds `moment` lines.
bool clean_and_kill_at(ChildCommand command, const fs::path& work, const fs::path& history, int moment)
{
    const UniqueFd watch = watch_history(history);
    JournalReader reader{history, UniqueFd(), 0, 0};
    return run_and_kill_when(command(work), watch.get(), [&] {
        drain(watch.get());
        read_new_lines(reader);
        return reader.lines >= moment;
    });
}

// The one session of the history folder, if the child got as far as writing it.
std::optional<CleanupSession> only_session(const fs::path& history)
{
    std::optional<CleanupSession> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(history, ec)) {
        if (!is_manifest_name(entry.path().filename()))
            continue;
        auto text = core::read_file(entry.path());
        EXPECT_TRUE(text) << entry.path();
        auto session = read_session_manifest(text.value_or(""));
        EXPECT_TRUE(session) << "the manifest must always be complete: " << session.error();
        EXPECT_FALSE(found) << "one clean, one session";
        if (session)
            found = *session;
    }
    return found;
}

// Where the session says each moved file went: its journal, and its entries once completed.
std::map<std::string, std::string> trash_names(const CleanupSession& session)
{
    std::map<std::string, std::string> named;
    if (auto manifest = session_file_path(session.session_id))
        named = read_moves_journal(moves_journal_path(*manifest));
    if (session.status == "completed")
        for (const DeletedFile& f : session.deleted_files)
            if (f.trashed_name)
                named[f.original_path] = *f.trashed_name;
    return named;
}

bool holds(const fs::path& path, int i)
{
    auto bytes = core::read_file(path);
    return bytes && *bytes == content_of(i);
}

// Checks that every file is whole at its path or in the Trash under the name `named` gives,
// and counts the moved ones.
int count_moved_files(const fs::path& work, const fs::path& trash, const std::map<std::string, std::string>& named)
{
    int moved = 0;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path original = file_path(work, i);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(original, ec))) {
            EXPECT_TRUE(holds(original, i)) << original << " changed in place";
            continue;
        }
        ++moved;
        const auto name = named.find(original.string());
        if (name == named.end()) {
            ADD_FAILURE() << original << " left its place without a record";
            continue;
        }
        EXPECT_TRUE(holds(trash / name->second, i)) << original << " is not whole in the Trash as " << name->second;
    }
    return moved;
}

// Whether `dir` holds nothing, a folder not made yet included.
bool holds_nothing(const fs::path& dir)
{
    std::error_code ec;
    return !fs::exists(dir, ec) || fs::is_empty(dir, ec);
}

// After a clean, killed or not: checks every file, restores the session and checks that every
// file is back whole, and that no info file of the desktop's Trash is left describing nothing.
void check_and_restore(const FakeHome& home, const fs::path& work, const fs::path& history)
{
    const auto session = only_session(history);
    const auto named = session ? trash_names(*session) : std::map<std::string, std::string>{};
    const int moved = count_moved_files(work, home.trash(), named);
    if (!session) {
        EXPECT_EQ(moved, 0) << "files moved before their session was on disk";
        return;
    }
    auto restored = restore_session(session->session_id);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, static_cast<std::uint64_t>(moved));
    EXPECT_EQ(count_moved_files(work, home.trash(), {}), 0) << "restore left files away";
    EXPECT_TRUE(holds_nothing(home.trash()));
    EXPECT_TRUE(holds_nothing(home.trash_info())) << "an info file outlived its entry";
    EXPECT_TRUE(delete_history_entry(session->session_id));
}

// A kill cannot drop what the kernel already holds, so the disk's flush cost adds nothing to what
// this test shows; a memory-backed home keeps a thousand synced journal lines quick.
class MemoryBackedTemp {
public:
    MemoryBackedTemp()
    {
        if (const char* old = std::getenv("TMPDIR"))
            previous_ = old;
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec))
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    MemoryBackedTemp(const MemoryBackedTemp&) = delete;
    MemoryBackedTemp& operator=(const MemoryBackedTemp&) = delete;
    ~MemoryBackedTemp()
    {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> previous_;
};

struct ChildCase {
    const char* name;
    ChildCommand command;
};
void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }
class CleanCrash : public testing::TestWithParam<ChildCase> {};

TEST_P(CleanCrash, KilledCleansOfManyFilesLoseNothingAndRestoreBringsEverythingBack)
{
    const MemoryBackedTemp memory_backed;
    FakeHome home;
    const fs::path work = home.path() / "work";
    for (int i = 0; i < kFiles; ++i)
        testing_support::write_text_file(file_path(work, i), content_of(i));
    auto history = history_dir();
    ASSERT_TRUE(history) << history.error();
    std::mt19937 random(std::random_device{}());
    const ChildCommand command = GetParam().command;

    // One kill in each equal share of the run, so that the rounds together reach every phase;
    // each round cleans all files again, since the restore before it put them back. A clean
    // that outran its kill at the very end is checked all the same, and its share tried again.
    int kills = 0;
    for (int round = 0; kills < kKills && round < 2 * kKills; ++round) {
        const int first = kills * (kLines + 1) / kKills;
        const int last = (kills + 1) * (kLines + 1) / kKills - 1;
        const int moment = std::uniform_int_distribution<int>(first, last)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", moment " + std::to_string(moment));
        if (clean_and_kill_at(command, work, *history, moment))
            ++kills;
        check_and_restore(home, work, *history);
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(kills, kKills);
    SCOPED_TRACE("a clean left to finish");
    EXPECT_FALSE(clean_and_kill_at(command, work, *history, kLines + 1));
    check_and_restore(home, work, *history);
}

INSTANTIATE_TEST_SUITE_P(Children, CleanCrash, testing::Values(
    ChildCase{"engine", engine_child},
    ChildCase{"jvq_delete", jvq_delete_child}),
    [](const testing::TestParamInfo<ChildCase>& info) { return info.param.name; });

// Across volumes every move is a copy and a removal, so a kill can land inside either: in the
// middle of a folder's copy, or while its originals are removed, which leaves the folder split
// between the Trash and its place. Folders of a few dozen files and some single files lie on a
// tmpfs of their own inside the home folder that cannot hold a Trash, so their Trash is the
// home's, on another volume.
constexpr int kFolders = 6;
constexpr int kFilesPerFolder = 30;
constexpr int kLooseFiles = 20;
// Each file is opened once for its copy and removed once: the moments the kills pick among.
constexpr int kVolumeEvents = 2 * (kFolders * kFilesPerFolder + kLooseFiles);

struct VolumeFile {
    fs::path relative;  // below the volume; its first component is the item the clean moves
    std::string bytes;
};

// Formatted: g++ 12 warns of an unbounded copy in `"literal" + std::string`, a false positive.
std::string folder_name(int d) { return fmt::format("d{}", d); }

std::vector<VolumeFile> volume_files()
{
    std::vector<VolumeFile> files;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int d = 0; d < kFolders; ++d)
        for (int i = 0; i < kFilesPerFolder; ++i)
            files.push_back({fs::path(folder_name(d)) / fmt::format("f{}.dat", i), content_of(d * kFilesPerFolder + i)});
    for (int i = 0; i < kLooseFiles; ++i)
        files.push_back({"loose" + std::to_string(i) + ".dat", content_of(kFiles + i)});
    return files;
}

// Notices of files opened or removed in the items' folders, watched from before the child starts.
UniqueFd watch_originals(const fs::path& work)
{
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    EXPECT_TRUE(watch);
    EXPECT_GE(::inotify_add_watch(watch.get(), work.c_str(), IN_OPEN | IN_DELETE), 0);
    for (int d = 0; d < kFolders; ++d)
        EXPECT_GE(::inotify_add_watch(watch.get(), (work / folder_name(d)).c_str(), IN_OPEN | IN_DELETE), 0) << d;
    return watch;
}

// How many files the notices waiting on `watch` say were opened or removed.
int count_file_events(int watch)
{
    int events = 0;
    alignas(inotify_event) std::array<char, 65536> buffer{};
    for (ssize_t n; (n = ::read(watch, buffer.data(), buffer.size())) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if ((event->mask & IN_ISDIR) == 0 && (event->mask & (IN_OPEN | IN_DELETE)) != 0)
                ++events;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return events;
}

// Checks that every file is whole at its place, or inside its item's entry in the Trash under
// the name `named` gives that item.
void check_volume_files(const fs::path& work, const fs::path& trash, const std::map<std::string, std::string>& named,
                        const std::vector<VolumeFile>& files)
{
    for (const VolumeFile& file : files) {
        const fs::path original = work / file.relative;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(original, ec))) {
            EXPECT_EQ(core::read_file(original).value_or("<unreadable>"), file.bytes) << original << " changed in place";
            continue;
        }
        const auto name = named.find((work / *file.relative.begin()).string());
        if (name == named.end()) {
            ADD_FAILURE() << original << " left its place without a record";
            continue;
        }
        fs::path copy = trash / name->second;
        for (auto part = std::next(file.relative.begin()); part != file.relative.end(); ++part)
            copy /= *part;
        EXPECT_EQ(core::read_file(copy).value_or("<missing>"), file.bytes) << original << " is not whole in the Trash";
    }
}

// After a restore every file is back; what stays in the Trash can only be an entry of this
// session (a copy the kill cut short, whose original never left) with its info file, and is
// cleared for the next round.
void check_only_own_entries_stay(const FakeHome& home, const std::map<std::string, std::string>& named)
{
    std::set<std::string> own;
    for (const auto& [path, name] : named) {
        own.insert(name);
        own.insert(name + ".trashinfo");
    }
    std::error_code ec;
    for (const fs::path& folder : {home.trash(), home.trash_info()})
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            EXPECT_TRUE(own.contains(entry.path().filename().string())) << entry.path() << " is no entry of this session";
            fs::remove_all(entry.path(), ec);
        }
}

TEST(CleanCrashAcrossVolumes, KilledCleansLoseNothingAndRestoreRejoinsEverySplitFolder)
{
    const MemoryBackedTemp memory_backed;
    FakeHome home;
    const testing_support::TmpfsVolume volume(home.path() / "volume");
    BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs for the items");
    const fs::path& work = volume.path();
    testing_support::forbid_volume_trash(work);
    const std::vector<VolumeFile> files = volume_files();
    for (const VolumeFile& file : files)
        testing_support::write_text_file(work / file.relative, file.bytes);
    auto history = history_dir();
    ASSERT_TRUE(history) << history.error();
    std::mt19937 random(std::random_device{}());

    int kills = 0;
    for (int round = 0; kills < kKills && round < 2 * kKills; ++round) {
        const int first = kills * (kVolumeEvents + 1) / kKills;
        const int last = (kills + 1) * (kVolumeEvents + 1) / kKills - 1;
        const int moment = std::uniform_int_distribution<int>(first, last)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", moment " + std::to_string(moment));
        const UniqueFd watch = watch_originals(work);
        int seen = 0;
        if (run_and_kill_when(engine_child(work), watch.get(), [&] {
                seen += count_file_events(watch.get());
                return seen >= moment;
            }))
            ++kills;

        const auto session = only_session(*history);
        const auto named = session ? trash_names(*session) : std::map<std::string, std::string>{};
        check_volume_files(work, home.trash(), named, files);
        if (session) {
            auto restored = restore_session(session->session_id);
            ASSERT_TRUE(restored) << restored.error();
            check_volume_files(work, home.trash(), {}, files);
            check_only_own_entries_stay(home, named);
            EXPECT_TRUE(delete_history_entry(session->session_id));
        }
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(kills, kKills);
}

// A restore across volumes copies each item back. Killed while it copies, it must leave no
// short file at an item's place: a later restore would find "something already exists there"
// and keep the whole copy in the Trash, whose emptying then loses it. The items lie on a tmpfs
// of their own that cannot hold a Trash, so their Trash is the home's, on another volume.
constexpr int kRestoreKills = 8;
constexpr int kRestoredFiles = 3;
constexpr std::size_t kRestoredBytes = std::size_t{2} << 20;  // many 64 KiB writes per copy

std::string restored_bytes(int i) { return std::string(kRestoredBytes, static_cast<char>('a' + i)); }

// The bytes of the regular files in `dir`: how far a restore's copies have come.
std::uintmax_t bytes_written_in(const fs::path& dir)
{
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec))
            total += entry.file_size(ec);
    return total;
}

TEST(RestoreCrashAcrossVolumes, KilledRestoresNeverLeaveAShortFileInPlace)
{
    FakeHome home;
    const testing_support::TmpfsVolume volume(home.path() / "volume");
    BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs for the items");
    const fs::path& work = volume.path();
    testing_support::forbid_volume_trash(work);
    std::vector<std::string> items;
    for (int i = 0; i < kRestoredFiles; ++i)
        items.push_back((work / fmt::format("r{}.bin", i)).string());
    const std::uintmax_t total = kRestoredFiles * kRestoredBytes;
    std::mt19937 random(std::random_device{}());

    int kills = 0;
    for (int round = 0; kills < kRestoreKills && round < 2 * kRestoreKills; ++round) {
        for (int i = 0; i < kRestoredFiles; ++i)
            testing_support::write_text_file(items[i], restored_bytes(i));
        ASSERT_FALSE(clean_paths(items, "manual").message);
        const std::string id = list_cleanup_history().value().at(0).session_id;
        // Kill moments spread over the whole copy: the k-th kill falls in the k-th share of its bytes.
        const auto moment = std::uniform_int_distribution<std::uintmax_t>(kills * total / kRestoreKills + 1,
                                                                          (kills + 1) * total / kRestoreKills)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", moment " + std::to_string(moment));
        UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_GE(::inotify_add_watch(watch.get(), work.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO), 0);
        const std::vector<std::string> child{(fs::read_symlink("/proc/self/exe").parent_path() / "brisklane_crash_child").string(),
                                             "--restore", id};
        if (run_and_kill_when(child, watch.get(), [&] {
                drain(watch.get());
                return bytes_written_in(work) >= moment;
            }))
            ++kills;

        for (int i = 0; i < kRestoredFiles; ++i) {
            if (fs::exists(items[i])) {
                EXPECT_EQ(fs::file_size(items[i]), kRestoredBytes) << items[i] << " stands at its place cut short";
            }
        }
        // The next restore finishes the work: every item back whole, nothing left in the Trash.
        const auto report = restore_session_report(id);
        ASSERT_TRUE(report) << report.error();
        for (int i = 0; i < kRestoredFiles; ++i)
            EXPECT_EQ(core::read_file(items[i]).value_or("<missing>"), restored_bytes(i)) << items[i];
        EXPECT_TRUE(holds_nothing(home.trash())) << "a copy stayed in the Trash";
        EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), kRestoredFiles + 1)
            << "a partial copy was left beside the items";
        EXPECT_TRUE(delete_history_entry(id));
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(kills, kRestoreKills);
}

}  // namespace
}  // namespace brisklane::safety
