/*
 * Checks how applications are read from Linux desktop entries and how cache folders are then
 * matched to applications. Parameterised cases each write one entry into a temporary folder and
 * compare the parsed name and program. The discovery test lays out a user folder beside a system
 * folder and expects duplicates and excluded applications to drop out. The cache test builds its
 * application list by hand, so matching is checked without any entry files.
 */
#include "junk/desktop_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text_file;

struct EntryCase {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* text;      // the file's content (hand-written in the desktop entry format)
    const char* expected;  // "name/executable", or nullptr: no application
};
// gtest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
class ReadDesktopEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(ReadDesktopEntry, ReadsTheApplication)
{
    const EntryCase& c = GetParam();
    const TempDir dir;
    const fs::path file = dir.path() / "org.example.Notes.desktop";
    write_text_file(file, c.text);
    const auto app = read_desktop_entry(file);
    if (c.expected == nullptr) {
        // The streamed message is evaluated only when the expectation fails, that is when app
        // holds a value, so the dereference never meets an empty result.
        EXPECT_FALSE(app) << app->name;
        return;
    }
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name + "/" + app->executable, c.expected);
    // Both identifiers are the file name without ".desktop"; the blank_name case expects the same
    // text as its name.
    EXPECT_EQ(app->bundle_id, "org.example.Notes");
    EXPECT_EQ(app->bundle_stem, "org.example.Notes");
}

// The expected program is a base name, without folder or arguments: "env GDK_BACKEND=x11
// notes-bin" passes over env and the assignment and gives notes-bin, and the quoted path survives
// its space. For "flatpak run" the application id stands in for the program. Keys count only
// inside [Desktop Entry], whether an action group comes before or after it.
INSTANTIATE_TEST_SUITE_P(Entries, ReadDesktopEntry, testing::Values(
    EntryCase{"plain", "[Desktop Entry]\nType=Application\nName=Notes\nName[de]=Notizen\nExec=/usr/bin/notes %F\n", "Notes/notes"},
    EntryCase{"env_and_assignments", "[Desktop Entry]\nType=Application\nName=Notes\nExec=env GDK_BACKEND=x11 notes-bin\n",
              "Notes/notes-bin"},
    EntryCase{"quoted_program", "[Desktop Entry]\nType=Application\nName=Notes\nExec=\"/opt/My Notes/notes\" %U\n", "Notes/notes"},
    EntryCase{"flatpak_launcher", "[Desktop Entry]\nType=Application\nName=Notes\nExec=/usr/bin/flatpak run org.example.Notes\n",
              "Notes/org.example.Notes"},
    EntryCase{"blank_name", "[Desktop Entry]\nType=Application\nName=  \nExec=notes\n", "org.example.Notes/notes"},
    EntryCase{"keys_of_an_action_group", "[Desktop Action new]\nExec=other\n[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n",
              "Notes/notes"},
    EntryCase{"hidden", "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\nHidden=true\n", nullptr},
    EntryCase{"link", "[Desktop Entry]\nType=Link\nName=Notes\nURL=https://example.org\n", nullptr},
    EntryCase{"no_exec", "[Desktop Entry]\nType=Application\nName=Notes\n", nullptr},
    EntryCase{"exec_only_in_an_action", "[Desktop Entry]\nType=Application\nName=Notes\n[Desktop Action a]\nExec=notes\n", nullptr}),
    [](const testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

void write_entry(const fs::path& dir, const std::string& id, const std::string& name, const std::string& exec)
{
    // Discovery is given the parent folder and looks in "applications" below it by itself.
    write_text_file(dir / "applications" / (id + ".desktop"),
                    "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n");
}

// The user's own folder hides the system's entry of the same id; the browsers, chat apps and
// editors that other categories read are left out, and so is a second entry of one program.
TEST(DiscoverDesktopApps, FirstFolderWinsAndOtherCategoriesAppsAreLeftOut)
{
    const TempDir data, system;
    write_entry(data.path(), "notes", "My Notes", "notes");
    write_entry(system.path(), "notes", "Notes", "notes");
    // Its id is new, but "/usr/bin/notes --background" comes down to the program notes, which the
    // user's entry already holds.
    write_entry(system.path(), "notes-autostart", "Notes Helper", "/usr/bin/notes --background");
    write_entry(system.path(), "firefox", "Firefox", "firefox %u");
    write_entry(system.path(), "jetbrains-idea", "IntelliJ IDEA", "idea");
    write_entry(system.path(), "com.slack.Slack", "Slack", "flatpak run com.slack.Slack");
    write_entry(system.path(), "vlc", "VLC", "/usr/bin/vlc --started-from-file %U");

    platform::LinuxHomeFolders folders{.data = data.path(), .data_dirs = {system.path()}};
    std::vector<std::string> found;
    for (const DiscoveredApp& app : discover_desktop_apps(folders))
        found.push_back(app.name + "/" + app.executable);
    EXPECT_EQ(found, (std::vector<std::string>{"My Notes/notes", "VLC/vlc"}));
}

TEST(OwnedLinuxCacheFolders, MatchTheDesktopIdOrTheProgram)
{
    const TempDir cache;
    for (const char* name : {"org.example.Viewer", "VLC", "go", "unrelated"})
        fs::create_directories(cache.path() / name);
    // The name matches the Notes application exactly, so only its being a link keeps it out of the
    // result.
    fs::create_directory_symlink(cache.path() / "unrelated", cache.path() / "notes");
    const std::vector<DiscoveredApp> apps{
        {.name = "Viewer", .bundle_id = "org.example.Viewer", .executable = "viewer", .bundle_stem = "org.example.Viewer"},
        {.name = "VLC", .bundle_id = "vlc", .executable = "vlc", .bundle_stem = "vlc"},
        {.name = "Go", .bundle_id = "go", .executable = "go", .bundle_stem = "go"},  // too short to own anything
        {.name = "Notes", .bundle_id = "notes", .executable = "notes", .bundle_stem = "notes"},
    };
    // Each pair is a folder name and an index into apps. "VLC" matches the id "vlc" despite its
    // case, and comes first because the order is that of the folder names by byte, not that of
    // apps.
    EXPECT_EQ(owned_linux_cache_folders(cache.path(), apps, FolderListings{}),
              (std::vector<std::pair<std::string, std::size_t>>{{"VLC", 1}, {"org.example.Viewer", 0}}));
}

}  // namespace
}  // namespace brisklane::junk
