#include "safety/trash.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "safety/cloud_sync.h"
#include "core/errcode.h"
#include "core/file_read.h"
#include "platform/unique_fd.h"
#include "safety/protected_paths.h"
#include "safety/tree_at.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::write_text_file;

std::string text_at(const fs::path& path) { return core::read_file(path).value_or("<missing>"); }

bool is_link(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

struct NumberedCase {
    const char* name;
    const char* item;
    unsigned number;
    const char* expected;
};
void PrintTo(const NumberedCase& c, std::ostream* os) { *os << c.name; }
class NumberedTrashName : public testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedTrashName, FollowsTheFileNameSplit)
{
    EXPECT_EQ(numbered_trash_name(GetParam().item, GetParam().number), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, NumberedTrashName, testing::Values(
    NumberedCase{"plain_file",        "report.pdf",     2, "report 2.pdf"},
    NumberedCase{"two_extensions",    "archive.tar.gz", 3, "archive.tar 3.gz"},
    NumberedCase{"bundle_folder",     "Photos.app",     2, "Photos 2.app"},
    NumberedCase{"dot_file",          ".zshrc",         2, ".zshrc 2"},
    NumberedCase{"trailing_dot",      "name.",          2, "name 2."},
    NumberedCase{"no_extension",      "Makefile",       9999, "Makefile 9999"}),
    [](const testing::TestParamInfo<NumberedCase>& info) { return info.param.name; });

class TrashMove : public testing::Test {
protected:
    FakeHome home;
    fs::path work = home.make_dir("work");
};

TEST_F(TrashMove, TakesTheNextFreeNameAndCountsDanglingLinksAsTaken)
{
    write_text_file(home.trash() / "report.pdf", "older");
    fs::create_symlink(home.path() / "gone", home.trash() / "report 2.pdf");
    const fs::path item = home.write_text("work/report.pdf", "new");

    auto name = trash_item_safely(item);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "report 3.pdf");
    EXPECT_EQ(text_at(home.trash() / "report 3.pdf"), "new");
    EXPECT_EQ(text_at(home.trash() / "report.pdf"), "older");
    EXPECT_TRUE(is_link(home.trash() / "report 2.pdf"));
    EXPECT_FALSE(fs::exists(item));
}

// Each move also writes "<name>.trashinfo", so a name near the file system's limit has no
// room in the Trash; the refusal says so instead of calling every name taken.
TEST_F(TrashMove, ANameTooLongForTheTrashRecordIsRefusedForItsLength)
{
    struct Case {
        const char* name;
        std::size_t length;
    };
    for (const Case c : {Case{"longest_name", 255}, Case{"info_name_one_past_the_limit", 246}}) {
        SCOPED_TRACE(c.name);
        const fs::path item = home.write_text("work/" + std::string(c.length, 'n'), "kept");
        auto moved = trash_item_safely(item);
        ASSERT_FALSE(moved) << "moved as " << *moved;
        EXPECT_EQ(moved.error(), "move to ~/.Trash failed: the name of '" + item.string()
                                     + "' is too long for the Trash to record: File name too long (os error 36)"
                                       " (Finder fallback also failed: not available on this platform)");
        EXPECT_EQ(text_at(item), "kept");
    }
    const fs::path fits = home.write_text("work/" + std::string(245, 'f'), "moved");
    auto moved = trash_item_safely(fits);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(text_at(home.trash() / *moved), "moved");
}

TEST_F(TrashMove, ParallelMovesOfOneNameGetDistinctNames)
{
    constexpr int kItems = 16;
    std::vector<fs::path> items;
    for (int i = 0; i < kItems; ++i)
        items.push_back(home.write_text("work/" + std::to_string(i) + "/same.txt", std::to_string(i)));
    std::vector<std::expected<std::string, std::string>> names(kItems);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kItems; ++i)
            threads.emplace_back([&, i] { names[i] = trash_item_safely(items[i]); });
    }
    std::set<std::string> distinct;
    for (int i = 0; i < kItems; ++i) {
        ASSERT_TRUE(names[i]) << names[i].error();
        distinct.insert(*names[i]);
        EXPECT_EQ(text_at(home.trash() / *names[i]), std::to_string(i)) << "an item was replaced";
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kItems));
}

// The desktop lists an entry of the Trash by its info file: each move writes one, naming the
// item's path, and a name whose info file alone exists (another program's move, half done) is
// taken too.
TEST_F(TrashMove, WritesTheInfoFileTheDesktopListsAndNeverTakesANameAnInfoFileHolds)
{
    write_text_file(home.trash_info() / "q3 #1.txt.trashinfo", "[Trash Info]\nPath=/elsewhere\n");
    const fs::path item = home.write_text("work/q3 #1.txt", "figures");

    auto name = trash_item_safely(item);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "q3 #1 2.txt");
    EXPECT_EQ(text_at(home.trash() / *name), "figures");
    const std::string info = text_at(home.trash_info() / "q3 #1 2.txt.trashinfo");
    const std::string path_line = "\nPath=" + (work / "q3%20%231.txt").string() + "\n";
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    EXPECT_NE(info.find(path_line), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    EXPECT_EQ(text_at(home.trash_info() / "q3 #1.txt.trashinfo"), "[Trash Info]\nPath=/elsewhere\n");
    struct stat st {};
    ASSERT_EQ(::stat((home.trash_info() / "q3 #1 2.txt.trashinfo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A program that writes the info file of the chosen name between the choice and the move owns
// that name: the item takes the next one and the other program's file stays as it was.
TEST_F(TrashMove, AnInfoFileMadeAfterTheChoiceSendsTheItemToTheNextName)
{
    const fs::path item = home.write_text("work/a.txt", "a");
    TrashMoveHooks hooks;
    hooks.before_rename = [&](const std::string& candidate) -> std::expected<void, std::string> {
        if (candidate == "a.txt")
            write_text_file(home.trash_info() / "a.txt.trashinfo", "theirs");
        return {};
    };
    auto name = trash_item_safely(item, hooks);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "a 2.txt");
    EXPECT_EQ(text_at(home.trash_info() / "a.txt.trashinfo"), "theirs");
    EXPECT_TRUE(fs::exists(home.trash_info() / "a 2.txt.trashinfo"));
}

// The Trash is emptied for good: a Trash folder that is a link to somewhere else is never moved into.
TEST_F(TrashMove, RefusesAHomeTrashThatIsALink)
{
    const fs::path elsewhere = home.make_dir("elsewhere");
    fs::create_directories(home.trash().parent_path().parent_path());
    fs::create_directory_symlink(elsewhere, home.trash().parent_path());
    const fs::path item = home.write_text("work/a.txt", "a");

    auto name = trash_item_safely(item);
    EXPECT_FALSE(name) << "moved into " << *name;
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TrashMove, RefusesProtectedItemsWithoutTouchingThem)
{
    const fs::path documents = home.path() / "Documents";
    auto result = trash_item_safely(documents);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), core::refuse_protected_error(documents, core::protected_system_item_sentence(documents.string())));
    EXPECT_TRUE(fs::is_directory(documents));
}

// A folder can join the protected list between the caller's check and the move; the move
// judges the item again and refuses it with the move's own sentence.
TEST_F(TrashMove, AnItemProtectedAfterTheCheckIsNotMoved)
{
    const fs::path item = home.write_text("work/keep/a.txt", "a");
    auto guarded = guard_trash_path(item);
    ASSERT_TRUE(guarded);
    ASSERT_TRUE(save_protected_paths({(work / "keep").string()}));

    auto result = trash_item_safely(*guarded);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), core::refuse_protected_error(item, core::protected_trash_move_sentence(item.string())));
    EXPECT_TRUE(fs::exists(item));
}

TEST_F(TrashMove, WithoutAnAbsoluteHomeTheDirectWayFails)
{
    const fs::path item = home.write_text("work/a.txt", "a");
    testing_support::ScopedHome relative(std::string("relative/home"));
    auto result = trash_item_safely(item);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "HOME is not set (Finder fallback also failed: not available on this platform)");
    EXPECT_TRUE(fs::exists(item));
}

// One race or trick a program running beside us could play while an item is moved.
struct AdversaryCase {
    const char* name;
    // Builds the scene under `home` and gives the item to move.
    std::function<fs::path(FakeHome& home)> setup;
    // Runs at the last moment before the rename; may change the disk.
    std::function<void(FakeHome& home, const std::string& candidate)> race;
    // What must hold afterwards; `result` is the move's answer.
    std::function<void(FakeHome& home, const std::expected<std::string, std::string>& result)> check;
};
void PrintTo(const AdversaryCase& c, std::ostream* os) { *os << c.name; }
class TrashAdversary : public testing::TestWithParam<AdversaryCase> {};

TEST_P(TrashAdversary, IsRefusedOrHarmless)
{
    FakeHome home;
    write_text_file(home.path() / "outside" / "b" / "item.txt", "outside");
    write_text_file(home.path() / "outside" / "keep.txt", "keep");
    home.make_dir("work");
    const fs::path item = GetParam().setup(home);
    int races = 0;
    TrashMoveHooks hooks;
    hooks.before_rename = [&](const std::string& candidate) -> std::expected<void, std::string> {
        if (races++ == 0 && GetParam().race)
            GetParam().race(home, candidate);
        return {};
    };
    const auto result = trash_item_safely(item, hooks);
    GetParam().check(home, result);
    // Whatever happened, nothing outside the item was moved or changed.
    EXPECT_EQ(text_at(home.path() / "outside" / "b" / "item.txt"), "outside");
    EXPECT_EQ(text_at(home.path() / "outside" / "keep.txt"), "keep");
}

INSTANTIATE_TEST_SUITE_P(Races, TrashAdversary, testing::Values(
    AdversaryCase{"parent_folder_swapped_for_link",
        [](FakeHome& h) { return h.write_text("work/a/b/item.txt", "mine"); },
        [](FakeHome& h, const std::string&) {
            fs::rename(h.path() / "work" / "a", h.path() / "work" / "a.old");
            fs::create_directory_symlink(h.path() / "outside", h.path() / "work" / "a");
        },
        [](FakeHome& h, const auto& result) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(text_at(h.trash() / *result), "mine") << "the checked item is the one moved";
        }},
    AdversaryCase{"item_folder_swapped_for_link",
        [](FakeHome& h) {
            h.write_text("work/dir/inner.txt", "inner");
            return h.path() / "work" / "dir";
        },
        [](FakeHome& h, const std::string&) {
            fs::rename(h.path() / "work" / "dir", h.path() / "work" / "dir.old");
            fs::create_directory_symlink(h.path() / "outside", h.path() / "work" / "dir");
        },
        [](FakeHome& h, const auto& result) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_TRUE(is_link(h.trash() / *result)) << "the link is moved as a link, not followed";
            EXPECT_EQ(text_at(h.path() / "work" / "dir.old" / "inner.txt"), "inner");
        }},
    AdversaryCase{"name_taken_between_test_and_rename",
        [](FakeHome& h) { return h.write_text("work/report.pdf", "mine"); },
        [](FakeHome& h, const std::string& candidate) { write_text_file(h.trash() / candidate, "someone else's"); },
        [](FakeHome& h, const auto& result) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, "report 2.pdf");
            EXPECT_EQ(text_at(h.trash() / "report.pdf"), "someone else's");
            EXPECT_EQ(text_at(h.trash() / "report 2.pdf"), "mine");
        }},
    AdversaryCase{"item_is_a_link_to_a_folder",
        [](FakeHome& h) {
            fs::create_directory_symlink(h.path() / "outside", h.path() / "work" / "link");
            return h.path() / "work" / "link";
        },
        nullptr,
        [](FakeHome& h, const auto& result) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_TRUE(is_link(h.trash() / *result));
        }},
    AdversaryCase{"parent_is_a_link_into_a_protected_folder",
        [](FakeHome& h) {
            EXPECT_TRUE(save_protected_paths({(h.path() / "outside" / "b").string()}));
            fs::create_directory_symlink(h.path() / "outside" / "b", h.path() / "work" / "ln");
            return h.path() / "work" / "ln" / "item.txt";
        },
        nullptr,
        [](FakeHome&, const auto& result) { EXPECT_FALSE(result) << "moved an item of a protected folder"; }}),
    [](const testing::TestParamInfo<AdversaryCase>& info) { return info.param.name; });

// The items lie on a volume of their own, a tmpfs the test mounts inside the home folder in its
// private namespace, that cannot hold a Trash, so the Trash stays on the home folder's volume:
// every move into the Trash is a copy and a removal.
class AcrossVolumes : public testing::Test {
protected:
    void SetUp() override
    {
        BRISKLANE_SKIP_UNLESS_MOUNTED(items.error() != 0, "a tmpfs for the items");
        testing_support::forbid_volume_trash(items.path());
    }
    fs::path trash() const { return home.trash(); }

    FakeHome home;
    testing_support::TmpfsVolume items{home.path() / "volume"};
};

TEST_F(AcrossVolumes, CopiesLinksAsLinksAndRemovesTheOriginal)
{
    const fs::path item = items.path() / "bundle";
    write_text_file(item / "data.txt", "data");
    ::chmod((item / "data.txt").c_str(), 0640);
    const fs::path outside = items.path() / "outside.txt";
    write_text_file(outside, "outside");
    fs::create_symlink(outside, item / "link");

    auto name = trash_item_safely(item);
    ASSERT_TRUE(name) << name.error();
    const fs::path copy = trash() / *name;
    EXPECT_EQ(text_at(copy / "data.txt"), "data");
    EXPECT_EQ(fs::status(copy / "data.txt").permissions() & fs::perms::all, fs::perms(0640));
    ASSERT_TRUE(is_link(copy / "link"));
    EXPECT_EQ(fs::read_symlink(copy / "link"), outside);
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(text_at(outside), "outside");
}

// Past the leases one copy holds, each file is compared byte for byte with its copy before it
// goes: a folder of more files than that still moves whole.
TEST_F(AcrossVolumes, MovesMoreFilesThanItHoldsLeasesForAfterComparingTheirBytes)
{
    const fs::path item = items.path() / "many";
    constexpr std::size_t kCount = kHeldLeases + 8;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (std::size_t i = 0; i < kCount; ++i)
        write_text_file(item / fmt::format("f{}", i), fmt::format("bytes of {}", i));
    auto guarded = guard_trash_path(item);
    ASSERT_TRUE(guarded);

    auto results = trash_items_safely({&*guarded, 1}, read_guard_context());
    ASSERT_TRUE(results.front()) << results.front().error();
    EXPECT_FALSE(results.front()->partial) << *results.front()->partial;
    EXPECT_FALSE(fs::exists(item));
    for (std::size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(text_at(trash() / "many" / fmt::format("f{}", i)), fmt::format("bytes of {}", i));
}

// One way a copy across volumes can go wrong, and what must hold after it.
struct CopyCase {
    const char* name;
    std::function<void(const fs::path& item)> setup;          // beside data.txt, which every item holds
    std::function<void(const fs::path& item)> after_copy;     // plays a program busy in the folder
    std::uint64_t free_bytes;                                 // of the Trash volume
    const char* error;    // start of the expected failure; nullptr: moved
    const char* partial;  // start of the note of a partial move; nullptr: moved whole
    std::function<void(const fs::path& item, const fs::path& trash)> check;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }
class CopyAcrossVolumes : public AcrossVolumes, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyAcrossVolumes, NeverLosesWhatWasNotCopied)
{
    const CopyCase& c = GetParam();
    const fs::path item = items.path() / "bundle";
    write_text_file(item / "data.txt", "data");
    if (c.setup)
        c.setup(item);
    auto guarded = guard_trash_path(item);
    ASSERT_TRUE(guarded);
    TrashGroupHooks hooks;
    hooks.free_bytes = [&c](const fs::path&) { return c.free_bytes; };
    if (c.after_copy)
        hooks.after_copy = [&](std::size_t) { c.after_copy(item); };

    auto results = trash_items_safely({&*guarded, 1}, read_guard_context(), hooks);
    ASSERT_EQ(results.size(), 1u);
    const auto& result = results.front();
    if (c.error != nullptr) {
        ASSERT_FALSE(result) << "moved as " << result->name;
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
        EXPECT_TRUE(fs::is_empty(trash())) << "a copy was left in the Trash";
    } else {
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->name, "bundle");
        if (c.partial == nullptr)
            EXPECT_FALSE(result->partial) << *result->partial;
        else
            EXPECT_TRUE(result->partial && result->partial->starts_with(c.partial)) << result->partial.value_or("whole");
    }
    c.check(item, trash());
}

constexpr std::uint64_t kPlenty = std::uint64_t{1} << 40;

INSTANTIATE_TEST_SUITE_P(Cases, CopyAcrossVolumes, testing::Values(
    CopyCase{"short_of_space", nullptr, nullptr, 1024, "not enough free space on the home volume to copy", nullptr,
        [](const fs::path& item, const fs::path&) { EXPECT_EQ(text_at(item / "data.txt"), "data"); }},
    CopyCase{"copy_fails_midway",
        [](const fs::path& item) {
            // A socket cannot be copied: the copy stops after the files before it.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string at = "zz.sock";  // relative: the full path may not fit the address
            std::copy(at.begin(), at.end(), address.sun_path);
            const testing_support::ScopedCurrentFolder inside(item);
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        },
        nullptr, kPlenty, "move to ~/.Trash failed: ", nullptr,
        [](const fs::path& item, const fs::path&) {
            EXPECT_EQ(text_at(item / "data.txt"), "data");
            EXPECT_TRUE(fs::exists(fs::symlink_status(item / "zz.sock")));
        }},
    CopyCase{"swapped_after_the_copy", nullptr,
        [](const fs::path& item) {
            fs::rename(item, item.string() + ".old");
            write_text_file(item / "other.txt", "other");
        },
        kPlenty, "move to ~/.Trash failed: the item changed while it was copied", nullptr,
        [](const fs::path& item, const fs::path&) {
            EXPECT_EQ(text_at(item / "other.txt"), "other");
            EXPECT_EQ(text_at(item.string() + ".old/data.txt"), "data");
        }},
    CopyCase{"written_into_during_the_copy", nullptr,
        [](const fs::path& item) { write_text_file(item / "late.txt", "late"); },
        kPlenty, nullptr, "copied '",
        [](const fs::path& item, const fs::path& trash) {
            EXPECT_EQ(text_at(item / "late.txt"), "late") << "a file the copy never saw was deleted";
            EXPECT_FALSE(fs::exists(item / "data.txt"));
            EXPECT_EQ(text_at(trash / "bundle" / "data.txt"), "data");
        }}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// How a program rewrites data.txt ("data") while the move copies it.
enum class Rewrite {
    Grows,   // "data and more": its status shows the change
    Unseen,  // "DATA", its modification time set back: where timestamps are coarse, a rewrite
             // within one tick leaves its status exactly like this
};

void rewrite(int fd, Rewrite how)
{
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);
    const std::string_view bytes = how == Rewrite::Grows ? "data and more" : "DATA";
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (how == Rewrite::Unseen) {
        ASSERT_EQ(::futimens(fd, times), 0);
    }
}

// Whether the kernel reports a lease on the inode being broken (/proc/locks: "LEASE  BREAKING
// ... <major>:<minor>:<inode> ...").
bool lease_breaking_on(ino_t inode)
{
    const std::string text = core::read_file("/proc/locks").value_or("");
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    const std::string tail = fmt::format(":{} ", inode);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(text.data() + start, end - start);
        if (line.find("BREAKING") != std::string_view::npos && line.find(tail) != std::string_view::npos)
            return true;
    }
    return false;
}

// When the writer has data.txt open for writing.
enum class WriterOpens {
    DuringTheCopy,           // opens after its bytes were read, and writes once it may
    BeforeAndStaysOpen,      // holds it open for writing from before the move until after it
    BeforeAndClosesMidway,   // holds it open from before the move, rewrites it and closes before the removal
};
struct RewriteCase {
    const char* name;
    WriterOpens writer;
    Rewrite how;
};
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }
class RewriteAcrossVolumes : public AcrossVolumes, public testing::WithParamInterface<RewriteCase> {};

TEST_P(RewriteAcrossVolumes, KeepsBytesWrittenDuringTheCopyWhateverTheTimestamps)
{
    const fs::path item = items.path() / "bundle";
    const fs::path data = item / "data.txt";
    write_text_file(data, "data");
    write_text_file(item / "other.txt", "other");
    struct stat before {};
    ASSERT_EQ(::stat(data.c_str(), &before), 0);
    const ino_t data_inode = before.st_ino;
    auto guarded = guard_trash_path(item);
    ASSERT_TRUE(guarded);
    const WriterOpens writer = GetParam().writer;
    const Rewrite how = GetParam().how;
    platform::UniqueFd held;
    if (writer != WriterOpens::DuringTheCopy)
        held = platform::UniqueFd(::open(data.c_str(), O_WRONLY | O_CLOEXEC));
    std::atomic<bool> done = false;
    std::jthread late_writer;
    TrashGroupHooks hooks;
    hooks.after_copy = [&](std::size_t) {
        if (writer == WriterOpens::DuringTheCopy) {
            late_writer = std::jthread([&data, &done, how] {
                const platform::UniqueFd fd(::open(data.c_str(), O_WRONLY | O_CLOEXEC));
                if (fd)
                    rewrite(fd.get(), how);
                done = true;
            });
            // Wait until the writer has written, or waits on a lease the move holds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done && !lease_breaking_on(data_inode) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            return;
        }
        rewrite(held.get(), how);
        if (writer == WriterOpens::BeforeAndClosesMidway)
            held = platform::UniqueFd();
    };

    auto results = trash_items_safely({&*guarded, 1}, read_guard_context(), hooks);
    if (late_writer.joinable())
        late_writer.join();
    held = platform::UniqueFd();
    ASSERT_TRUE(results.front()) << results.front().error();
    EXPECT_TRUE(results.front()->partial) << "the rewritten file was counted as moved";
    EXPECT_EQ(text_at(data), how == Rewrite::Grows ? "data and more" : "DATA") << "the bytes written during the copy were lost";
    EXPECT_FALSE(fs::exists(item / "other.txt")) << "an untouched file stayed";
    EXPECT_EQ(text_at(trash() / "bundle" / "data.txt"), "data");
}

INSTANTIATE_TEST_SUITE_P(Writers, RewriteAcrossVolumes, testing::Values(
    RewriteCase{"grows_during_the_copy",               WriterOpens::DuringTheCopy,         Rewrite::Grows},
    RewriteCase{"rewritten_unseen_during_the_copy",    WriterOpens::DuringTheCopy,         Rewrite::Unseen},
    RewriteCase{"rewritten_unseen_through_an_open_fd", WriterOpens::BeforeAndStaysOpen,    Rewrite::Unseen},
    RewriteCase{"rewritten_unseen_then_closed",        WriterOpens::BeforeAndClosesMidway, Rewrite::Unseen}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

struct CloudCase {
    const char* name;
    const char* relative;  // below the fake home; an absolute text is used as it is
    bool synced;
};
void PrintTo(const CloudCase& c, std::ostream* os) { *os << c.name; }
class CloudSyncFolders : public testing::TestWithParam<CloudCase> {};

TEST_P(CloudSyncFolders, AreRecognised)
{
    FakeHome home;
    home.make_dir("Marked/.dropbox.cache");
    home.make_dir("Team Box");
    write_text_file(home.path() / ".dropbox" / "info.json",
                    R"({"personal": {"path": ")" + (home.path() / "Team Box").string() + R"("}, "x": 3})");
    const fs::path path = fs::path(GetParam().relative).is_absolute() ? fs::path(GetParam().relative)
                                                                      : home.path() / GetParam().relative;
    EXPECT_EQ(is_in_cloud_sync_folder(path), GetParam().synced);
}

INSTANTIATE_TEST_SUITE_P(Folders, CloudSyncFolders, testing::Values(
    CloudCase{"cloud_storage",          "Library/CloudStorage/GoogleDrive-me/a.txt", true},
    CloudCase{"dropbox_in_home",        "Dropbox/a.txt",                             true},
    CloudCase{"onedrive_company",       "OneDrive - Contoso/a.txt",                  true},
    CloudCase{"google_drive_in_home",   "Google Drive/a.txt",                        true},
    CloudCase{"marker_folder",          "Marked/deep/a.txt",                         true},
    CloudCase{"account_file_root",      "Team Box/a.txt",                            true},
    CloudCase{"google_drive_volume",    "/Volumes/GoogleDrive-me/a.txt",             true},
    CloudCase{"dropbox_name_deeper",    "Projects/dropbox/a.txt",                    false},
    CloudCase{"plain_folder",           "Projects/a.txt",                            false}),
    [](const testing::TestParamInfo<CloudCase>& info) { return info.param.name; });

TEST(CloudSyncMove, IsRefusedWithTheSyncRootMessage)
{
    FakeHome home;
    const fs::path item = home.write_text("Dropbox/a.txt", "a");
    auto result = trash_item_safely(item);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), core::refuse_sync_root_error(item));
    EXPECT_TRUE(fs::exists(item));
}

// One group judges its items' folders once: items in a marked folder, below it and beside it, and
// a folder marked inside, in the order that would let a wrong answer kept for one folder decide
// another's.
TEST(CloudSyncMove, EachItemOfAGroupIsJudgedByItsOwnFolders)
{
    FakeHome home;
    home.make_dir("Work/Marked/.dropbox.cache");
    home.make_dir("Work/Own/.dropbox.cache");
    std::vector<GuardedPath> items;
    for (const char* relative : {"Work/plain.txt", "Work/Marked/deep/a.txt", "Work/Marked/deep/b.txt", "Work/Marked/c.txt",
                                 "Work/Own", "Work/Other/d.txt", "Work/e.txt"}) {
        const fs::path path = home.path() / relative;
        if (!fs::exists(path))
            write_text_file(path, "x");
        auto guarded = guard_trash_path(path);
        ASSERT_TRUE(guarded) << relative;
        items.push_back(std::move(*guarded));
    }
    const auto results = trash_items_safely(items, read_guard_context());
    const std::vector<bool> moved{true, false, false, false, false, true, true};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(results[i].has_value(), moved[i]) << items[i].path();
        if (!moved[i] && !results[i]) {
            EXPECT_EQ(results[i].error(), core::refuse_sync_root_error(items[i].path()));
        }
    }
}

// An item on a volume that can hold a Trash goes into that volume's own Trash with one rename:
// nothing is copied, and its info file names it below the volume's top folder.
class OnAVolumeOfItsOwn : public testing::Test {
protected:
    void SetUp() override { BRISKLANE_SKIP_UNLESS_MOUNTED(volume.error() != 0, "a tmpfs for the items"); }

    FakeHome home;
    testing_support::TmpfsVolume volume{home.path() / "volume"};
    std::string uid = std::to_string(::geteuid());
};

TEST_F(OnAVolumeOfItsOwn, GoesToThePerUserTrashOfTheVolumeByRename)
{
    const fs::path item = volume.path() / "photos" / "big.raw";
    write_text_file(item, "pixels");
    struct stat before {};
    ASSERT_EQ(::stat(item.c_str(), &before), 0);

    auto name = trash_item_safely(item);
    ASSERT_TRUE(name) << name.error();
    const fs::path trash = volume.path() / (".Trash-" + uid);
    struct stat after {};
    ASSERT_EQ(::stat((trash / "files" / *name).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "copied instead of moved";
    EXPECT_NE(text_at(trash / "info" / (*name + ".trashinfo")).find("\nPath=photos/big.raw\n"), std::string::npos);
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_FALSE(fs::exists(home.trash() / *name));
}

TEST_F(OnAVolumeOfItsOwn, UsesTheSharedTrashFolderOnlyWhenItIsSticky)
{
    const fs::path shared = volume.path() / ".Trash";
    fs::create_directory(shared);
    const fs::path item = volume.path() / "a.txt";
    write_text_file(item, "a");
    ASSERT_TRUE(trash_item_safely(item));
    EXPECT_TRUE(fs::exists(volume.path() / (".Trash-" + uid) / "files" / "a.txt")) << "a shared folder without the sticky bit was used";

    ::chmod(shared.c_str(), 01777);
    write_text_file(item, "b");
    ASSERT_TRUE(trash_item_safely(item));
    EXPECT_EQ(text_at(shared / uid / "files" / "a.txt"), "b");
    EXPECT_TRUE(fs::exists(shared / uid / "info" / "a.txt.trashinfo"));
}

TEST_F(OnAVolumeOfItsOwn, AVolumeThatCannotHoldATrashGivesACopyToTheHomeTrash)
{
    testing_support::forbid_volume_trash(volume.path());
    const fs::path item = volume.path() / "a.txt";
    write_text_file(item, "a");
    auto name = trash_item_safely(item);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(text_at(home.trash() / *name), "a");
    EXPECT_NE(text_at(home.trash_info() / (*name + ".trashinfo")).find("\nPath=" + item.string() + "\n"), std::string::npos)
        << "the home Trash names the absolute path";
    EXPECT_FALSE(fs::exists(item));
}

}  // namespace
}  // namespace brisklane::safety
