// The duplicate, Large Files and media bodies reached the way the page reaches them, with names
// that are not UTF-8: each reply lists them in the wire form of paths, and that form sent back as
// an argument acts on the very same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/wire_path.h"
#include "registered_commands.h"
#include "support/fake_home.h"

namespace brisklane::app {
namespace {

namespace fs = std::filesystem;
using testing_support::kMiB;

class ByteNameCommands : public RegisteredCommandsTest {
protected:
    Json result(std::string command, const Json& args)
    {
        const auto [ok, text] = call(std::move(command), args.dump());
        EXPECT_TRUE(ok) << text;
        return ok ? Json::parse(text) : Json();
    }
};

TEST_F(ByteNameCommands, DuplicatesAreListedAndTheirLastCopyIsGuardedByTheirBytes)
{
    const fs::path folder = home_.make_dir("Documents/caf\xE9");
    const std::string copy(64 * 1024, 'd');
    const fs::path a = home_.write_text("Documents/caf\xE9/report\xFF.pdf", copy);
    const fs::path b = home_.write_text("Documents/caf\xE9/report\xFE.pdf", copy);

    const Json reply = result("scan_duplicates", Json{{"paths", {core::wire_path(folder.string())}}});
    ASSERT_EQ(reply.at("groups").size(), 1u);
    const Json& group = reply.at("groups").at(0);
    const std::set<std::string> listed{group.at("original").at("path").get<std::string>(),
                                       group.at("duplicates").at(0).at("path").get<std::string>()};
    EXPECT_EQ(listed, (std::set<std::string>{core::wire_path(a.string()), core::wire_path(b.string())}));

    const auto [ok, refusal] = call("delete_duplicates", Json{{"paths", Json(std::vector<std::string>(listed.begin(), listed.end()))}}.dump());
    EXPECT_FALSE(ok) << "removing both copies must be refused";
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

TEST_F(ByteNameCommands, LargeFilesListTheExactBytesAsRemovable)
{
    const fs::path film = home_.write_sized("Movies/caf\xE9/film\xFF.mkv", 2 * kMiB);
    const Json rows = result("scan_large_old_files", Json{{"minSizeMb", 1}, {"minAgeDays", 0}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(0).at("path"), core::wire_path(film.string()));
    EXPECT_EQ(rows.at(0).at("name"), core::wire_path("film\xFF.mkv"));
    EXPECT_EQ(rows.at(0).at("removable"), true);
}

TEST_F(ByteNameCommands, MediaInfoAndThumbnailsTakeTheExactBytes)
{
    const fs::path folder = home_.make_dir("Pictures/caf\xE9");
    const fs::path picture = home_.write_text("Pictures/caf\xE9/sunset\xFF.jpg", "not really a picture");
    const Json described = result("get_media_info", Json{{"paths", {core::wire_path(folder.string())}}});
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described.at(0).at("path"), core::wire_path(picture.string()));
    EXPECT_EQ(described.at(0).at("kind"), "image");
    EXPECT_EQ(described.at(0).at("size"), fs::file_size(picture));

    // The thumbnail reads the very file: it is found and read, and only its bytes fail to decode.
    const auto [ok, text] = call("image_thumbnail", Json{{"path", core::wire_path(picture.string())}}.dump());
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("could not decode image"), std::string::npos) << text;
}

}  // namespace
}  // namespace brisklane::app
