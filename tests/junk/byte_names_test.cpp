// Names that are not UTF-8 in every junk list: each is listed beside the valid names in the wire
// form, and what the page sends back names the very bytes (tests/support/byte_names_home.h describes
// the fixture).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/wire_path.h"
#include "junk/ai_models.h"
#include "junk/chat_attachments.h"
#include "junk/dev_junk.h"
#include "junk/junk_clean.h"
#include "junk/junk_scan.h"
#include "safety/history.h"
#include "support/byte_names_home.h"

namespace brisklane::junk {
namespace {

namespace fs = std::filesystem;
using testing_support::ByteNamesHome;

struct ByteNameRow {
    const char* category;
    const char* path;  // relative to the home folder, its bytes
    const char* name;  // its bytes
};

// The reply's item at the wire form of `path`, or null.
const core::Json* reply_item_at(const core::Json& reply, std::string_view category, const fs::path& path)
{
    for (const core::Json& c : reply)
        if (c["id"] == category)
            for (const core::Json& item : c["items"])
                if (item["path"] == core::wire_path(path))
                    return &item;
    return nullptr;
}

void expect_listed(const core::Json& reply, const fs::path& home, const std::vector<ByteNameRow>& rows)
{
    EXPECT_NO_THROW((void)reply.dump());  // a name that is not UTF-8 would throw here
    for (const ByteNameRow& row : rows) {
        SCOPED_TRACE(row.path);
        const core::Json* item = reply_item_at(reply, row.category, home / row.path);
        ASSERT_NE(item, nullptr) << reply.dump(1);
        EXPECT_EQ((*item)["name"], core::wire_path(row.name));
        EXPECT_EQ(core::path_from_wire((*item)["path"].get<std::string>()), (home / row.path).native());
    }
}

TEST(ByteNames, SystemJunkListsThemWithTheOthers)
{
    ByteNamesHome fixture;
    JunkScanOptions options;
    options.applications_root = fixture.applications_root();
    auto categories = scan_junk(options);
    ASSERT_TRUE(categories) << categories.error();
    expect_listed(junk_categories_json(retain_removable_items(std::move(*categories))), fixture.home(),
                {{"user-caches", ".cache/bad\xFF\xFE", "bad\xFF\xFE"},
                 {"user-caches", ".cache/caf\xE9.bin", "caf\xE9.bin"},
                 {"user-caches", ".cache/fontconfig", "fontconfig"},
                 {"installed-app-caches", ".cache/caf\xE9-notes", "Caf\u00e9 Notes"}});
}

TEST(ByteNames, DeveloperJunkListsTheProjectWithTheOthers)
{
    ByteNamesHome fixture;
    expect_listed(junk_categories_json(retain_removable_items(find_developer_junk_in({.home = fixture.home()}, false))),
                fixture.home(),
                {{"rust-junk", "Projects/caf\xE9/dist", "caf\xE9/dist"},
                 {"rust-junk", "Projects/plain/dist", "plain/dist"},
                 {"node-junk", "Projects/caf\xE9/node_modules", "node_modules"}});
}

TEST(ByteNames, AnAiModelFolderIsListedAndItsIdNamesItsBytes)
{
    ByteNamesHome fixture;
    const fs::path folder = fixture.home() / ".lmstudio/models/caf\xE9-7b";
    const core::Json models = list_ai_models();
    EXPECT_NO_THROW((void)models.dump());
    const auto model = std::find_if(models.begin(), models.end(), [&](const core::Json& m) { return m["path"] == core::wire_path(folder); });
    ASSERT_NE(model, models.end()) << models.dump(1);
    EXPECT_EQ((*model)["name"], core::wire_path("caf\xE9-7b"));
    EXPECT_EQ(ai_model_paths_for_ids({(*model)["id"].get<std::string>()}), std::vector<std::string>{folder.native()});
}

TEST(ByteNames, AScreenshotIsListedAndItsBytesAreAcceptedBack)
{
    ByteNamesHome fixture;
    const fs::path shot = fixture.home() / "Desktop/Screenshot caf\xE9.png";
    auto reply = scan_chat_attachments(std::nullopt);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_NO_THROW((void)reply->dump());
    const auto item = std::find_if(reply->begin(), reply->end(), [&](const core::Json& i) { return i["path"] == core::wire_path(shot); });
    ASSERT_NE(item, reply->end()) << reply->dump(1);
    EXPECT_EQ((*item)["name"], core::wire_path(shot.filename()));
    EXPECT_TRUE(is_chat_media_path(shot.native()));
}

// The paths the page sends back arrive as their bytes (the command table reads the wire form):
// the clean moves exactly those files and its session names them.
TEST(ByteNames, CleanJunkItemsMovesTheExactBytesUnderASession)
{
    ByteNamesHome fixture;
    const fs::path folder = fixture.home() / ".cache/bad\xFF\xFE";
    const fs::path file = fixture.home() / ".cache/caf\xE9.bin";
    auto cleaned = clean_junk_items({folder.native(), file.native()}, false);
    ASSERT_TRUE(cleaned) << cleaned.error();
    for (const fs::path& moved : {folder, file}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(moved)));
        EXPECT_TRUE(fs::exists(fixture.fake_home().trash() / moved.filename())) << moved;
    }
    auto history = safety::list_cleanup_history();
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->size(), 1u);
    std::vector<std::string> recorded;
    for (const auto& entry : history->front().deleted_files)
        recorded.push_back(entry.original_path);
    EXPECT_EQ(recorded, (std::vector<std::string>{folder.native(), file.native()}));
}

}  // namespace
}  // namespace brisklane::junk
