/*
 * Checks that listing, previewing, emptying and deleting from the Trash act on the intended
 * entries and report the right bytes. Tests fill the folders of a FakeHome, make the call, compare
 * the answer with an expected sentence or JSON text, and look at the disk for what went and what
 * stayed. Refusals are tried with a link, a plain file or another user's folder where the Trash
 * should be, and what a link points at must survive. Some checks hinge on user rights: one needs
 * root to give a folder away, another runs as an unprivileged user.
 */
#include "safety/trash_commands.h"

#include <unistd.h>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "core/file_read.h"
#include "core/wire_path.h"
#include "support/fake_home.h"
#include "support/gio_trash.h"
#include "support/unprivileged.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::write_file_of_size;

TEST(ListTrash, SizesLargestFirstAndCountsSharedLinksOnce)
{
    FakeHome home;
    write_file_of_size(home.trash() / "small.bin", 4096);
    write_file_of_size(home.trash() / "big" / "inner.bin", 65536);
    fs::create_hard_link(home.trash() / "small.bin", home.trash() / "small-link.bin");
    fs::create_directory_symlink(home.path() / "Documents", home.trash() / "docs-link");
    testing_support::write_text_file(home.trash() / "old.txt", "old");
    testing_support::set_mtime(home.trash() / "old.txt", -315619200);  // 1960

    const TrashListing listing = list_trash_items({home.trash()});
    // Five entries: small.bin, small-link.bin, big, docs-link and old.txt. inner.bin lies within
    // big and is not listed by itself.
    ASSERT_EQ(listing.item_count, 5u);
    EXPECT_EQ(listing.items[0].name, "big");
    EXPECT_TRUE(listing.items[0].is_dir);
    EXPECT_EQ(listing.items[0].size, 65536u);
    // The two links of one file free nothing alone, and their bytes once together.
    std::uint64_t alone = 0;
    for (const TrashItem& item : listing.items)
        alone += item.size;
    EXPECT_EQ(listing.total_size, alone + 4096u);
    for (const TrashItem& item : listing.items) {
        if (item.name == "docs-link") {
            EXPECT_FALSE(item.is_dir) << "a link to a folder is not a folder";
        }
        if (item.name == "old.txt") {
            EXPECT_FALSE(item.modified) << "a time before 1970 is null";
        }
        if (item.name.starts_with("small")) {
            EXPECT_EQ(item.size, 0u);
        }
    }
    EXPECT_EQ(core::Json(TrashItem{"/t/a", "a", 1, false, std::nullopt}).dump(),
              R"({"path":"/t/a","name":"a","size":1,"is_dir":false,"modified":null})");
}

TEST(EmptyTrash, DryRunChangesNothingAndWarns)
{
    FakeHome home;
    // An empty Trash still gives the warning, with 0 items and no paths.
    EXPECT_EQ(core::Json(empty_trash_preview({home.trash()})).dump(),
              R"({"paths":[],"total_bytes":0,"warnings":["Permanently delete 0 items from Trash"]})");
    testing_support::write_text_file(home.trash() / "a", "a");
    EXPECT_EQ(empty_trash_preview({home.trash()}).warnings.at(0), "Permanently delete 1 items from Trash");
    EXPECT_TRUE(fs::exists(home.trash() / "a"));
}

// The real volume Trash folders of the machine running the tests stay out of reach: each test
// names its own stand-in folder.
TEST(EmptyTrash, RemovesEverythingButWhatLinksPointAt)
{
    FakeHome home;
    // Reachable from the Trash through docs-link, so a removal that went through the link would
    // take this file.
    const fs::path kept = home.write_text("Documents/keep.txt", "keep");
    write_file_of_size(home.trash() / "folder" / "data.bin", 8192);
    testing_support::write_text_file(home.trash_info() / "folder.trashinfo", "[Trash Info]\nPath=/x/folder\n");
    // A description with no matching entry in the Trash must go as well, though nothing is counted
    // for it.
    testing_support::write_text_file(home.trash_info() / "never-arrived.trashinfo", "[Trash Info]\n");
    fs::create_directory_symlink(home.path() / "Documents", home.trash() / "docs-link");
    write_file_of_size(home.legacy_trash() / "older.bin", 4096);
    const fs::path volume = home.make_dir("volume/.Trashes/501");
    write_file_of_size(volume / "old.bin", 4096);
    // 8192 from data.bin, 4096 from older.bin and 4096 from old.bin make 16384; the link and the
    // two .trashinfo files are removed but add nothing. The volume's folder is passed in, while
    // the ones under home are found by the call itself.
    EXPECT_EQ(bytes_reclaimed_json(empty_trash_all({volume})).dump(), R"({"bytes_reclaimed":{"Ok":16384}})");
    EXPECT_TRUE(fs::is_empty(home.trash()));
    EXPECT_TRUE(fs::is_empty(home.trash_info())) << "the desktop's Trash is its files and their info together";
    EXPECT_TRUE(fs::is_empty(home.legacy_trash()));
    EXPECT_TRUE(fs::is_empty(volume));
    EXPECT_EQ(core::read_file(kept).value(), "keep");
}

// Emptying and deleting from the Trash delete for good: a ~/.Trash that is not a real folder of
// this user is refused whole, and what it points at is untouched.
struct TrashFolderCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores and must be
    // unique in the table.
    const char* name;
    // Puts something other than the user's own folder at `trash`; `target` holds a file.
    std::function<void(const fs::path& trash, const fs::path& target)> make;
    const char* what;  // the sentence's middle part
};
void PrintTo(const TrashFolderCase& c, std::ostream* os) { *os << c.name; }
class EmptyTrashFolder : public testing::TestWithParam<TrashFolderCase> {};

TEST_P(EmptyTrashFolder, RefusesAnythingButTheUsersOwnFolder)
{
    FakeHome home;
    const fs::path target = home.make_dir("Documents/Taxes");
    testing_support::write_text_file(target / "2025.pdf", "keep");
    fs::remove_all(home.legacy_trash());
    GetParam().make(home.legacy_trash(), target);
    // A skip or a fatal failure inside make ends just that lambda, so the test body has to look
    // for it and stop by itself.
    if (IsSkipped() || HasFatalFailure())
        return;

    const auto emptied = empty_trash_all({});
    ASSERT_FALSE(emptied) << "emptied, freeing " << *emptied;
    EXPECT_EQ(emptied.error(), "Refusing to empty the Trash: " + home.legacy_trash().string() + GetParam().what);
    // With the link in place this path leads to the real 2025.pdf in target, so it is the folder
    // that must be judged, not the entry.
    const auto deleted = delete_trash_items_checked({(home.legacy_trash() / "2025.pdf").string()}, {home.legacy_trash()});
    ASSERT_FALSE(deleted) << "deleted, freeing " << *deleted;
    EXPECT_EQ(deleted.error(), "Refusing to delete from the Trash: " + home.legacy_trash().string() + GetParam().what);
    EXPECT_EQ(core::read_file(target / "2025.pdf").value_or(""), "keep");
}

INSTANTIATE_TEST_SUITE_P(Folders, EmptyTrashFolder, testing::Values(
    TrashFolderCase{"symbolic_link",
        [](const fs::path& trash, const fs::path& target) { fs::create_directory_symlink(target, trash); },
        " is a symbolic link, not a folder. Nothing was deleted."},
    TrashFolderCase{"plain_file",
        [](const fs::path& trash, const fs::path&) { testing_support::write_text_file(trash, "x"); },
        " is not a folder. Nothing was deleted."},
    TrashFolderCase{"another_users_folder",
        [](const fs::path& trash, const fs::path& target) {
            fs::create_directory(trash);
            // The entry exists here, so the refusal comes from the folder's owner and not from a
            // missing file.
            fs::copy(target / "2025.pdf", trash / "2025.pdf");
            BRISKLANE_SKIP_UNLESS_ROOT("needs root to give a folder away");
            ASSERT_EQ(::chown(trash.c_str(), testing_support::kUnprivilegedUid, testing_support::kUnprivilegedGid), 0)
                << "root could not give a folder away";
        },
        " belongs to another user. Nothing was deleted."}),
    [](const testing::TestParamInfo<TrashFolderCase>& info) { return info.param.name; });

// The desktop's Trash folder itself may be a link too: what it points at is never emptied,
// its `files` not deleted from.
TEST(EmptyTrash, RefusesADesktopTrashThatIsALink)
{
    FakeHome home;
    const fs::path target = home.make_dir("Documents/Taxes");
    testing_support::write_text_file(target / "files" / "2025.pdf", "keep");
    const fs::path root = home.trash().parent_path();
    // The link is made at root itself, which needs its parent to exist and root not to.
    fs::create_directories(root.parent_path());
    fs::create_directory_symlink(target, root);

    const auto emptied = empty_trash_all({});
    ASSERT_FALSE(emptied) << "emptied, freeing " << *emptied;
    EXPECT_EQ(emptied.error(), "Refusing to empty the Trash: " + root.string() + " is a symbolic link, not a folder. Nothing was deleted.");
    // Here files is a real folder and the link lies one level above it, so checking the given
    // folder alone would not notice it.
    const auto deleted = delete_trash_items_checked({(home.trash() / "2025.pdf").string()}, {home.trash()});
    ASSERT_FALSE(deleted) << "deleted, freeing " << *deleted;
    EXPECT_EQ(deleted.error(), "Refusing to delete from the Trash: " + root.string() + " is a symbolic link, not a folder. Nothing was deleted.");
    EXPECT_EQ(core::read_file(target / "files" / "2025.pdf").value_or(""), "keep");
}

TEST(EmptyTrash, WithoutATrashFolderReclaimsNothing)
{
    FakeHome home;
    fs::remove_all(home.legacy_trash());
    // Nothing to empty is a success of 0 bytes. A failure takes the Err form instead, checked
    // below with a made-up text.
    EXPECT_EQ(bytes_reclaimed_json(empty_trash_all({})).dump(), R"({"bytes_reclaimed":{"Ok":0}})");
    EXPECT_EQ(bytes_reclaimed_json(std::unexpected("no")).dump(), R"({"bytes_reclaimed":{"Err":"no"}})");
}

struct InsideCase {
    const char* name;
    const char* path;  // "@" stands for the Trash folder
    // True when the path must be accepted; the accepted cases all name a.txt, which the test then
    // expects gone.
    bool inside;
};
void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }
class DeleteTrashItems : public testing::TestWithParam<InsideCase> {};

TEST_P(DeleteTrashItems, DeletesOnlyDirectEntriesOfATrashFolder)
{
    FakeHome home;
    const fs::path trash = home.trash();
    testing_support::write_text_file(trash / "a.txt", "aaaa");
    testing_support::write_text_file(trash / "dir" / "inner.txt", "i");
    testing_support::write_text_file(home.path() / "sibling.txt", "s");
    std::string path = GetParam().path;
    // Swaps the marker for the real folder, so each path needs an @: without one, find gives npos
    // and replace throws. In a.txt@ the folder lands after the name, which leaves a path with no
    // leading slash.
    path.replace(path.find('@'), 1, trash.string());

    auto result = delete_trash_items_checked({path}, {trash});
    if (GetParam().inside) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_FALSE(fs::exists(trash / "a.txt"));
        return;
    }
    ASSERT_FALSE(result);
    // The message repeats the path as it was given, dots and slashes included, not a tidied form.
    EXPECT_EQ(result.error(), "Refusing to delete an item outside the Trash: " + path);
    EXPECT_TRUE(fs::exists(trash / "a.txt"));
    EXPECT_TRUE(fs::exists(trash / "dir" / "inner.txt"));
    EXPECT_TRUE(fs::exists(home.path() / "sibling.txt"));
}

// Four spellings come down to the same direct entry and are accepted. The rest are refused: the
// folder itself, an entry one level too deep, a way out through .., and a path that is not
// absolute.
INSTANTIATE_TEST_SUITE_P(Paths, DeleteTrashItems, testing::Values(
    InsideCase{"direct_entry",      "@/a.txt",           true},
    InsideCase{"trailing_slash",    "@/a.txt/",          true},
    InsideCase{"doubled_separator", "@//a.txt",          true},
    InsideCase{"dot_component",     "@/./a.txt",         true},
    InsideCase{"trash_itself",      "@",                 false},
    InsideCase{"nested_entry",      "@/dir/inner.txt",   false},
    InsideCase{"sibling",           "@/../sibling.txt",  false},
    InsideCase{"relative",          "a.txt@",            false}),
    [](const testing::TestParamInfo<InsideCase>& info) { return info.param.name; });

TEST(DeleteTrashItemsChecked, EmptyListFreesNothing)
{
    EXPECT_EQ(delete_trash_items_checked({}, {}).value(), 0u);
}

TEST(DeleteTrashItemsChecked, AlsoForgetsTheDescriptionOfAFreedesktopEntry)
{
    FakeHome home;
    // The name carries the user's id, as the Freedesktop Trash layout has it for a volume, so it
    // is built from getuid for whoever runs the test.
    const fs::path per_user = home.path() / "vol" / (".Trash-" + std::to_string(::getuid()));
    testing_support::write_text_file(per_user / "files" / "a.txt", "a");
    testing_support::write_text_file(per_user / "info" / "a.txt.trashinfo", "[Trash Info]\n");
    // Just the path under files is given; the description is found from it, files/a.txt leading to
    // info/a.txt.trashinfo.
    ASSERT_TRUE(delete_trash_items_checked({(per_user / "files" / "a.txt").string()}, {per_user / "files"}));
    EXPECT_FALSE(fs::exists(per_user / "files" / "a.txt"));
    EXPECT_FALSE(fs::exists(per_user / "info" / "a.txt.trashinfo"));
}

// An entry that resists emptying (here a folder whose entries this user may not remove) is told,
// with how many entries remain, instead of an emptied Trash.
TEST(EmptyTrash, TellsWhatRemainsWhenAnEntryResists)
{
    FakeHome home;
    testing_support::write_text_file(home.trash() / "gone.txt", "gone");
    testing_support::write_text_file(home.trash() / "locked" / "kept.txt", "kept");
    testing_support::give_to_unprivileged_user(home.path());
    // Removing an entry needs write permission on the folder that holds it. At 0555, kept.txt
    // cannot go, so locked never becomes empty and stays too. Root would not be stopped by this,
    // hence the unprivileged run.
    ASSERT_EQ(::chmod((home.trash() / "locked").c_str(), 0555), 0);

    testing_support::run_as_unprivileged([&] {
        const auto emptied = empty_trash_all({});
        ASSERT_FALSE(emptied) << "answered " << *emptied << " freed";
        // The count is of entries in the Trash: locked is the 1, and kept.txt inside it is not
        // counted apart. Just the opening is compared; what follows it is left open.
        EXPECT_TRUE(emptied.error().starts_with("The Trash could not be fully emptied (1 item(s) remain)")) << emptied.error();
        EXPECT_FALSE(fs::exists(home.trash() / "gone.txt"));
        EXPECT_TRUE(fs::exists(home.trash() / "locked" / "kept.txt"));
    });
}

// Two items the desktop put in the Trash whose names differ only in bytes that are no text are
// two items of the view, each named by its exact bytes in the wire form; deleting one by the path
// the view gave deletes that one only, and a path that names nothing is a failure.
TEST(TrashView, ListsAndDeletesNamesThatAreNotTextByTheirBytes)
{
    testing_support::require_gio();
    // A skip or failure raised in require_gio returns from that helper alone, so it is looked for
    // here.
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure() || !testing_support::gio_test_body_runs_here())
        return;
    FakeHome home;
    const std::string ff = "bad\xff" "name.bin";
    const std::string fe = "bad\xfe" "name.bin";
    const fs::path first = home.write_text(fs::path("Downloads") / ff, "ff bytes");
    const fs::path second = home.write_text(fs::path("Downloads") / fe, "fe");
    ASSERT_TRUE(testing_support::gio_trash({first.string(), second.string()})) << "gio trash failed";
    ASSERT_FALSE(fs::exists(first));

    const core::Json listing(list_trash_items(user_trash_dirs({})));
    ASSERT_EQ(listing["item_count"], 2u) << listing.dump();
    // Keyed by wire name, so two names flattened to the same text would leave one entry and fail
    // the size check below.
    std::map<std::string, std::string> paths;  // wire name -> wire path
    for (const auto& item : listing["items"])
        paths[item["name"].get<std::string>()] = item["path"].get<std::string>();
    // A byte that is no text becomes a NUL and two hex digits, so 0xff turns into NUL, F, F. The
    // length is given because a plain literal would end at the NUL: 3 + 1 + 2 + 8 = 14 characters.
    const std::string ff_wire("bad\0FFname.bin", 14);
    const std::string fe_wire("bad\0FEname.bin", 14);
    ASSERT_EQ(paths.size(), 2u) << "two names became one: " << listing.dump();
    ASSERT_TRUE(paths.contains(ff_wire) && paths.contains(fe_wire)) << listing.dump();
    EXPECT_EQ(paths[ff_wire], (home.trash() / "bad").string() + std::string("\0FFname.bin", 11));

    const auto path = core::path_from_wire(paths[ff_wire]);
    ASSERT_TRUE(path) << path.error();
    const auto freed = delete_trash_items({*path}, {});
    ASSERT_TRUE(freed) << freed.error();
    EXPECT_GT(*freed, 0u);
    EXPECT_FALSE(fs::exists(home.trash() / ff));
    EXPECT_FALSE(fs::exists(home.trash_info() / (ff + ".trashinfo")));
    EXPECT_EQ(core::read_file(home.trash() / fe).value_or(""), "fe");
    EXPECT_TRUE(fs::exists(home.trash_info() / (fe + ".trashinfo")));

    // The path lies directly in the Trash, so it is not refused as outside; the system's own error
    // for the missing entry comes through.
    const auto again = delete_trash_items({*path}, {});
    ASSERT_FALSE(again) << "deleting what is not there answered " << *again;
    EXPECT_NE(again.error().find("No such file or directory"), std::string::npos) << again.error();
}

}  // namespace
}  // namespace brisklane::safety
