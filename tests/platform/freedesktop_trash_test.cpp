/*
 * Checks the freedesktop.org Trash code first as plain functions on text and paths, then on real
 * folders. The folder tests share a fixture whose temporary folder plays the top of a volume:
 * taken() opens or makes the Trash there, and volume_trash_roots then lists what it accepts, so a
 * folder refused by one must be missing from the other. Tests that set TZ or XDG_DATA_HOME change
 * the environment of the whole process and therefore put the earlier value back.
 */
#include "platform/freedesktop_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <expected>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using platform::UniqueFd;

struct PathCase {
    const char* name;
    const char* path;
    const char* encoded;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
class TrashPathValue : public testing::TestWithParam<PathCase> {};

TEST_P(TrashPathValue, EncodesAndDecodesBack)
{
    EXPECT_EQ(encode_trash_path(GetParam().path), GetParam().encoded);
    EXPECT_EQ(decode_trash_path(GetParam().encoded), std::optional<std::string>(GetParam().path));
}

// In "/a\nPath=/etc" the line feed becomes %0A and the equals sign %3D, so a file name cannot add
// a second Path line to an info file. Slashes stay as they are, and UTF-8 is escaped byte by byte.
INSTANTIATE_TEST_SUITE_P(Paths, TrashPathValue, testing::Values(
    PathCase{"plain",           "/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e"},
    PathCase{"blank_and_hash",  "/a b/#1.txt",       "/a%20b/%231.txt"},
    PathCase{"percent",         "/100%",             "/100%25"},
    PathCase{"line_feed",       "/a\nPath=/etc",     "/a%0APath%3D/etc"},
    PathCase{"utf8",            "/caf\xc3\xa9",      "/caf%C3%A9"},
    PathCase{"relative",        "data/x y",          "data/x%20y"}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// One escape ends after a single digit, the other has two characters that are not hexadecimal;
// both must give no value instead of a guessed path.
TEST(TrashPathValue, RejectsABrokenEscape)
{
    EXPECT_FALSE(decode_trash_path("/a%2"));
    EXPECT_FALSE(decode_trash_path("/a%zz"));
}

// Sets TZ for the object's lifetime, so that local time reads the same on every machine.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
    {
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone()
    {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty if TZ was unset before; the destructor then removes the variable, since an empty TZ
    // would not mean the same as none.
    std::optional<std::string> previous_;
};

TEST(TrashInfo, IsTheThreeLinesTheDesktopReadsInLocalTime)
{
    // POSIX zones count the offset from local time to UTC, so the minus sign lies east: 14:04:56
    // UTC is written as 16:04:56.
    const ScopedZone zone("UTC-2");  // two hours east of UTC
    const std::string text = trashinfo_text("/home/u/Q3 report.pdf", 1781705096);  // 2026-06-17 14:04:56 UTC
    EXPECT_EQ(text, "[Trash Info]\nPath=/home/u/Q3%20report.pdf\nDeletionDate=2026-06-17T16:04:56\n");
    EXPECT_EQ(trashinfo_original_path(text), std::optional<std::string>("/home/u/Q3 report.pdf"));
    EXPECT_FALSE(trashinfo_original_path("[Trash Info]\n"));
}

TEST(TrashInfo, LiesBesideTheFilesFolderOfATrash)
{
    EXPECT_EQ(trashinfo_path_of("/h/.local/share/Trash/files", "a.txt"), fs::path("/h/.local/share/Trash/info/a.txt.trashinfo"));
    EXPECT_FALSE(trashinfo_path_of("/h/.Trash", "a.txt")) << "~/.Trash keeps no info files";
}

TEST(HomeTrashRoot, FollowsAnAbsoluteXdgDataHomeOnly)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(home_trash_root("/h"), fs::path("/data/Trash"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(home_trash_root("/h"), fs::path("/h/.local/share/Trash"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(home_trash_root("/h"), fs::path("/h/.local/share/Trash"));
    // If the variable was unset at the start, the unsetenv above has already restored that state.
    if (previous)
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
}

class VolumeTrash : public testing::Test {
protected:
    // The Trash open_volume_trash takes at the top folder, made where missing, or its errno.
    std::expected<std::string, int> taken()
    {
        // O_PATH gives a descriptor that only marks the place in the tree; the Trash folders are
        // reached relative to it.
        const UniqueFd top_fd(::open(top.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        auto trash = open_volume_trash(top_fd.get(), uid, IfMissing::Make);
        if (!trash)
            return std::unexpected(trash.error());
        return trash->below_top;
    }

    TempDir top;
    // Folders the process creates belong to its effective user, so that is the id the ownership
    // checks must be given.
    const uid_t uid = ::geteuid();
    const std::string uid_text = std::to_string(::geteuid());
};

TEST_F(VolumeTrash, MakesThePerUserTrashPrivate)
{
    // On failure value_or gives "none", which matches no expected path, so an errno shows up as a
    // failed comparison.
    EXPECT_EQ(taken().value_or("none"), ".Trash-" + uid_text);
    for (const char* dir : {"", "/files", "/info"})
        EXPECT_EQ(fs::status(top.path().string() + "/.Trash-" + uid_text + dir).permissions() & fs::perms::all, fs::perms(0700))
            << dir;
    EXPECT_EQ(volume_trash_roots(top.path(), uid), (std::vector<fs::path>{top.path() / (".Trash-" + uid_text)}));
}

TEST_F(VolumeTrash, TakesASharedTrashFolderOnlyWhenSticky)
{
    fs::create_directory(top.path() / ".Trash");
    // Without the sticky bit .Trash is passed over and this call makes the per-user folder. That
    // folder stays, which is why the listing below holds two roots.
    EXPECT_EQ(taken().value_or("none"), ".Trash-" + uid_text);
    ::chmod((top.path() / ".Trash").c_str(), 01777);
    EXPECT_EQ(taken().value_or("none"), ".Trash/" + uid_text);
    EXPECT_EQ(volume_trash_roots(top.path(), uid),
              (std::vector<fs::path>{top.path() / ".Trash" / uid_text, top.path() / (".Trash-" + uid_text)}))
        << "the view lists both Trash folders the move may have used";
}

// What is no private folder of the user is never taken for the user's Trash, nor listed.
struct NotATrashCase {
    const char* name;
    // Builds the unfit entry at `trash`; `elsewhere` is an empty folder that the link cases point
    // to.
    std::function<void(const fs::path& trash, const fs::path& elsewhere)> make;
    int error;
};
void PrintTo(const NotATrashCase& c, std::ostream* os) { *os << c.name; }
class NotAVolumeTrash : public VolumeTrash, public testing::WithParamInterface<NotATrashCase> {};

TEST_P(NotAVolumeTrash, IsRefused)
{
    const fs::path trash = top.path() / (".Trash-" + uid_text);
    fs::create_directory(top.path() / "elsewhere");
    GetParam().make(trash, top.path() / "elsewhere");
    // A skip or a failed ASSERT inside `make` leaves only the lambda, so the test body has to stop
    // itself here.
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(taken(), std::unexpected(GetParam().error));
    EXPECT_TRUE(volume_trash_roots(top.path(), uid).empty());
    // Holds for the link cases above all: no files or info folder may have been made through the
    // link.
    EXPECT_TRUE(fs::is_empty(top.path() / "elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(Folders, NotAVolumeTrash, testing::Values(
    NotATrashCase{"link", [](const fs::path& t, const fs::path& e) { fs::create_directory_symlink(e, t); }, ELOOP},
    NotATrashCase{"file", [](const fs::path& t, const fs::path&) { std::ofstream(t) << "x"; }, ENOTDIR},
    NotATrashCase{"files_a_link",
        [](const fs::path& t, const fs::path& e) {
            // The outer folder is private and the user's own, so only the linked "files" inside it
            // can cause the refusal.
            fs::create_directory(t);
            ::chmod(t.c_str(), 0700);
            fs::create_directory_symlink(e, t / "files");
        },
        ELOOP},
    NotATrashCase{"open_to_others",
        [](const fs::path& t, const fs::path&) {
            fs::create_directory(t);
            ::chmod(t.c_str(), 0777);
        },
        EPERM},
    NotATrashCase{"another_users",
        [](const fs::path& t, const fs::path&) {
            fs::create_directory(t);
            BRISKLANE_SKIP_UNLESS_ROOT("needs root to give a folder away");
            ASSERT_EQ(::chown(t.c_str(), testing_support::kUnprivilegedUid, testing_support::kUnprivilegedGid), 0)
                << "root could not give a folder away";
        },
        EPERM}),
    [](const testing::TestParamInfo<NotATrashCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::platform
