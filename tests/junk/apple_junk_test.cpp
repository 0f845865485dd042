/*
 * These tests pin down which files count as removable copies, namely Mail attachments and Photos
 * derivatives and caches, and how they are listed and removed. A path must have the right shape
 * and also be a plain file reached without links. The scans return such files largest first, with
 * equal sizes in walk order, and clean_apple_junk_items refuses a whole batch if one path fails.
 * The scans take no folder argument but find the home through HOME, so a fake home has to be alive
 * before they are called.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "junk/apple_junk.h"
#include "junk/junk_clean.h"
#include "support/fake_home.h"
#include "support/junk_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

// The case table spells this folder out again: ShapeCase holds bare pointers, and a joined
// std::string would be gone before the test reads it.
constexpr const char* kLibrary = "Pictures/Photos Library.photoslibrary";

struct ShapeCase {
    const char* name;
    const char* relative;  // below the home folder; a leading "!" means "as written, not joined"
    bool accepted;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class IsAppleJunkPath : public testing::TestWithParam<ShapeCase> {
protected:
    // The tree is built anew for each case. Apart from the relative path, each path in the cases
    // leads to something that exists, so a refusal comes from the rule and not from a missing
    // file.
    void SetUp() override
    {
        home_.write_sized("Library/Mail/V10/a.mbox/Attachments/1/2/3/4/doc.pdf", 4096);
        home_.write_sized("Library/Mail/V10/a.mbox/attachments/doc.pdf", 4096);
        home_.write_sized("Library/Mail/V10/a.mbox/Messages/1.emlx", 4096);
        home_.write_sized(std::string(kLibrary) + "/resources/derivatives/1/A.JPG", 4096);
        home_.write_sized(std::string(kLibrary) + "/resources/derivatives/1/x.plist", 4096);
        home_.write_sized(std::string(kLibrary) + "/resources/caches/c.bin", 4096);
        home_.write_sized(std::string(kLibrary) + "/originals/o.heic", 4096);
        home_.write_sized("Downloads/file.pdf", 4096);
        // The link sits in a proper Attachments folder and points at an accepted file, yet it is
        // refused because it is a link.
        fs::create_symlink(home_.path() / "Library/Mail/V10/a.mbox/Attachments/1/2/3/4/doc.pdf",
                           home_.path() / "Library/Mail/V10/a.mbox/Attachments/link.pdf");
        // An Attachments folder that is really the user's Documents folder.
        home_.write_sized("Documents/private.txt", 4096);
        fs::create_directories(home_.path() / "Library/Mail/V11/b.mbox");
        // The path through this link has the shape of an attachment, but the file it reaches is
        // Documents/private.txt; accepting it would let a user's document be removed.
        fs::create_directory_symlink(home_.path() / "Documents", home_.path() / "Library/Mail/V11/b.mbox/Attachments");
    }
    FakeHome home_;
};

TEST_P(IsAppleJunkPath, AcceptsOnlyCopiesTheScansProduce)
{
    const std::string relative = GetParam().relative;
    // Joining would make any path absolute, so the "!" is the way to pass a relative one.
    const std::string path = relative.starts_with('!') ? relative.substr(1) : (home_.path() / relative).string();
    EXPECT_EQ(is_apple_junk_path(path), GetParam().accepted) << path;
}

// The cases come in near pairs that differ in one point: the case of "Attachments", the extension
// beside a derivative, or a ".." that leads back to the same file. The ".." path is refused even
// though its target is accepted.
INSTANTIATE_TEST_SUITE_P(Paths, IsAppleJunkPath, testing::Values(
    ShapeCase{"deep_mail_attachment", "Library/Mail/V10/a.mbox/Attachments/1/2/3/4/doc.pdf", true},
    ShapeCase{"lower_case_attachments", "Library/Mail/V10/a.mbox/attachments/doc.pdf", false},
    ShapeCase{"mail_message", "Library/Mail/V10/a.mbox/Messages/1.emlx", false},
    ShapeCase{"upper_case_jpg_derivative", "Pictures/Photos Library.photoslibrary/resources/derivatives/1/A.JPG", true},
    ShapeCase{"photos_cache", "Pictures/Photos Library.photoslibrary/resources/caches/c.bin", true},
    ShapeCase{"plist_derivative", "Pictures/Photos Library.photoslibrary/resources/derivatives/1/x.plist", false},
    ShapeCase{"photos_original", "Pictures/Photos Library.photoslibrary/originals/o.heic", false},
    ShapeCase{"downloads", "Downloads/file.pdf", false},
    ShapeCase{"folder", "Library/Mail/V10/a.mbox/Attachments/1", false},
    ShapeCase{"symlink_to_attachment", "Library/Mail/V10/a.mbox/Attachments/link.pdf", false},
    ShapeCase{"dot_dot", "Library/Mail/V10/a.mbox/Attachments/1/../1/2/3/4/doc.pdf", false},
    ShapeCase{"relative", "!Library/Mail/V10/a.mbox/Attachments/1/2/3/4/doc.pdf", false},
    ShapeCase{"linked_attachments_folder", "Library/Mail/V11/b.mbox/Attachments/private.txt", false}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST(CleanAppleJunkItems, OneBadPathRemovesNothing)
{
    FakeHome home;
    // This file would be accepted by itself and stands first in the list. That it survives shows
    // that the paths are checked before the first removal.
    const auto good = home.write_sized(std::string(kLibrary) + "/resources/derivatives/1/a.jpg", 4096);
    const auto bad = home.write_sized("Downloads/file.pdf", 4096);
    auto reply = clean_apple_junk_items({good.string(), bad.string()});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Refusing to remove " + bad.string() + ": not a Mail attachment copy or Photos cache file");
    EXPECT_TRUE(fs::exists(good));
    EXPECT_TRUE(fs::exists(bad));
}

TEST(ScanAppleJunk, FindsTheFixtureCopiesLargestFirst)
{
    testing_support::JunkFixtureHome fixture;
    // 16384 bytes put this file ahead of the fixture's own attachment, which the test expects in
    // second place.
    fixture.fake_home().write_sized("Library/Mail/V10/Inbox.mbox/Attachments/7/big.bin", 16384);
    auto photos = scan_photos_derivatives();
    // The message is evaluated only when the check fails, which matters here: error() must not be
    // called on a result that holds a value.
    ASSERT_TRUE(photos) << photos.error();
    ASSERT_EQ(photos->size(), 1u);  // the plist beside the image is not a derivative
    EXPECT_EQ((*photos)[0].name, "a.jpg");
    EXPECT_EQ((*photos)[0].size, testing_support::JunkFixtureSizes::photos_derivatives);
    EXPECT_EQ((*photos)[0].kind, "photos-derivative");
    auto mail = scan_mail_attachments();
    ASSERT_TRUE(mail) << mail.error();
    ASSERT_EQ(mail->size(), 2u);
    EXPECT_EQ((*mail)[0].name, "big.bin");
    EXPECT_EQ((*mail)[1].size, testing_support::JunkFixtureSizes::mail_attachments);
    // The nine characters are the opening brace, the key and the opening quote of its value, so
    // this checks that path is written first.
    EXPECT_EQ(core::Json((*mail)[1]).dump().substr(0, 9), R"({"path":")");
}

// The files below `dir` in depth-first walk order: each folder's entries as the file system
// lists them, a sub-folder's files at the place where the sub-folder is listed.
void walk_order(const fs::path& dir, std::vector<std::string>& out)
{
    // The order of a directory_iterator is unspecified, so the expected list is read from the disk
    // instead of being assumed alphabetical.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.is_directory())
            walk_order(entry.path(), out);
        else
            out.push_back(entry.path().string());
    }
}

// The scan is held as a function pointer, so both scans run through the same test body.
struct OrderCase {
    const char* name;
    const char* folder;  // below the home folder, where the scan collects every file
    std::expected<std::vector<AppleJunkItem>, std::string> (*scan)();
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
class ScanAppleJunkOrder : public testing::TestWithParam<OrderCase> {};

// Copies of one size come in the order the walk meets them, not reversed within a folder.
TEST_P(ScanAppleJunkOrder, EqualSizesKeepTheWalkOrder)
{
    FakeHome home;
    const fs::path folder = home.path() / GetParam().folder;
    // All files have the same size, so sorting by size cannot separate them and must leave their
    // order alone. The sub-folder shows whether its files stay together at the place where it is
    // listed.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "sub/d.jpg", "sub/e.jpg", "f.jpg", "g.jpg"})
        home.write_sized(fs::path(GetParam().folder) / name, 4096);
    std::vector<std::string> expected;
    // This runs after the last write, since a new entry may change the order in which a folder is
    // listed.
    walk_order(folder, expected);

    auto items = GetParam().scan();
    ASSERT_TRUE(items) << items.error();
    std::vector<std::string> paths;
    for (const AppleJunkItem& item : *items)
        paths.push_back(item.path);
    EXPECT_EQ(paths, expected);
}

INSTANTIATE_TEST_SUITE_P(Scans, ScanAppleJunkOrder, testing::Values(
    OrderCase{"photos", "Pictures/Photos Library.photoslibrary/resources/derivatives", scan_photos_derivatives},
    OrderCase{"mail", "Library/Mail/V10/Inbox.mbox/Attachments", scan_mail_attachments}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(ScanAppleJunk, MissingFoldersGiveEmptyListsAndMissingHomeAnError)
{
    {
        // The inner block ends this home before HOME is unset below, so the two changes to the
        // variable do not overlap.
        FakeHome home;
        auto photos = scan_photos_derivatives();
        ASSERT_TRUE(photos);
        EXPECT_TRUE(photos->empty());
    }
    // Without HOME there is no folder to look in, and the scan reports that as an error instead of
    // an empty list.
    testing_support::ScopedHome unset(std::nullopt);
    auto mail = scan_mail_attachments();
    ASSERT_FALSE(mail);
    EXPECT_EQ(mail.error(), "HOME environment variable is not set");
}

}  // namespace
}  // namespace brisklane::junk
