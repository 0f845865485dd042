/*
 * Tests the check for full disk access and the call that opens its settings pane. Each layout is
 * built in a temporary home holding some of three protected locations, and check_full_disk_access
 * must find at least one it can read. Refusals by file mode are checked in an unprivileged run,
 * and the settings call is checked against a fake open tool that reports its start through a FIFO.
 */
#include "privacy/full_disk_access.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text_file;

// These paths must stay relative: joining an absolute path with the / operator would discard the
// temporary home and point at the real location.
const fs::path kTcc = "Library/Application Support/com.apple.TCC/TCC.db";
const fs::path kMail = "Library/Mail";
const fs::path kHistory = "Library/Safari/History.db";

// lay_out is a plain function pointer, so the lambdas in the table cannot capture anything; they
// get the home as their argument.
struct AccessCase {
    const char* name;
    void (*lay_out)(const fs::path& home);
    bool expected;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }
class FullDiskAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(FullDiskAccess, PassesOnlyOnAReadableLocationOfItsOwn)
{
    // A fresh home for each case means that only what lay_out creates can make the check pass.
    const TempDir home;
    GetParam().lay_out(home.path());
    EXPECT_EQ(check_full_disk_access(home.path().string()), GetParam().expected);
}

// Content does not matter: an empty folder or an empty history file passes. A symbolic link at one
// of the locations fails even though its target is readable, because the target is not the
// protected location itself.
INSTANTIATE_TEST_SUITE_P(Layouts, FullDiskAccess, testing::Values(
    AccessCase{"nothing_there", [](const fs::path&) {}, false},
    AccessCase{"only_an_empty_mail_folder", [](const fs::path& home) { fs::create_directories(home / kMail); }, true},
    AccessCase{"readable_privacy_database",
        [](const fs::path& home) { write_text_file(home / kTcc, "SQLite format 3"); }, true},
    AccessCase{"empty_history_file", [](const fs::path& home) { write_text_file(home / kHistory, ""); }, true},
    AccessCase{"mail_is_a_link_to_a_folder",
        [](const fs::path& home) {
            fs::create_directories(home / "elsewhere");
            // The link's parent folder has to exist before the link can be created;
            // create_directories(elsewhere) does not make it.
            fs::create_directories(home / "Library");
            fs::create_directory_symlink(home / "elsewhere", home / kMail);
        },
        false},
    AccessCase{"database_is_a_link_to_a_file",
        [](const fs::path& home) {
            write_text_file(home / "copy.db", "SQLite format 3");
            fs::create_directories((home / kTcc).parent_path());
            fs::create_symlink(home / "copy.db", home / kTcc);
        },
        false},
    AccessCase{"history_is_a_fifo",  // must answer, not wait for a writer
        [](const fs::path& home) {
            fs::create_directories((home / kHistory).parent_path());
            ASSERT_EQ(::mkfifo((home / kHistory).c_str(), 0644), 0);
        },
        false}),
    [](const testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

TEST(FullDiskAccessHome, AnUnusableHomeAnswersFalse)
{
    EXPECT_FALSE(check_full_disk_access(std::nullopt));
    // An empty home joined with the locations would give paths relative to the working directory,
    // so it must be refused like a missing one.
    EXPECT_FALSE(check_full_disk_access(std::string()));

    const TempDir dir;
    const fs::path readable = dir.path() / "home";
    // The byte 0xFF cannot occur in UTF-8. Both homes get the same readable Mail folder, so the
    // encoding of the name is all that separates true from false.
    const fs::path not_utf8 = dir.path() / "h\xFFme";
    fs::create_directories(readable / kMail);
    fs::create_directories(not_utf8 / kMail);
    EXPECT_TRUE(check_full_disk_access(readable.string()));
    EXPECT_FALSE(check_full_disk_access(not_utf8.string()));
}

// Root reads every file whatever its mode, so the refusals are only real without root's rights.
TEST(FullDiskAccessRefused, AnUnreadableFileOrFolderDoesNotPass)
{
    const TempDir home;
    write_text_file(home.path() / kHistory, "history");
    fs::create_directories(home.path() / kMail);
    fs::permissions(home.path() / kHistory, fs::perms::none);
    // Both locations have to be closed, since a single readable one is enough to pass.
    fs::permissions(home.path() / kMail, fs::perms::none);
    testing_support::run_as_unprivileged([&] { EXPECT_FALSE(check_full_disk_access(home.path().string())); });

    // Only the history file is reopened and the Mail folder stays closed, so the pass rests on one
    // location. Read permission goes to owner, group and others, so it holds whichever of these
    // the unprivileged run counts as.
    fs::permissions(home.path() / kHistory, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    testing_support::run_as_unprivileged([&] { EXPECT_TRUE(check_full_disk_access(home.path().string())); });
}

TEST(FullDiskAccessSettings, WithoutTheToolTheFailureNamesTheReason)
{
    testing_support::FakeTools tools;
    tools.remove("open");
    const auto opened = open_full_disk_access_settings();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Failed to open System Settings: No such file or directory (os error 2)");
}

TEST(FullDiskAccessSettings, StartsOpenWithThePaneAddress)
{
    const TempDir dir;
    const fs::path fifo = dir.path() / "started";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, so the fake's write never waits and poll waits for data.
    const platform::UniqueFd started(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(started);

    testing_support::FakeTools tools;
    // The single quotes keep the shell from splitting or expanding the FIFO's path.
    tools.install_script("open", "echo started > '" + fifo.string() + "'\n");
    ASSERT_TRUE(open_full_disk_access_settings());

    pollfd ready{.fd = started.get(), .events = POLLIN, .revents = 0};
    // The wait is needed because the call may return before the tool has run. poll gives 1 when
    // the fake has written and 0 once the 60 seconds are over; the recorded calls are read only
    // after that.
    ASSERT_EQ(::poll(&ready, 1, 60'000), 1) << "the tool never ran";
    const auto calls = tools.calls("open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv,
        std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"});
}

}  // namespace
}  // namespace brisklane::privacy
