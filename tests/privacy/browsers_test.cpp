/*
 * Checks how browser profile folders are found, how paths are matched to the browser that owns
 * them, and how a running browser is detected. Rules that work on text or path names alone run
 * against literal strings and made-up homes that need not exist. Rules that look at the disk get a
 * temporary folder, which some tests change step by step, so an expectation there depends on the
 * writes and removals before it. Process checks install a fake pgrep and judge the answer, the
 * recorded arguments or both. The layout is an argument, so macOS and Linux rules are checked in
 * the same run.
 */
#include "privacy/browsers.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "privacy/firefox_profile.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;
using testing_support::TempDir;
using testing_support::write_text_file;

TEST(BrowserProfiles, KeepsProfileFoldersDefaultFirstThenByteOrder)
{
    const TempDir root;
    // Created out of order on purpose. "Profile" lacks the trailing space of the prefix and is
    // left out, while "Profile " with nothing after it is kept.
    for (const char* folder : {"Profile 2", "Default", "Profile 10", "System Profile", "Guest Profile", "Profile ", "Profile"})
        fs::create_directories(root.path() / folder);
    write_text_file(root.path() / "Profile 3", "a plain file");
    fs::create_directories(root.path() / "elsewhere");
    // A link to a folder counts as a profile under the link's own name, unlike the plain file
    // "Profile 3" above.
    fs::create_directory_symlink(root.path() / "elsewhere", root.path() / "Profile 4");
    // The byte 0xFF occurs in no valid UTF-8 text, and a folder with such a name is missing from
    // the expected list.
    fs::create_directories(root.path() / "Profile \xFF");

    // "Default" leads although "Profile " was free to come first only by luck of listing; the rest
    // compare byte by byte, so "Profile 10" precedes "Profile 2" because '1' is less than '2'.
    EXPECT_EQ(find_browser_profiles(root.path()),
              (std::vector<std::string>{"Default", "Profile ", "Profile 10", "Profile 2", "Profile 4"}));
    // A root that does not exist gives an empty list, not an exception.
    EXPECT_EQ(find_browser_profiles(root.path() / "missing"), std::vector<std::string>{});
}

struct IniCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    const char* text;
    const char* chosen;  // nullptr: none
    const char* installs = "";  // installs.ini beside it
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's raw bytes.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }
class FirefoxProfilesIni : public testing::TestWithParam<IniCase> {};

TEST_P(FirefoxProfilesIni, ChoosesTheProfilePath)
{
    const auto chosen = chosen_profile_path(GetParam().text, GetParam().installs);
    // Rows that expect nothing need their own branch, since building a string_view from a null
    // pointer is undefined. The streamed *chosen is evaluated only when the expectation fails,
    // which is exactly when a value is there.
    if (GetParam().chosen == nullptr)
        EXPECT_FALSE(chosen) << *chosen;
    else
        EXPECT_EQ(chosen, std::string_view(GetParam().chosen));
}

// Together the rows fix an order of precedence: a non-empty Default in an Install section of the
// profile list, then the installs.ini text, then the last section having both Default=1 and a
// Path, then the first path with ".default" in it, else nothing. In ten_is_not_one the value 10
// does not count as 1 and "x" has no ".default", so no path is left to choose.
INSTANTIATE_TEST_SUITE_P(Texts, FirefoxProfilesIni, testing::Values(
    IniCase{"only_section_without_default", "[Profile0]\nPath=Profiles/abc.default-release\n", "Profiles/abc.default-release"},
    IniCase{"last_default_wins", "[Profile0]\nPath=a\nDefault=1\n[Profile1]\nPath=b\nDefault=1\n", "b"},
    IniCase{"default_without_path_counts_nothing", "[Profile0]\nPath=a\nDefault=1\n[Profile1]\nDefault=1\n", "a"},
    IniCase{"blanks_around_one", "[P]\nPath=x\nDefault= 1 \n", "x"},
    IniCase{"ten_is_not_one", "[P]\nPath=x\nDefault=10\n", nullptr},
    IniCase{"default_beats_earlier_dot_default", "[A]\nPath=p.default\n[B]\nPath=other\nDefault=1\n", "other"},
    IniCase{"first_dot_default_when_no_default", "[A]\nPath=one.default\n[B]\nPath=two.default\n", "one.default"},
    IniCase{"crlf_and_trimmed_lines", "[A]\r\n  Path = x \r\n  Path=Profiles/y.default  \r\n", "Profiles/y.default"},
    IniCase{"lines_before_any_section", "Path=lone.default\n[Install]\nLocked=1\n", "lone.default"},
    // What Debian's firefox-esr writes: the profile in use is the installation's, not Default=1.
    IniCase{"install_default_beats_default_one",
            "[Profile1]\nName=default\nIsRelative=1\nPath=oeg2ln0d.default\nDefault=1\n\n[Profile0]\nName=default-esr\n"
            "IsRelative=1\nPath=6swtri0m.default-esr\n\n[General]\nStartWithLastProfile=1\nVersion=2\n\n"
            "[Install3B6073811A6ABF12]\nDefault=6swtri0m.default-esr\nLocked=1\n",
            "6swtri0m.default-esr"},
    IniCase{"first_install_section_wins", "[InstallA]\nDefault=a.default-esr\n[InstallB]\nDefault=b.default-release\n",
            "a.default-esr"},
    IniCase{"empty_install_default_counts_nothing", "[InstallA]\nDefault=\n[P]\nPath=p\nDefault=1\n", "p"},
    IniCase{"installs_list_when_the_profile_list_has_none", "[P]\nPath=old.default\nDefault=1\n", "new.default-release",
            "[4F96D1932A9F858E]\nDefault=new.default-release\nLocked=1\n"},
    IniCase{"profile_list_install_beats_installs_list", "[InstallA]\nDefault=a\n", "a", "[B]\nDefault=b\n"},
    IniCase{"bytes_that_are_not_utf8", "[P]\nPath=caf\xE9.default\n", "caf\xE9.default"}),
    [](const testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST(FirefoxProfile, JoinsTheChosenPathOrFallsBackToTheProfilesFolder)
{
    const TempDir root;
    write_text_file(root.path() / "profiles.ini", "[Profile0]\nPath=Profiles/abc.default-release\n");
    // The folder is never created, so the path comes from the ini text alone, joined to the root
    // without asking whether it exists.
    EXPECT_EQ(find_firefox_profile(root.path()), root.path() / "Profiles/abc.default-release");
    write_text_file(root.path() / "profiles.ini", "[Profile0]\nPath=/elsewhere/p.default\n");
    // An absolute Path replaces the root instead of being appended to it.
    EXPECT_EQ(find_firefox_profile(root.path()), fs::path("/elsewhere/p.default"));

    // The installation's default, which installs.ini alone may name.
    write_text_file(root.path() / "profiles.ini", "[Profile0]\nPath=old.default\nDefault=1\n");
    write_text_file(root.path() / "installs.ini", "[3B6073811A6ABF12]\nDefault=new.default-esr\nLocked=1\n");
    // profiles.ini still marks old.default with Default=1, so this result shows installs.ini
    // taking precedence.
    EXPECT_EQ(find_firefox_profile(root.path()), root.path() / "new.default-esr");
    fs::remove(root.path() / "installs.ini");

    // No file at all: the first ".default" folder of Profiles.
    write_text_file(root.path() / "Profiles/x.default-esr.txt", "a plain file is skipped");
    // This folder and the text file beside it both have ".default" in their names, so only the
    // kind of entry tells them apart.
    fs::create_directories(root.path() / "Profiles/x.default-esr");
    fs::remove(root.path() / "profiles.ini");
    EXPECT_EQ(find_firefox_profile(root.path()), root.path() / "Profiles/x.default-esr");
}

// A profile list is the user's file: one larger than any real one is not read (and not held in
// memory), so the Profiles folder decides, as for a list that cannot be read.
TEST(FirefoxProfile, AnOversizedProfileListIsNotRead)
{
    const TempDir root;
    const fs::path ini = root.path() / "profiles.ini";
    // Growing the file keeps this text at its head, so a reader without a size limit would choose
    // huge.default and the expectation below would fail.
    write_text_file(ini, "[Profile0]\nPath=huge.default\nDefault=1\n");
    fs::resize_file(ini, 64ULL << 20);  // the rest reads as NUL bytes, which are valid UTF-8
    fs::create_directories(root.path() / "Profiles/x.default-release");
    EXPECT_EQ(find_firefox_profile(root.path()), root.path() / "Profiles/x.default-release");
}

struct OwnerCase {
    const char* name;
    BrowserLayout layout;
    // An entry that starts with '/' is the exception: the test passes it on unchanged, which lets
    // a row spell the home folder with doubled separators.
    std::vector<std::string> relative_paths;  // under the home folder
    // Compared in order, and that order is the browser table's, not the order of the paths: the
    // row listing an Arc path before a Safari one expects Safari first.
    std::vector<Browser> owners;
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }
class OwningBrowsers : public testing::TestWithParam<OwnerCase> {};

TEST_P(OwningBrowsers, ComparesWholeComponentsWithoutResolving)
{
    // Nothing is created here; matching goes by the spelling of the path, so links are not
    // followed.
    const fs::path home = "/home/u";
    std::vector<std::string> paths;
    for (const std::string& relative : GetParam().relative_paths)
        paths.push_back(relative.starts_with('/') ? relative : (home / relative).string());
    EXPECT_EQ(owning_browsers(paths, home, GetParam().layout), GetParam().owners);
}

// Whole components must match, so "Chrome Beta" is not under "Chrome", and letter case matters, so
// ".config/Chromium" belongs to nobody. A path equal to a root counts as inside it, and a path
// that no browser owns adds nothing to the result.
INSTANTIATE_TEST_SUITE_P(Paths, OwningBrowsers, testing::Values(
    OwnerCase{"firefox_cache_folder", BrowserLayout::MacOS, {"Library/Caches/Firefox/Profiles/a/cache2"}, {Browser::Firefox}},
    OwnerCase{"safari_history", BrowserLayout::MacOS, {"Library/Safari/History.db"}, {Browser::Safari}},
    OwnerCase{"chrome_beta_is_not_chrome", BrowserLayout::MacOS, {"Library/Application Support/Google/Chrome Beta/x"}, {}},
    OwnerCase{"arc_and_safari_in_table_order", BrowserLayout::MacOS,
              {"Library/Application Support/Arc/User Data/Default/History", "Library/Safari/LocalStorage"},
              {Browser::Safari, Browser::Arc}},
    OwnerCase{"repeated_and_trailing_separators", BrowserLayout::MacOS, {"/home//u/Library/Safari//History.db/"}, {Browser::Safari}},
    OwnerCase{"the_root_itself", BrowserLayout::Linux, {".config/chromium"}, {Browser::Chromium}},
    OwnerCase{"linux_chrome_cache", BrowserLayout::Linux, {".cache/google-chrome/Default/Cache"}, {Browser::GoogleChrome}},
    OwnerCase{"linux_firefox_cache", BrowserLayout::Linux, {".cache/mozilla/firefox/x.default/cache2"}, {Browser::Firefox}},
    OwnerCase{"linux_firefox_newer_folder", BrowserLayout::Linux, {".config/mozilla/firefox/x.default-esr/cookies.sqlite"},
              {Browser::Firefox}},
    OwnerCase{"linux_has_no_safari", BrowserLayout::Linux, {"Library/Safari/History.db"}, {}},
    OwnerCase{"case_counts", BrowserLayout::Linux, {".config/Chromium/Default"}, {}}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

TEST(BrowserLocations, ChromiumFamilyHasCacheRootsAndFirefoxAnExtraSweepRoot)
{
    const fs::path home = "/h";
    EXPECT_EQ(browser_cache_root(Browser::Opera, home, BrowserLayout::MacOS), fs::path("/h/Library/Caches/com.operasoftware.Opera"));
    // Lookups for a single root answer nullopt where the browser has none, while those returning
    // lists answer with an empty vector.
    EXPECT_EQ(browser_cache_root(Browser::Safari, home, BrowserLayout::MacOS), std::nullopt);
    EXPECT_EQ(browser_sweep_roots(Browser::Firefox, home, BrowserLayout::MacOS),
              (std::vector<fs::path>{"/h/Library/Application Support/Firefox", "/h/Library/Caches/Firefox"}));
    EXPECT_EQ(browser_sweep_roots(Browser::Brave, home, BrowserLayout::Linux),
              (std::vector<fs::path>{"/h/.config/BraveSoftware/Brave-Browser", "/h/.cache/BraveSoftware/Brave-Browser"}));
    EXPECT_EQ(browser_profile_root(Browser::Arc, home, BrowserLayout::Linux), std::nullopt);
    EXPECT_EQ(browser_profile_roots(Browser::Opera, home, BrowserLayout::MacOS),
              (std::vector<fs::path>{"/h/Library/Application Support/com.operasoftware.Opera", "/h/Library/Application Support/Opera"}));
    EXPECT_EQ(browser_profile_roots(Browser::Opera, home, BrowserLayout::Linux), std::vector<fs::path>{"/h/.config/opera"});
    EXPECT_EQ(browser_profile_roots(Browser::Arc, home, BrowserLayout::Linux), std::vector<fs::path>{});
    EXPECT_EQ(browser_sweep_roots(Browser::Safari, home, BrowserLayout::Linux), std::vector<fs::path>{});
    // The vectors are compared in order, so the cache folder is expected between the older and the
    // newer profile folder.
    EXPECT_EQ(browser_sweep_roots(Browser::Firefox, home, BrowserLayout::Linux),
              (std::vector<fs::path>{"/h/.mozilla/firefox", "/h/.cache/mozilla/firefox", "/h/.config/mozilla/firefox"}));
}

// Firefox keeps using ~/.mozilla/firefox where it exists and starts newer homes in
// ~/.config/mozilla/firefox; a ~/.mozilla without firefox in it (native messaging hosts) does not count.
TEST(BrowserLocations, FirefoxDataFolderIsTheOneFirefoxUses)
{
    const TempDir home;
    // The layout knows Firefox roots, yet none exists in this empty home, so there is no active
    // one.
    EXPECT_EQ(active_profile_root(Browser::Firefox, home.path(), BrowserLayout::Linux), std::nullopt);
    fs::create_directories(home.path() / ".mozilla/native-messaging-hosts");
    fs::create_directories(home.path() / ".config/mozilla/firefox");
    EXPECT_EQ(active_profile_root(Browser::Firefox, home.path(), BrowserLayout::Linux), home.path() / ".config/mozilla/firefox");
    // Both folders exist from here on, and the older one wins.
    fs::create_directories(home.path() / ".mozilla/firefox");
    EXPECT_EQ(active_profile_root(Browser::Firefox, home.path(), BrowserLayout::Linux), home.path() / ".mozilla/firefox");
    EXPECT_EQ(active_profile_root(Browser::Chromium, home.path(), BrowserLayout::Linux), std::nullopt);
}

TEST(BrowserRunning, AsksPgrepForTheExactProcessNameIgnoringCase)
{
    FakeTools fakes;
    fakes.install("pgrep", FakeToolSpec{.stdout_text = "4242\n", .exit_code = 0});
    EXPECT_TRUE(is_browser_running(Browser::Brave, BrowserLayout::MacOS));
    EXPECT_TRUE(is_browser_running(Browser::Firefox, BrowserLayout::Linux));
    const auto calls = fakes.calls("pgrep");
    // Must stop the test on failure, because the next lines index both calls.
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-i", "-x", "Brave Browser"}));
    // pgrep takes its pattern as an extended regular expression, so one call covers both process
    // names, and -x requires the whole name to match.
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"-i", "-x", "firefox|firefox-esr"}));

    fakes.install("pgrep", FakeToolSpec{.exit_code = 1});
    EXPECT_FALSE(is_browser_running(Browser::Chromium, BrowserLayout::Linux));
    // pgrep exits with 1 when nothing matched and with 2 on a usage error; both count as not
    // running, as does a missing pgrep below.
    fakes.install("pgrep", FakeToolSpec{.exit_code = 2});
    EXPECT_FALSE(is_browser_running(Browser::Chromium, BrowserLayout::Linux));
    fakes.remove("pgrep");
    EXPECT_FALSE(is_browser_running(Browser::Chromium, BrowserLayout::Linux));
    // A browser the layout lacks is never running, and no process is started for it.
    fakes.install("pgrep", FakeToolSpec{.exit_code = 0});
    // Taken as a baseline so that the check compares counts before and after. The fake would
    // report a match if asked, so a false answer cannot come from pgrep.
    const std::size_t asked = fakes.calls("pgrep").size();
    EXPECT_FALSE(is_browser_running(Browser::Safari, BrowserLayout::Linux));
    EXPECT_EQ(fakes.calls("pgrep").size(), asked);
}

// A pgrep that never answers must not hold the scan: it is ended at its limit and counts as
// "not running".
TEST(BrowserRunning, AHungPgrepCountsAsNotRunning)
{
    FakeTools fakes;
    // Exit code 0 would mean a match, so the false result has to come from ending the hung
    // process, not from its status.
    fakes.install("pgrep", FakeToolSpec{.exit_code = 0, .hang = true});
    EXPECT_FALSE(is_browser_running(Browser::GoogleChrome, BrowserLayout::Linux));
}

}  // namespace
}  // namespace brisklane::privacy
