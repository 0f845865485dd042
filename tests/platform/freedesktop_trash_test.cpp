#include "platform/freedesktop_trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct PathCase {
    const char* name;
    const char* path;
    const char* encoded;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
class TrashPathValue : public testing::TestWithParam<PathCase> {};

TEST_P(TrashPathValue, EncodesAndDecodesBack)
{
    EXPECT_EQ(encode_trash_path(GetParam().path), GetParam().encoded);
    EXPECT_EQ(decode_trash_path(GetParam().encoded), std::optional<std::string>(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Paths, TrashPathValue, testing::Values(
    PathCase{"plain",           "/home/u/a-b_c.d~e", "/home/u/a-b_c.d~e"},
    PathCase{"blank_and_hash",  "/a b/#1.txt",       "/a%20b/%231.txt"},
    PathCase{"percent",         "/100%",             "/100%25"},
    PathCase{"line_feed",       "/a\nPath=/etc",     "/a%0APath%3D/etc"},
    PathCase{"utf8",            "/caf\xc3\xa9",      "/caf%C3%A9"},
    PathCase{"relative",        "data/x y",          "data/x%20y"}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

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
    std::optional<std::string> previous_;
};

TEST(TrashInfo, IsTheThreeLinesTheDesktopReadsInLocalTime)
{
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
    if (previous)
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
}

class VolumeTrash : public testing::Test {
protected:
    TempDir top;
    const uid_t uid = ::geteuid();
    const std::string uid_text = std::to_string(::geteuid());
};

TEST_F(VolumeTrash, MakesThePerUserTrashPrivate)
{
    auto root = volume_trash_root(top.path(), uid);
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(*root, top.path() / (".Trash-" + uid_text));
    for (const fs::path& dir : {*root, trash_files_dir(*root), trash_info_dir(*root)})
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms(0700)) << dir;
}

TEST_F(VolumeTrash, TakesASharedTrashFolderOnlyWhenSticky)
{
    fs::create_directory(top.path() / ".Trash");
    EXPECT_EQ(volume_trash_root(top.path(), uid).value_or(""), top.path() / (".Trash-" + uid_text));
    ::chmod((top.path() / ".Trash").c_str(), 01777);
    EXPECT_EQ(volume_trash_root(top.path(), uid).value_or(""), top.path() / ".Trash" / uid_text);
}

TEST_F(VolumeTrash, RefusesWhatIsNoFolderOfTheUser)
{
    fs::create_directory(top.path() / "elsewhere");
    fs::create_directory_symlink(top.path() / "elsewhere", top.path() / (".Trash-" + uid_text));
    const auto through_link = volume_trash_root(top.path(), uid);
    ASSERT_FALSE(through_link) << "a link is no Trash";
    EXPECT_EQ(through_link.error(), ENOTDIR);
    fs::remove(top.path() / (".Trash-" + uid_text));
    std::ofstream(top.path() / (".Trash-" + uid_text)) << "x";
    const auto a_file = volume_trash_root(top.path(), uid);
    ASSERT_FALSE(a_file) << "a file is no Trash";
    EXPECT_EQ(a_file.error(), ENOTDIR);
    EXPECT_TRUE(fs::is_empty(top.path() / "elsewhere"));
}

TEST(VolumeTopDir, IsTheHighestFolderOnTheSameDevice)
{
    TempDir dir;
    struct stat here {};
    ASSERT_EQ(::stat(dir.path().c_str(), &here), 0);
    const fs::path top = volume_top_dir(dir.path());
    struct stat at_top {};
    ASSERT_EQ(::stat(top.c_str(), &at_top), 0);
    EXPECT_EQ(at_top.st_dev, here.st_dev);
    EXPECT_TRUE(dir.path().string().starts_with(top.string()));
    struct stat above {};
    if (top != "/") {
        EXPECT_TRUE(::stat(top.parent_path().c_str(), &above) != 0 || above.st_dev != here.st_dev);
    }
}

}  // namespace
}  // namespace brisklane::platform
