/*
 * Checks the tests a download has to pass before and after it is unpacked. read_zip_entries lists
 * an archive's names and links without unpacking it, and first_escaping_entry goes through such a
 * list for a name that would be written outside the target folder. first_link_leading_out works on
 * a folder on disk and follows links through each other, which a look at the names alone cannot
 * do. The archives are built in memory or by the system's zip tool, and the folders in temporary
 * directories.
 */
#include "apps/download_contents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_read.h"
#include "core/runner.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text_file;
using testing_support::ZipBuilder;

// Folds name and link flag into one string, so a single comparison covers both and a failure
// prints readable text.
std::vector<std::string> described(const std::vector<ZipEntry>& entries)
{
    std::vector<std::string> out;
    for (const ZipEntry& entry : entries)
        out.push_back(entry.name + (entry.is_link ? " (link)" : ""));
    return out;
}

class ZipEntries : public testing::Test {
protected:
    // Each call writes to the same a.zip, so an archive has to be read before the next one is
    // written.
    fs::path write(std::string_view bytes) const
    {
        write_text_file(dir.path() / "a.zip", bytes);
        return dir.path() / "a.zip";
    }
    static std::string sample()
    {
        ZipBuilder zip;
        zip.add_folder("Tool.app");
        zip.add_file("Tool.app/Contents/Info.plist", "<plist/>");
        zip.add_link("Tool.app/Contents/Current", "Versions/A");
        return zip.bytes();
    }
    testing_support::TempDir dir;
};

TEST_F(ZipEntries, ListsNamesAndLinksInDirectoryOrder)
{
    const std::vector<std::string> expected{"Tool.app/", "Tool.app/Contents/Info.plist", "Tool.app/Contents/Current (link)"};
    const auto plain = read_zip_entries(write(sample()));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(described(*plain), expected);

    // A self-extracting stub before the archive moves every recorded offset.
    const auto prefixed = read_zip_entries(write(std::string(777, 'x') + sample()));
    ASSERT_TRUE(prefixed) << prefixed.error();
    EXPECT_EQ(described(*prefixed), expected);
}

// With -y the zip tool stores the symbolic link as a link instead of the file behind it, and -fz
// forces the Zip64 form. The first round passes a second, harmless -q so that both rounds take the
// same arguments. The names are sorted because their order in the archive follows the folder
// listing, which is not fixed.
TEST_F(ZipEntries, ReadsTheZipToolsOwnArchivesAndItsZip64Form)
{
    const fs::path tree = dir.path() / "tree";
    write_text_file(tree / "Tool.app/Contents/Info.plist", "<plist/>");
    fs::create_symlink("Info.plist", tree / "Tool.app/Contents/link");
    for (const char* force64 : {"-q", "-fz"}) {
        SCOPED_TRACE(force64);
        const fs::path zip = dir.path() / (std::string(force64) + ".zip");
        const auto ran = core::run_with_timeout(
            {.program = "/usr/bin/zip", .args = {"-qry", force64, zip.string(), "Tool.app"}, .working_dir = tree}, 60);
        ASSERT_TRUE(ran && ran->wait_status == 0) << "zip failed";
        const auto entries = read_zip_entries(zip);
        ASSERT_TRUE(entries) << entries.error();
        std::vector<std::string> names = described(*entries);
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"Tool.app/", "Tool.app/Contents/", "Tool.app/Contents/Info.plist",
                             "Tool.app/Contents/link (link)"}));
    }
}

TEST_F(ZipEntries, RefusesWhatIsNoWholeArchive)
{
    const std::string whole = sample();
    EXPECT_EQ(read_zip_entries(write("just some text that is long enough")).error(), "Not a zip archive");
    EXPECT_EQ(read_zip_entries(write("")).error(), "Not a zip archive");
    // The end record kept, the directory before it cut short.
    const std::size_t end_record = whole.size() - 22;
    // An end record without a comment is 22 bytes long. The cut keeps those and the last 10 bytes
    // before them, so the archive is recognised, but the directory its record describes is not
    // there. That is why the answer is Damaged and not Not a zip archive.
    EXPECT_EQ(read_zip_entries(write(whole.substr(end_record - 10))).error(), "Damaged zip archive");
    EXPECT_EQ(read_zip_entries(dir.path() / "missing.zip").error(), "No such file or directory (os error 2)");
}

struct EscapeCase {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* escaping;  // nullptr: every entry stays inside
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
class EscapingEntry : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapingEntry, FindsTheFirstEntryThatWouldLandOutside)
{
    const auto found = first_escaping_entry(GetParam().entries);
    if (GetParam().escaping == nullptr)
        EXPECT_FALSE(found) << *found;
    else
        EXPECT_EQ(found.value_or("(none)"), GetParam().escaping);
}

// Two dots count when they are a whole path component, so Tool..app and a..b pass, and backslashes
// separate components as slashes do. A name is also refused when it equals an earlier link or lies
// below one, because writing it would go through the link; letter case is ignored there, as on a
// case-insensitive volume. Current-A is not below Current: the match has to end at a separator.
INSTANTIATE_TEST_SUITE_P(Names, EscapingEntry, testing::Values(
    EscapeCase{"plain_bundle", {{"Tool.app/"}, {"Tool.app/Contents/Info.plist"}, {"Tool.app/Current", true}}, nullptr},
    EscapeCase{"dots_inside_names", {{"Tool..app/a..b"}, {"./Tool.app/x"}}, nullptr},
    EscapeCase{"absolute", {{"Tool.app/"}, {"/etc/passwd"}}, "/etc/passwd"},
    EscapeCase{"climbing", {{"Tool.app/../../x"}}, "Tool.app/../../x"},
    EscapeCase{"climbing_with_backslashes", {{"Tool.app\\..\\..\\x"}}, "Tool.app\\..\\..\\x"},
    EscapeCase{"below_a_link", {{"payload", true}, {"payload/x"}}, "payload/x"},
    EscapeCase{"below_a_link_in_other_case", {{"Payload", true}, {"pAYLOAD/x"}}, "pAYLOAD/x"},
    EscapeCase{"same_name_as_a_link", {{"Tool.app/notes", true}, {"Tool.app/notes"}}, "Tool.app/notes"},
    EscapeCase{"link_beside_a_folder", {{"Tool.app/Current", true}, {"Tool.app/Current-A/x"}}, nullptr}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

struct LinkCase {
    const char* name;
    const char* link;    // relative to the root
    const char* target;
    bool leads_out;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
class LinkLeadingOut : public testing::TestWithParam<LinkCase> {};

// The same target can be inside or outside depending on the link's own folder, so each case
// creates that folder and puts a real link in it. The answer is the path of the link, not of its
// target.
TEST_P(LinkLeadingOut, JudgesTheTargetFromWhereTheLinkLies)
{
    const LinkCase& c = GetParam();
    const testing_support::TempDir dir;
    const fs::path root = dir.path() / "Tool.app";
    write_text_file(root / "Contents/Versions/A/x", "x");
    fs::create_directories((root / c.link).parent_path());
    fs::create_symlink(c.target, root / c.link);
    const auto found = first_link_leading_out(root);
    if (c.leads_out)
        EXPECT_EQ(found.value_or("(none)"), root / c.link);
    else
        EXPECT_FALSE(found) << *found;
}

// Targets are followed step by step. For climbing_after_descending, starting in Contents, the path
// goes to Versions, back to Contents, to Tool.app and then to the folder above it, which is out.
// An absolute target counts as leading out, and one that does not exist is judged by where it
// would lie.
INSTANTIATE_TEST_SUITE_P(Targets, LinkLeadingOut, testing::Values(
    LinkCase{"framework_current", "Contents/Versions/Current", "A", false},
    LinkCase{"up_and_down_inside", "Contents/Resources/x", "../Versions/A/x", false},
    LinkCase{"to_the_folder_above", "Contents/top", "../..", true},
    LinkCase{"one_level_too_far", "Contents/Resources/x", "../../../Other.app", true},
    LinkCase{"climbing_after_descending", "Contents/x", "Versions/../../../etc", true},
    LinkCase{"absolute_into_the_bundle", "Contents/abs", "/tmp", true},
    LinkCase{"dangling_inside", "Contents/missing", "nothing/here", false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// Each link stays inside as written, and together they lead out: y is the app, so x is the folder
// above it, z the one above that, and data reaches a file beside the download.
TEST(LinkLeadingOut, LinksThatLeadOutOnlyTogetherAreFound)
{
    const testing_support::TempDir dir;
    const fs::path unpacked = dir.path() / "download/unpacked";
    write_text_file(unpacked / "Tool.app/Contents/Info.plist", "<plist/>");
    fs::create_directories(unpacked / "Tool.app/Contents/Resources");
    write_text_file(dir.path() / "outside/secret", "the user's");
    // With the root at Tool.app, y resolves to Tool.app, x to unpacked, z to download and w to the
    // temporary directory, where outside lies. The order of creation does not matter, since a link
    // may be made before its target exists.
    for (const auto& [link, target] : {std::pair{"y", "."}, {"x", "y/.."}, {"z", "x/.."}, {"w", "z/.."}})
        fs::create_symlink(target, unpacked / "Tool.app" / link);
    fs::create_symlink("../../w/outside/secret", unpacked / "Tool.app/Contents/Resources/data");
    ASSERT_EQ(testing_support::read_text_file(unpacked / "Tool.app/Contents/Resources/data"), "the user's")
        << "the fixture's links do not reach the file beside the download";

    // Seen from unpacked, x ends at the root itself and is no way out, while z and w go above it.
    // The test pins the folder of the reported link and not which of the two it is.
    const auto from_download = first_link_leading_out(unpacked);
    ASSERT_TRUE(from_download);
    EXPECT_EQ(from_download->parent_path(), unpacked / "Tool.app");
    EXPECT_TRUE(first_link_leading_out(unpacked / "Tool.app"));

    // The same shape inside the app stays inside, and a loop of links is no way out either.
    const fs::path app = dir.path() / "Other.app";
    fs::create_directories(app / "Contents/Resources/A");
    // Here y is Contents and x is Other.app itself, so current climbs to the root, comes back down
    // to Resources/A and never leaves it.
    fs::create_symlink(".", app / "Contents/y");
    fs::create_symlink("y/..", app / "Contents/x");
    fs::create_symlink("../x/Contents/Resources/A", app / "Contents/Resources/current");
    EXPECT_FALSE(first_link_leading_out(app)) << *first_link_leading_out(app);
    // Two links that point at each other cannot be resolved to any place, and such a loop is
    // reported as well.
    fs::create_symlink("loop_b", app / "Contents/loop_a");
    fs::create_symlink("loop_a", app / "Contents/loop_b");
    EXPECT_TRUE(first_link_leading_out(app));
}

// The root is judged too, before anything below it: a link there is reported as itself, wherever
// it points. is_plain_folder looks at the path without following it, so the link fails although
// its target is a folder.
TEST(LinkLeadingOut, TheRootBeingALinkLeadsOut)
{
    const testing_support::TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "Tool.app");
    EXPECT_EQ(first_link_leading_out(dir.path() / "Tool.app"), dir.path() / "Tool.app");
    EXPECT_FALSE(is_plain_folder(dir.path() / "Tool.app"));
    EXPECT_TRUE(is_plain_folder(dir.path() / "real"));
}

}  // namespace
}  // namespace brisklane::apps
