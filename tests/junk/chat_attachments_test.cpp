/*
 * Checks how chat attachments and screenshots are recognised, listed and removed, using real files
 * in a fake home. The listing tests search that home and compare the groups, names and order; the
 * path tests then ask whether a single path, as a caller would hand it back, has one of the listed
 * shapes. The cleaning tests join the two: a list is removed only if each of its paths passes.
 * Most tests share one fixture that is built afresh for each of them, so what one test moves,
 * links or protects does not reach the next.
 */
#include "junk/chat_attachments.h"

#include <gtest/gtest.h>

#include "safety/history.h"
#include "safety/protected_paths.h"
#include "support/fake_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

// One file name and whether it counts as a screenshot. The name field becomes the end of the
// test's name, so it must be unique in the table and hold only letters, digits and underscores.
struct NameCase {
    const char* name;
    const char* file;
    bool screenshot;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
class ScreenshotName : public testing::TestWithParam<NameCase> {};

// Works on the bare name, with no file behind it, so the answer rests on the text alone.
TEST_P(ScreenshotName, NeedsThePrefixAndAnImageOrVideoExtension)
{
    EXPECT_EQ(is_screenshot_name(GetParam().file), GetParam().screenshot);
}

// The prefix is matched with its case, the extension without: "Screen Shot 1.PNG" passes and
// "screenshot 1.png" does not. Nothing is needed between the two, so "Screenshot .png" passes as
// well, while a name that ends in a bare dot has no extension to match.
INSTANTIATE_TEST_SUITE_P(Names, ScreenshotName, testing::Values(
    NameCase{"screenshot_png", "Screenshot 2024-05-01 at 10.00.00.png", true},
    NameCase{"screen_shot_capital_extension", "Screen Shot 1.PNG", true},
    NameCase{"screen_recording", "Screen Recording 2.mov", true},
    NameCase{"only_the_extension_after_the_prefix", "Screenshot .png", true},
    NameCase{"lower_case_prefix", "screenshot 1.png", false},
    NameCase{"text_file", "Screenshot 1.txt", false},
    NameCase{"gif", "Screenshot 1.gif", false},
    NameCase{"no_extension", "Screenshot 1", false},
    NameCase{"empty_extension", "Screenshot 1.", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// Files lying directly in this folder are not candidates; its sub-folders are, one row for each.
constexpr std::string_view kAttachments = "Library/Messages/Attachments";
constexpr std::string_view kWhatsApp = "Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media";
constexpr std::string_view kTelegramGroup = "Library/Group Containers/6N38VWS5BX.ru.keepcoder.Telegram/appstore";
constexpr std::string_view kTelegramDesktop = "Library/Application Support/Telegram Desktop/tdata/user_data";

// One candidate of every group, each folder holding one file of a distinct size.
class ChatHome : public testing::Test {
protected:
    // The six candidates hold 8, 7, 6, 5, 4 and 3 blocks, so sorting by size can give only one
    // order. Everything else is there to be left out of the list.
    void SetUp() override
    {
        // The photo lies two levels down, yet the row is for the group folder 0a, so its size has
        // to be gathered from the folders below it.
        home.write_sized(std::string(kAttachments) + "/0a/AB12/photo.heic", 8 * kBlock);
        home.write_sized(std::string(kAttachments) + "/stray.jpg", kBlock);
        home.write_sized(std::string(kWhatsApp) + "/491701234567@s.whatsapp.net/v.mp4", 7 * kBlock);
        home.write_sized(std::string(kTelegramGroup) + "/account-1234/postbox/media/m1", 6 * kBlock);
        home.write_sized(std::string(kTelegramDesktop) + "/media_cache/m2", 5 * kBlock);
        home.write_sized("Desktop/Screenshot 2024-01-01 at 09.00.00.png", 4 * kBlock);
        home.write_sized("Pictures/Screenshots/Screen Recording 1.mov", 3 * kBlock);
        home.write_sized("Desktop/Screenshot notes.txt", kBlock);
        // Has a proper screenshot name but lies one folder too deep: only files directly on the
        // Desktop count.
        home.write_sized("Desktop/old/Screenshot 1.png", kBlock);
        // A group folder with nothing in it frees no space and must give no row.
        home.make_dir(std::string(kAttachments) + "/empty");
    }

    std::string at(std::string_view relative) const { return (home.path() / relative).string(); }

    static constexpr std::uint64_t kBlock = 4096;
    // A new fixture object is made for each test, so each one starts from a home that holds just
    // the files written in SetUp.
    const FakeHome home;
};

// Compares app and name in the order returned, which pins the sorting, the row texts and the
// absence of the decoys at once. No item may be selected by default, since these are the user's
// own files.
TEST_F(ChatHome, ListsEveryGroupLargestFirstAndNothingSelected)
{
    const std::atomic<bool> cancel{false};
    const auto items = find_chat_attachments(home.path(), cancel);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& item : items) {
        shown.emplace_back(item.app, item.name);
        EXPECT_FALSE(item.safe_default);
    }
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"messages", "Messages \u00b7 attachments group 0a"},
                         {"whatsapp", "WhatsApp \u00b7 491701234567@s.whatsapp.net"},
                         {"telegram", "Telegram \u00b7 media (account-1234)"},
                         {"telegram", "Telegram \u00b7 Telegram Desktop media cache"},
                         {"screenshots", "Screenshot 2024-01-01 at 09.00.00.png"},
                         {"screenshots", "Screen Recording 1.mov"},
                     }));
    // An empty list must end the test here, because the next lines read the first item.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].size, 8 * kBlock);
    EXPECT_EQ(items[0].path, at(std::string(kAttachments) + "/0a"));
}

// Adds three files of 9 blocks, more than the fixture's largest at 8, so filtering by that size
// picks out just the new ones. Two of them qualify and tie, and the tie must leave Telegram ahead
// of the screenshots.
TEST_F(ChatHome, EqualSizesKeepTheGroupOrderAndOddNamesAreLeftOut)
{
    home.write_sized("Library/Group Containers/.ru.keepcoder.Telegram/appstore/account-9/postbox/media/x", 9 * kBlock);
    home.write_sized("Library/Group Containers/.ru.keepcoder.Telegram/appstore/account/postbox/media/x", 9 * kBlock);
    home.write_sized("Desktop/Screenshot big.png", 9 * kBlock);
    const std::atomic<bool> cancel{false};
    std::vector<std::string> largest;
    for (const auto& item : find_chat_attachments(home.path(), cancel))
        if (item.size == 9 * kBlock)
            largest.push_back(item.name);
    // A group container named only by the suffix qualifies; an appstore entry without the
    // hyphen is no account.
    EXPECT_EQ(largest, (std::vector<std::string>{"Telegram \u00b7 media (account-9)", "Screenshot big.png"}));
}

TEST_F(ChatHome, ProtectedFoldersAndARaisedFlagGiveNothing)
{
    // The protected folder is the parent of the conversation, not the conversation itself, so
    // protection has to reach what lies below it.
    ASSERT_TRUE(safety::add_protected_path(at(kWhatsApp)));
    const std::atomic<bool> go{false};
    for (const auto& item : find_chat_attachments(home.path(), go))
        EXPECT_NE(item.app, "whatsapp");
    // The flag is already raised when the search starts, so the result must be empty although the
    // home still holds candidates.
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(find_chat_attachments(home.path(), stop).empty());
}

struct AttachmentShapeCase {
    const char* name;
    const char* relative;  // below the home folder; an absolute text is used as is
    bool accepted;
};
void PrintTo(const AttachmentShapeCase& c, std::ostream* os) { *os << c.name; }
// Takes the parameter through WithParamInterface because ChatHome already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class ChatMediaShape : public ChatHome, public testing::WithParamInterface<AttachmentShapeCase> {};

TEST_P(ChatMediaShape, AcceptsOnlyTheListedShapes)
{
    const AttachmentShapeCase& c = GetParam();
    // The whole || expression is the condition of the ?:. An empty text has to skip the join,
    // which would turn it into the home folder with a trailing slash.
    const std::string path = std::string_view(c.relative).starts_with('/') || std::string_view(c.relative).empty() ? c.relative : at(c.relative);
    EXPECT_EQ(is_chat_media_path(path), c.accepted) << path;
}

// Several rows differ from an accepted path in one respect. The account's media folder passes but
// its parent postbox does not; "0a/../0a" leads to an accepted folder yet is refused for the ".."
// in it; "zz" has the right shape but does not exist.
INSTANTIATE_TEST_SUITE_P(Shapes, ChatMediaShape, testing::Values(
    AttachmentShapeCase{"messages_group", "Library/Messages/Attachments/0a", true},
    AttachmentShapeCase{"whole_attachments_folder", "Library/Messages/Attachments", false},
    AttachmentShapeCase{"file_in_attachments", "Library/Messages/Attachments/stray.jpg", false},
    AttachmentShapeCase{"whatsapp_conversation", "Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media/491701234567@s.whatsapp.net", true},
    AttachmentShapeCase{"whole_whatsapp_media", "Library/Group Containers/group.net.whatsapp.WhatsApp.shared/Message/Media", false},
    AttachmentShapeCase{"telegram_account_media", "Library/Group Containers/6N38VWS5BX.ru.keepcoder.Telegram/appstore/account-1234/postbox/media", true},
    AttachmentShapeCase{"telegram_postbox", "Library/Group Containers/6N38VWS5BX.ru.keepcoder.Telegram/appstore/account-1234/postbox", false},
    AttachmentShapeCase{"telegram_desktop_cache", "Library/Application Support/Telegram Desktop/tdata/user_data/media_cache", true},
    AttachmentShapeCase{"desktop_screenshot", "Desktop/Screenshot 2024-01-01 at 09.00.00.png", true},
    AttachmentShapeCase{"screenshots_folder_file", "Pictures/Screenshots/Screen Recording 1.mov", true},
    AttachmentShapeCase{"screenshot_in_a_sub_folder", "Desktop/old/Screenshot 1.png", false},
    AttachmentShapeCase{"folder_named_like_a_screenshot", "Desktop/old", false},
    AttachmentShapeCase{"not_a_screenshot_name", "Desktop/Screenshot notes.txt", false},
    AttachmentShapeCase{"dot_dot", "Library/Messages/Attachments/0a/../0a", false},
    AttachmentShapeCase{"missing", "Library/Messages/Attachments/zz", false},
    AttachmentShapeCase{"outside_home", "/tmp", false}),
    [](const testing::TestParamInfo<AttachmentShapeCase>& info) { return info.param.name; });

// Both paths lead to the group folder 0a, which is accepted when given by its own absolute path,
// so the refusals come from how the path is written or reached.
TEST_F(ChatHome, ARelativeOrLinkedPathIsRefused)
{
    EXPECT_FALSE(is_chat_media_path(std::string(kAttachments) + "/0a"));
    fs::create_directory_symlink(at(std::string(kAttachments) + "/0a"), at(std::string(kAttachments) + "/link"));
    EXPECT_FALSE(is_chat_media_path(at(std::string(kAttachments) + "/link")));
}

// The Attachments folder itself is a link into Documents: a path through it has the right
// shape as written, but names an ordinary folder of the user's.
TEST(ChatMediaPath, ALinkedAttachmentsFolderLeadsNowhere)
{
    // Uses a bare home instead of ChatHome, whose SetUp would already have made Attachments a real
    // folder and left no room for the link.
    const FakeHome home;
    home.write_sized("Documents/stash/taxes/2023.pdf", 4096);
    fs::create_directories(home.path() / "Library/Messages");
    fs::create_directory_symlink(home.path() / "Documents/stash", home.path() / "Library/Messages/Attachments");
    const std::string through = (home.path() / "Library/Messages/Attachments/taxes").string();

    // The folder behind the link exists and holds a file, so the refusal is not that of a missing
    // path. The search and the clean must refuse it too, and the file must still be there at the
    // end.
    EXPECT_FALSE(is_chat_media_path(through));
    const std::atomic<bool> cancel{false};
    EXPECT_TRUE(find_chat_attachments(home.path(), cancel).empty());
    EXPECT_FALSE(clean_chat_attachments({through}));
    EXPECT_TRUE(fs::exists(home.path() / "Documents/stash/taxes/2023.pdf"));
}

// The stranger stands last in the list. Had the clean removed items while checking them, the first
// two would be gone by the time it was reached; that both still exist shows that the whole list is
// checked first.
TEST_F(ChatHome, CleanRefusesTheWholeListAtTheFirstStrangerAndRecordsItsSession)
{
    const std::vector<std::string> mixed{at(std::string(kAttachments) + "/0a"), at("Desktop/Screenshot 2024-01-01 at 09.00.00.png"),
                                         at("Desktop/old")};
    const auto refused = clean_chat_attachments(mixed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Refusing to remove " + mixed[2] + ": not a chat attachment folder or screenshot file");
    EXPECT_TRUE(fs::exists(mixed[0]));
    EXPECT_TRUE(fs::exists(mixed[1]));

    const auto cleaned = clean_chat_attachments({mixed[0], mixed[1]});
    ASSERT_TRUE(cleaned) << cleaned.error();
    // Success carries no data: the reply is a JSON null.
    EXPECT_TRUE(cleaned->is_null());
    EXPECT_FALSE(fs::exists(mixed[0]));
    const auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions);
    // Exactly one session means that the refused call left no entry in the history.
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ(sessions->front().cleanup_type, "chat_attachments");
}

TEST(ScanChatAttachments, NeedsHome)
{
    // Leaves HOME unset while this object lives. This scan looks up the home folder itself, unlike
    // find_chat_attachments, which is given one, so the missing variable has to come back as an
    // error.
    const testing_support::ScopedHome no_home(std::nullopt);
    const auto reply = scan_chat_attachments(std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "HOME environment variable is not set");
}

}  // namespace
}  // namespace brisklane::junk
