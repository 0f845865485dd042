/*
 * Checks how the Linux home folders are worked out, with the environment and the user-dirs text
 * passed in as values, so neither the real home nor the process's variables matter.
 * xdg_base_folders builds the base set, apply_user_dirs then fills in the user's own folders from
 * KEY="value" lines, and linux_counterpart reads the finished set to translate a Mac location. The
 * calls build on each other in that order.
 */
#include "platform/linux_home_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;
const fs::path kHome = "/home/ada";

struct BaseCase {
    const char* name;
    std::optional<std::string> cache_home;  // also given as XDG_STATE_HOME, with its own default
    std::optional<std::string> data_dirs;
    const char* cache;
    const char* state;
    std::vector<fs::path> expected_data_dirs;
};
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }
class XdgBaseFolders : public testing::TestWithParam<BaseCase> {};

// Only an absolute value counts; an empty or relative one falls back to the default.
TEST_P(XdgBaseFolders, UseAbsoluteValuesOnly)
{
    const BaseCase& c = GetParam();
    // The fields left out stay unset, so config and data must come out as their defaults in each
    // case. Cache and state get the same input but fall back to different folders.
    const LinuxHomeFolders folders =
        xdg_base_folders(kHome, XdgEnvironment{.cache_home = c.cache_home, .data_dirs = c.data_dirs, .state_home = c.cache_home});
    EXPECT_EQ(folders.cache, c.cache);
    EXPECT_EQ(folders.state, c.state);
    EXPECT_EQ(folders.config, kHome / ".config");
    EXPECT_EQ(folders.data, kHome / ".local/share");
    EXPECT_EQ(folders.data_dirs, c.expected_data_dirs);
}

const std::vector<fs::path> kDefaultDataDirs{"/usr/local/share", "/usr/share"};
// The list "share:/opt/share::" splits into one relative, one absolute and two empty entries, of
// which only /opt/share is kept. "share:more" leaves nothing, and then the default list returns as
// a whole.
INSTANTIATE_TEST_SUITE_P(Environment, XdgBaseFolders, testing::Values(
    BaseCase{"unset", std::nullopt, std::nullopt, "/home/ada/.cache", "/home/ada/.local/state", kDefaultDataDirs},
    BaseCase{"absolute", "/var/cache/ada", "/opt/share", "/var/cache/ada", "/var/cache/ada", {"/opt/share"}},
    BaseCase{"empty", "", "", "/home/ada/.cache", "/home/ada/.local/state", kDefaultDataDirs},
    BaseCase{"relative", "cache", "share:/opt/share::", "/home/ada/.cache", "/home/ada/.local/state", {"/opt/share"}},
    BaseCase{"only_relative_data_dirs", std::nullopt, "share:more", "/home/ada/.cache", "/home/ada/.local/state",
        kDefaultDataDirs}),
    [](const testing::TestParamInfo<BaseCase>& info) { return info.param.name; });

struct UserDirsCase {
    const char* name;
    const char* text;
    // No value means the text names no usable download folder; a rejected line is not replaced by
    // a guess such as ~/Downloads.
    std::optional<fs::path> downloads;
};
void PrintTo(const UserDirsCase& c, std::ostream* os) { *os << c.name; }
class ApplyUserDirs : public testing::TestWithParam<UserDirsCase> {};

TEST_P(ApplyUserDirs, ReadsTheDownloadFolder)
{
    const UserDirsCase& c = GetParam();
    // The base set starts without a download folder, so a value found afterwards can only come
    // from the text.
    LinuxHomeFolders folders = xdg_base_folders(kHome, {});
    apply_user_dirs(folders, c.text);
    EXPECT_EQ(folders.downloads, c.downloads);
}

// Lines as xdg-user-dirs-update writes them (hand-written).
INSTANTIATE_TEST_SUITE_P(Lines, ApplyUserDirs, testing::Values(
    UserDirsCase{"below_home", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n",
                 fs::path("/home/ada/T\u00e9l\u00e9chargements")},
    UserDirsCase{"absolute", "XDG_DOWNLOAD_DIR=\"/srv/downloads\"", fs::path("/srv/downloads")},
    // The splitter keeps a last carriage return that no line feed follows; the closing quote ends the value.
    UserDirsCase{"last_line_lone_return", "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\r", fs::path("/srv/downloads")},
    UserDirsCase{"escaped_quote", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"DL\\\"\"\n", fs::path("/home/ada/My \"DL\"")},
    UserDirsCase{"switched_off_as_home", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
    UserDirsCase{"bare_home_variable", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
    UserDirsCase{"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
    UserDirsCase{"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
    UserDirsCase{"unclosed_quote", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\n", std::nullopt},
    UserDirsCase{"other_key_only", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
    UserDirsCase{"later_line_wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", fs::path("/home/ada/b")}),
    [](const testing::TestParamInfo<UserDirsCase>& info) { return info.param.name; });

// This plain test may share its suite name with the parameterized one, whose tests are registered
// under the prefix "Lines/".
TEST(ApplyUserDirs, CollectsEveryUserFolder)
{
    LinuxHomeFolders folders = xdg_base_folders(kHome, {});
    // Covers carriage returns before line feeds, a folder switched off by pointing it at the home
    // folder, and a key that is no user folder; the last two must add nothing.
    apply_user_dirs(folders, "XDG_VIDEOS_DIR=\"$HOME/Vid\u00e9os\"\r\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\r\n"
                             "XDG_PUBLICSHARE_DIR=\"$HOME/\"\nXDG_TEMPLATES_DIR=\"/srv/templates\"\nOTHER=\"/x\"\n");
    EXPECT_EQ(folders.desktop, kHome / "Bureau");
    // The result does not follow the order of the lines: the videos folder comes first in the text
    // and last here.
    EXPECT_EQ(folders.user_dirs, (std::vector<fs::path>{kHome / "Bureau", "/srv/templates", kHome / "Vid\u00e9os"}));
}

TEST(LinuxCounterpart, GivesTheLinuxFolderOfAMacLocation)
{
    // Only the config base is moved, so the answers below show which base each location uses:
    // Chrome's cache stays below ~/.cache while discord follows /etc/ada.
    LinuxHomeFolders folders = xdg_base_folders(kHome, XdgEnvironment{.config_home = "/etc/ada"});
    EXPECT_EQ(linux_counterpart("Library/Caches/Google/Chrome", folders), kHome / ".cache/google-chrome");
    EXPECT_EQ(linux_counterpart("Library/Application Support/discord", folders), fs::path("/etc/ada/discord"));
    EXPECT_EQ(linux_counterpart("Library/Logs", folders), std::nullopt) << "Linux has no counterpart";
    EXPECT_EQ(linux_counterpart("Downloads", folders), std::nullopt) << "no user-dirs.dirs: nothing beside ~/Downloads";
    // The trailing slash must not make this path look different from ~/Downloads, or the same
    // folder would be given a second time.
    apply_user_dirs(folders, "XDG_DOWNLOAD_DIR=\"$HOME/Downloads/\"\n");
    EXPECT_EQ(linux_counterpart("Downloads", folders), std::nullopt) << "the Mac location itself is read once";
    // Applying a second text to the same set replaces the download folder found before.
    apply_user_dirs(folders, "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    EXPECT_EQ(linux_counterpart("Downloads", folders), kHome / "Descargas");
}

}  // namespace
}  // namespace brisklane::platform
