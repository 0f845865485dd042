/*
 * Checks how recent-item lists become labels, counts and names, working from the smallest unit
 * outwards. The first tests map a file stem to a label and kind. The next build keyed archives in
 * memory and pass them through entries_of to read_list_entries. The last group writes such
 * archives into a fake home and runs the folder walk over them, covering order, skipped files, odd
 * names and refused access. A missing count is kept apart from zero throughout: it means the list
 * could not be read, not that it was empty.
 */
#include "privacy/recent_items.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "privacy_fixtures.h"
#include "support/fake_home.h"
#include "support/plist_builder.h"
#include "support/unprivileged.h"

namespace brisklane::privacy {
using core::PlistDocument;

namespace {

namespace fs = std::filesystem;
using testing_support::Plist;
using fixtures::recent_list_archive;
using testing_support::FakeHome;

// Must stay relative: joining an absolute path onto home_.path() would replace the home, and the
// tests would then write outside the fake one.
const fs::path kLists = "Library/Application Support/com.apple.sharedfilelist";

// The stem is the file name without its list extension, and per_app_folder tells whether the file
// lies in the folder that holds one list per application.
struct LabelCase {
    const char* name;
    const char* stem;
    bool per_app_folder;
    const char* label;
    const char* kind;
};
// GoogleTest finds this through the argument's namespace, so it has to stay beside LabelCase;
// failures then show the case name instead of raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
class RecentListLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(RecentListLabel, FollowsTheLoweredStem)
{
    const ListLabel got = recent_list_label(GetParam().stem, GetParam().per_app_folder);
    EXPECT_EQ(got.label, GetParam().label);
    EXPECT_EQ(got.kind, GetParam().kind);
}

// Matching ignores case, as RECENTApplications shows, but an unmatched stem is returned in its own
// spelling. FavoriteVolumes counts only at the end of the stem: with ".old" behind it the whole
// stem becomes the label. The per-application flag is decided before the stem is looked at.
INSTANTIATE_TEST_SUITE_P(Stems, RecentListLabel, ::testing::Values(
    LabelCase{"applications_any_case", "com.apple.LSSharedFileList.RECENTApplications", false, "Recent Applications", "applications"},
    LabelCase{"documents", "com.apple.LSSharedFileList.RecentDocuments", false, "Recent Documents", "documents"},
    LabelCase{"servers", "com.apple.LSSharedFileList.RecentServers", false, "Recent Servers", "servers"},
    LabelCase{"hosts_are_servers", "com.apple.LSSharedFileList.RecentHosts", false, "Recent Hosts", "servers"},
    LabelCase{"favorite_volumes_suffix", "com.apple.LSSharedFileList.FavoriteVolumes", false, "Favorite Volumes", "other"},
    LabelCase{"favorite_volumes_not_at_end", "com.apple.LSSharedFileList.FavoriteVolumes.old", false,
              "com.apple.LSSharedFileList.FavoriteVolumes.old", "other"},
    LabelCase{"per_app_folder_wins", "com.apple.preview", true, "Recent Documents: com.apple.preview", "documents"},
    LabelCase{"other_keeps_case", "com.apple.LSSharedFileList.ProjectsItems", false, "com.apple.LSSharedFileList.ProjectsItems", "other"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// The archive must encode to a plist that parses, because the root is read straight after the
// check. Leaving out the namer means that bookmarks yield no names.
ListEntries entries_of(const Plist& archive, const BookmarkNamer& namer = {})
{
    const auto document = PlistDocument::parse(archive.binary());
    EXPECT_TRUE(document);
    return read_list_entries(document->root(), namer);
}

// Plist::uid(n) refers to position n in objects, so reordering the vector changes what every
// reference means. Without top the "$top" key is absent altogether, which is a different case from
// a "$top" of the wrong type.
Plist keyed(std::vector<Plist> objects, std::optional<Plist> top)
{
    if (!top)
        return Plist::dict({{"$objects", Plist::array(std::move(objects))}});
    return Plist::dict({{"$top", *top}, {"$objects", Plist::array(std::move(objects))}});
}

// The limit applies to the names alone: of 40 items, numbers 0 to 24 are named while the count
// stays 40.
TEST(RecentListArchive, CountsEveryItemAndNamesTheFirst25)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("Document " + std::to_string(i));
    const auto document = PlistDocument::parse(recent_list_archive(names));
    const ListEntries entries = read_list_entries(document->root(), {});
    EXPECT_EQ(entries.item_count, 40U);
    ASSERT_EQ(entries.names.size(), 25U);
    EXPECT_EQ(entries.names.front(), "Document 0");
    EXPECT_EQ(entries.names.back(), "Document 24");
}

// The root is object 7, whose items are objects 1, 5 and 6. Object 1 pairs its keys 2 and 3
// ("Name", "Bookmark") with the values 0 and 4. Object 5 has a plain name. Object 6 has just a
// bookmark that the namer cannot read, so it is counted but gives no name: three items, two names.
TEST(RecentListArchive, NamesFromNameThenBookmarkThroughKeyArrays)
{
    // Item 1 keeps its members in NS.keys/NS.objects; its "$null" name falls back to the bookmark.
    const Plist archive = keyed(
        {Plist::string("$null"),
         Plist::dict({{"NS.keys", Plist::array({Plist::uid(2), Plist::uid(3)})}, {"NS.objects", Plist::array({Plist::uid(0), Plist::uid(4)})}}),
         Plist::string("Name"), Plist::string("Bookmark"), Plist::data("book\x01\x02 bookmark of Report.pdf"),
         Plist::dict({{"Name", Plist::string("Notes.txt")}}),
         Plist::dict({{"Bookmark", Plist::data("alis")}}),
         Plist::dict({{"items", Plist::dict({{"NS.objects", Plist::array({Plist::uid(1), Plist::uid(5), Plist::uid(6)})}})}})},
        Plist::dict({{"root", Plist::uid(7)}}));
    // Answers for the one bookmark ending in Report.pdf and returns nothing for "alis", so both
    // outcomes of a bookmark lookup occur in one list.
    const ListEntries entries = entries_of(archive, [](std::string_view bookmark) -> std::optional<std::string> {
        return bookmark.ends_with("Report.pdf") ? std::optional<std::string>("Report.pdf") : std::nullopt;
    });
    EXPECT_EQ(entries.item_count, 3U);
    EXPECT_EQ(entries.names, (std::vector<std::string>{"Report.pdf", "Notes.txt"}));
    EXPECT_EQ(entries_of(archive).names, std::vector<std::string>{"Notes.txt"}) << "no bookmark reader: no name";
}

// A count of 0 is a readable, empty list; nullopt is an archive that does not hold a well-formed
// list.
struct ShapeCase {
    const char* name;
    Plist archive;
    std::optional<std::uint64_t> count;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
class RecentListShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RecentListShape, CountsOnlyWellFormedLists)
{
    EXPECT_EQ(entries_of(GetParam().archive).item_count, GetParam().count);
}

// The root dictionary takes position 0, so the first extra object is uid 1, the second uid 2, and
// so on.
Plist with_items(std::vector<Plist> extra_objects, std::vector<Plist> item_refs)
{
    std::vector<Plist> objects{Plist::dict({{"items", Plist::array(std::move(item_refs))}})};
    for (Plist& o : extra_objects)
        objects.push_back(std::move(o));
    return keyed(std::move(objects), Plist::dict({{"root", Plist::uid(0)}}));
}

// One bad item voids the whole count instead of lowering it: uid 2 leads to a string in one case,
// and uid 9 points past two objects in another. Without "$top" the dictionaries holding a bookmark
// are counted, two of three here; if there are none the result is nullopt, not 0.
INSTANTIATE_TEST_SUITE_P(Archives, RecentListShape, ::testing::Values(
    ShapeCase{"empty_item_array", with_items({}, {}), 0},
    ShapeCase{"item_that_is_not_a_dictionary", with_items({Plist::dict({}), Plist::string("x")}, {Plist::uid(1), Plist::uid(2)}), std::nullopt},
    ShapeCase{"reference_out_of_range", with_items({Plist::dict({})}, {Plist::uid(1), Plist::uid(9)}), std::nullopt},
    ShapeCase{"root_is_not_a_dictionary", keyed({Plist::string("root")}, Plist::dict({{"root", Plist::uid(0)}})), std::nullopt},
    ShapeCase{"top_is_not_a_dictionary", keyed({}, Plist::array({})), std::nullopt},
    ShapeCase{"no_top_with_bookmarks", keyed({Plist::dict({{"Bookmark", Plist::data("book")}}), Plist::dict({{"Bookmark", Plist::data("x")}}),
                                              Plist::dict({{"Name", Plist::string("no bookmark")}})}, std::nullopt), 2},
    ShapeCase{"no_top_and_no_bookmark", keyed({Plist::dict({{"Name", Plist::string("x")}})}, std::nullopt), std::nullopt},
    ShapeCase{"no_objects", Plist::dict({{"$top", Plist::dict({})}}), std::nullopt}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture for each test, so each starts with a home that has no lists in
// it.
class RecentItemFiles : public ::testing::Test {
protected:
    void list_file(const fs::path& relative, const std::vector<std::string>& names) const
    {
        testing_support::write_text_file(home_.path() / kLists / relative, recent_list_archive(names));
    }
    RecentItems read() const { return read_recent_item_lists(home_.path().string()); }

    FakeHome home_;
};

// Expected to be left out are the file three folders down, the endings .sfl5 and .txt, and the
// symbolic link. The five remaining files cover the endings .sfl2, .sfl3 and .sfl4.
TEST_F(RecentItemFiles, WalksTwoLevelsAndSortsByCountThenLabel)
{
    list_file("com.apple.LSSharedFileList.RecentApplications.sfl2", {"Mail", "Notes", "Safari"});
    // Ten equal names count as ten items, as duplicates are not merged; this puts the list first.
    list_file("com.apple.LSSharedFileList.RecentDocuments.sfl4", std::vector<std::string>(10, "a.txt"));
    list_file("com.apple.LSSharedFileList.ApplicationRecentDocuments/com.apple.preview.sfl3", {"x.pdf", "y.pdf", "z.pdf"});
    list_file("a/b/deep.sfl2", {"one"});
    list_file("a/b/c/too-deep.sfl2", {"never"});
    list_file("skipped.sfl5", {"never"});
    list_file("notes.txt", {"never"});
    // A file that is no archive still gets an entry, with its label and kind taken from the name
    // and no count.
    testing_support::write_text_file(home_.path() / kLists / "com.apple.LSSharedFileList.RecentServers.sfl2", "not a list");
    fs::create_symlink(home_.path() / kLists / "a/b/deep.sfl2", home_.path() / kLists / "linked.sfl2");
    // Set after the file is written, since writing would move the time again; the JSON below needs
    // a fixed value.
    testing_support::set_mtime(home_.path() / kLists / "a/b/deep.sfl2", 1700000000);

    const RecentItems items = read();
    std::vector<std::string> labels;
    for (const RecentItemList& list : items.lists)
        labels.push_back(list.label);
    // Counts run 10, 3, 3, 1, unknown. The tie at 3 is settled by label, "Recent Applications"
    // before "Recent Documents: com.apple.preview", and an unknown count sorts after every known
    // one.
    EXPECT_EQ(labels, (std::vector<std::string>{"Recent Documents", "Recent Applications", "Recent Documents: com.apple.preview",
                                                "deep", "Recent Servers"}));
    EXPECT_EQ(items.lists[1].names, (std::vector<std::string>{"Mail", "Notes", "Safari"}));
    EXPECT_EQ(items.lists[4].item_count, std::nullopt);
    EXPECT_EQ(items.lists[4].kind, "servers");
    const RecentItemList& deep = items.lists[3];
    EXPECT_EQ(core::Json(deep).dump(),
              R"({"label":"deep","kind":"other","path":")" + (home_.path() / kLists / "a/b/deep.sfl2").string() + R"(","size":)"
                  + std::to_string(fs::file_size(home_.path() / kLists / "a/b/deep.sfl2"))
                  + R"(,"modified":1700000000,"item_count":1,"names":["one"]})");
    EXPECT_EQ(items.message, std::nullopt);
}

// Names that are not UTF-8 cost the user nothing of the report: the folder's and the list's
// own are listed by their exact bytes in the wire form, the label shows U+FFFD.
TEST_F(RecentItemFiles, NamesThatAreNotUtf8AreListedInTheWireForm)
{
    list_file("odd\xFF/list.sfl2", {"one"});
    list_file("caf\xE9.sfl2", {"two"});
    RecentItems items = read();
    ASSERT_EQ(items.lists.size(), 2U);
    // Sorting by path makes the positions below independent of the order the reader chose.
    std::ranges::sort(items.lists, {}, &RecentItemList::path);
    const std::string lists = (home_.path() / kLists).string();
    // A byte that is not valid UTF-8 is written as a NUL and two hex digits, so E9 becomes three
    // characters. The length is passed because a plain literal would end at the NUL.
    EXPECT_EQ(items.lists[0].path, lists + "/caf" + std::string("\0E9", 3) + ".sfl2");
    EXPECT_EQ(items.lists[0].label, "caf\xEF\xBF\xBD");
    EXPECT_EQ(items.lists[1].path, lists + "/odd" + std::string("\0FF", 3) + "/list.sfl2");
    EXPECT_NO_THROW((void)core::Json(items).dump());
}

// An absent folder is an ordinary empty result with a null message; only a folder that exists but
// may not be read brings the permission text.
TEST_F(RecentItemFiles, MissingOrRefusedFolder)
{
    EXPECT_EQ(core::Json(read()).dump(), R"({"lists":[],"message":null})");
    EXPECT_TRUE(read_recent_item_lists(std::nullopt).lists.empty());

    list_file("com.apple.LSSharedFileList.RecentApplications.sfl2", {"Mail"});
    // Mode bits do not hold back root, so the check runs as another user. That user must own the
    // home first, or it could not change the folder's permissions inside the callback.
    testing_support::give_to_unprivileged_user(home_.path());
    testing_support::run_as_unprivileged([&] {
        fs::permissions(home_.path() / kLists, fs::perms::none);
        const RecentItems refused = read();
        EXPECT_TRUE(refused.lists.empty());
        EXPECT_EQ(refused.message,
                  "Full Disk Access is required to read this. Grant it in System Settings → Privacy & Security → Full Disk Access, then Refresh.");
    });
}

}  // namespace
}  // namespace brisklane::privacy
