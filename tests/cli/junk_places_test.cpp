// `jvq junk --apply` and `jvq dev-junk --apply` on homes whose junk lies where the plain fixtures
// put none: names that are not UTF-8, a cache folder that leads to the documents, a cache folder
// that is a memory volume of its own, projects seen again through a bind mount. Each is built
// from the very condition: real names, real links, real mounts in the test's own namespace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/dev_junk_command.h"
#include "cli/junk_command.h"
#include "cli/junk_listing.h"
#include "cli/text_format.h"
#include "cli_harness.h"
#include "safety/history.h"
#include "support/byte_names_home.h"
#include "support/fake_home.h"
#include "support/junk_home.h"
#include "support/scoped_mount.h"

namespace brisklane::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::CapturedRun;
using testing_support::FakeHome;
using testing_support::kMiB;

bool is_there(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

// The original paths the clean's one session recorded.
std::vector<std::string> recorded_paths()
{
    auto history = safety::list_cleanup_history();
    EXPECT_TRUE(history) << history.error();
    std::vector<std::string> paths;
    if (history && history->size() == 1)
        for (const auto& entry : history->front().deleted_files)
            paths.push_back(entry.original_path);
    std::ranges::sort(paths);
    return paths;
}

TEST(JunkPlaces, NamesThatAreNotUtf8AreListedAndCleanedByTheirBytes)
{
    testing_support::ByteNamesHome fixture;
    CapturedRun run;
    run.context.applications_root = fixture.applications_root();
    const fs::path& home = fixture.home();
    const std::vector<fs::path> cleaned{home / ".cache/bad\xFF\xFE", home / ".cache/caf\xE9-notes", home / ".cache/caf\xE9.bin",
                                        home / ".cache/fontconfig"};

    EXPECT_EQ(run_junk(run.context, Junk{true}), 0) << run.err.str();
    EXPECT_EQ(run.err.str(), "");
    for (const fs::path& path : cleaned) {
        EXPECT_NE(run.out.str().find(shown_path(path)), std::string::npos) << shown_path(path) << " is not listed";
        EXPECT_FALSE(is_there(path)) << shown_path(path) << " is still in place";
        EXPECT_TRUE(is_there(fixture.fake_home().trash() / path.filename())) << shown_path(path) << " is not in the Trash";
    }
    std::vector<std::string> expected;
    for (const fs::path& path : cleaned)
        expected.push_back(path.native());
    std::ranges::sort(expected);
    EXPECT_EQ(recorded_paths(), expected);
}

TEST(JunkPlaces, AProjectWhoseNameIsNotUtf8IsCleanedByItsBytes)
{
    testing_support::ByteNamesHome fixture;
    CapturedRun run;
    const fs::path& home = fixture.home();

    EXPECT_EQ(run_dev_junk(run.context, DevJunk{true}), 0) << run.err.str();
    EXPECT_EQ(run.err.str(), "");
    for (const char* dist : {"Projects/caf\xE9/dist", "Projects/plain/dist"})
        EXPECT_FALSE(is_there(home / dist)) << shown_path(home / dist) << " is still in place";
    EXPECT_TRUE(is_there(home / "Projects/caf\xE9/node_modules")) << "a reviewed item was cleaned";
    EXPECT_EQ(recorded_paths(), (std::vector<std::string>{(home / "Projects/caf\xE9/dist").native(),
                                                          (home / "Projects/plain/dist").native()}));
}

// ~/.cache made a link to ~/Documents: its entries are the user's documents, not caches.
TEST(JunkPlaces, ACacheFolderLinkedToTheDocumentsCleansNoneOfThem)
{
    FakeHome home;
    testing_support::TempDir system;
    testing_support::ScopedXdgFolders xdg{home.path(), system.path() / "share"};
    const fs::path thesis = home.write_sized("Documents/thesis.txt", 4096);
    const fs::path plan = home.write_sized("Documents/projects/plan.txt", 4096);
    fs::create_directory_symlink(home.path() / "Documents", home.path() / ".cache");
    CapturedRun run;
    run.context.applications_root = system.path();

    EXPECT_EQ(run_junk(run.context, Junk{true}), 0) << run.err.str();
    EXPECT_EQ(run.out.str().find("thesis.txt"), std::string::npos) << run.out.str();
    EXPECT_TRUE(is_there(thesis));
    EXPECT_TRUE(is_there(plan));
}

// A memory volume mounted on ~/.cache: the clean moves its caches into that volume's own Trash,
// which frees nothing there until it is emptied. The answer says so rather than "Cleaned", and
// the Trash folder the move made is no cache the next scan offers.
TEST(JunkPlaces, ACacheFolderOnAVolumeOfItsOwnSaysWhatStaysThere)
{
    FakeHome home;
    testing_support::TempDir system;
    testing_support::ScopedXdgFolders xdg{home.path(), system.path() / "share"};
    const testing_support::TmpfsVolume cache{home.path() / ".cache"};
    BRISKLANE_SKIP_UNLESS_MOUNTED(cache.error() != 0, "a tmpfs on ~/.cache");
    home.write_sized(".cache/thumbnails/large/a.png", 8192);
    home.write_sized(".cache/fontconfig/cache-8", 4096);
    const fs::path volume_trash = home.path() / (".cache/.Trash-" + std::to_string(::geteuid()));

    CapturedRun first;
    first.context.applications_root = system.path();
    EXPECT_EQ(run_junk(first.context, Junk{true}), 0) << first.err.str();
    EXPECT_FALSE(is_there(home.path() / ".cache/thumbnails"));
    // The volume's top is the user's own folder, so the move makes its Trash there.
    EXPECT_TRUE(is_there(volume_trash / "files/thumbnails"));
    EXPECT_TRUE(is_there(volume_trash / "files/fontconfig"));
    const std::string out = first.out.str();
    const std::string answer = out.substr(out.rfind("\n", out.size() - 2) + 1);
    EXPECT_EQ(answer, "  Moved " + format_size(12288) + " to the Trash of the volume at " + shown_path(home.path() / ".cache")
                          + " (recoverable) — freed only when that Trash is emptied.\n")
        << out;
    EXPECT_EQ(out.find("Cleaned "), std::string::npos) << "what stays on the volume was called cleaned:\n" << out;

    home.write_sized(".cache/thumbnails/large/b.png", 4096);
    CapturedRun second;
    second.context.applications_root = system.path();
    EXPECT_EQ(run_junk(second.context, Junk{true}), 0) << second.err.str();
    EXPECT_EQ(second.out.str().find(".Trash-"), std::string::npos) << "a Trash was offered as a cache:\n" << second.out.str();
    EXPECT_FALSE(is_there(home.path() / ".cache/thumbnails"));
}

// Output redirected into a cache folder (`jvq junk --apply > ~/.cache/app/run.log`) is a file
// this process holds open: the clean leaves its folder in place, says so, and counts it nowhere.
TEST(JunkPlaces, AFolderHoldingAFileThisProcessHasOpenStaysInPlace)
{
    FakeHome home;
    testing_support::TempDir system;
    testing_support::ScopedXdgFolders xdg{home.path(), system.path() / "share"};
    const fs::path log = home.write_sized(".cache/app/run.log", 8192);
    home.write_sized(".cache/fontconfig/cache-8", 4096);
    std::ofstream writing(log, std::ios::app);
    ASSERT_TRUE(writing);
    CapturedRun run;
    run.context.applications_root = system.path();

    EXPECT_EQ(run_junk(run.context, Junk{true}), 0) << run.err.str();
    EXPECT_TRUE(is_there(log));
    EXPECT_FALSE(is_there(home.path() / ".cache/fontconfig"));
    const std::string out = run.out.str();
    EXPECT_NE(out.find("  Left 1 item(s) in place: this program has them open.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Cleaned " + format_size(4096) + " — moved to Trash (recoverable).\n"), std::string::npos) << out;
    EXPECT_EQ(recorded_paths(), std::vector<std::string>{(home.path() / ".cache/fontconfig").native()});
}

// ~/Projects bound at ~/work as well (both are project roots): each project is listed once, and
// the clean then moves each folder once instead of failing on the second spelling.
TEST(JunkPlaces, ProjectsSeenThroughABindMountAreListedAndCleanedOnce)
{
    FakeHome home;
    home.write_text("Projects/app/Cargo.toml", "[package]\n");
    testing_support::allocate_file(home.path() / "Projects/app/target/debug/app", 21 * kMiB);
    home.write_text("Projects/web/package.json", "{}\n");
    testing_support::allocate_file(home.path() / "Projects/web/dist/bundle.js", 21 * kMiB);
    const testing_support::ScopedMount bound{home.path() / "Projects", home.make_dir("work")};
    BRISKLANE_SKIP_UNLESS_MOUNTED(bound.error() != 0, "a bind mount of ~/Projects on ~/work");
    CapturedRun run;

    EXPECT_EQ(run_dev_junk(run.context, DevJunk{true}), 0) << run.err.str();
    EXPECT_EQ(run.err.str(), "");
    EXPECT_NE(run.out.str().find("2 items, " + format_size(42 * kMiB) + " total"), std::string::npos) << run.out.str();
    EXPECT_FALSE(is_there(home.path() / "Projects/app/target"));
    EXPECT_FALSE(is_there(home.path() / "Projects/web/dist"));
    EXPECT_EQ(recorded_paths().size(), 2u);
}

}  // namespace
}  // namespace brisklane::cli
