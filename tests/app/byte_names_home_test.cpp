// One home whose every area holds names that are not UTF-8 (tests/support/byte_names_home.h),
// driven the way the page drives it: through the real command table and dispatcher. Each listing
// names such an item in the wire form beside the valid items of its kind, the action sent that
// form acts on those very bytes, and History puts back each name and content byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/file_read.h"
#include "core/wire_path.h"
#include "registered_commands.h"
#include "support/byte_names_home.h"
#include "support/fake_tools.h"
#include "support/gio_trash.h"

namespace brisklane::app {
namespace {

namespace fs = std::filesystem;
using testing_support::ByteNamesHome;
using testing_support::tree_bytes;

// The real registry behind the real dispatcher, in a fresh ByteNamesHome whose applications
// folder is the system's, with no browser running (whatever runs on the test machine).
class ByteNamesApp {
public:
    ByteNamesApp()
    {
        const fs::path system = home.applications_root();
        state_.apps_roots = {home.applications_folder(), system / "System/Applications", system / "Library", {system / "opt/homebrew"}};
        tools_.install("pgrep", testing_support::FakeToolSpec{.exit_code = 1});
    }

    std::pair<bool, std::string> call(std::string command, const Json& args) const
    {
        return call_command(dispatcher_, std::move(command), args.dump());
    }

    // The command's reply; a failed command fails the test and gives null.
    Json result(std::string command, const Json& args) const
    {
        const auto [ok, text] = call(command, args);
        EXPECT_TRUE(ok) << command << ": " << text;
        return ok ? Json::parse(text) : Json();
    }

    std::string wire(const fs::path& relative) const { return core::wire_path(home.home() / relative); }

    ByteNamesHome home;

private:
    testing_support::FakeTools tools_;
    AppState state_;
    core::BlockingPool pool_;
    Dispatcher dispatcher_{state_, nullptr, pool_, make_command_registry()};
};

// Every text of `reply` that names a place in `home`: the paths a listing offers.
void collect_paths(const Json& reply, const std::string& home, std::set<std::string>& out)
{
    if (reply.is_string() && reply.get_ref<const std::string&>().starts_with(home + "/"))
        out.insert(reply.get<std::string>());
    if (reply.is_structured())
        for (const Json& value : reply)
            collect_paths(value, home, out);
}

// The object of `reply` whose "path" is `wire`, or null.
const Json* listed_item(const Json& reply, const std::string& wire)
{
    if (reply.is_object() && reply.contains("path") && reply.at("path") == wire)
        return &reply;
    if (reply.is_structured())
        for (const Json& value : reply)
            if (const Json* found = listed_item(value, wire))
                return found;
    return nullptr;
}

// What the page sends to act on the item it found at `wire` in `listing`.
using ActionArgs = Json (*)(const ByteNamesApp& app, const Json& listing, const std::vector<std::string>& sent);

struct AreaCase {
    const char* name;
    const char* listing;
    const char* listing_args;  // JSON
    const char* item;          // the name that is not UTF-8, relative to the home, its bytes
    const char* beside;        // a valid item of its kind, listed with it
    const char* action;
    ActionArgs action_args;
};
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

Json paths_of(const ByteNamesApp&, const Json&, const std::vector<std::string>& sent) { return Json{{"paths", sent}}; }
Json path_of(const ByteNamesApp&, const Json&, const std::vector<std::string>& sent) { return Json{{"path", sent.at(0)}}; }
Json safe_junk_of(const ByteNamesApp&, const Json&, const std::vector<std::string>& sent)
{
    return Json{{"categoryType", "junk"}, {"paths", sent}};
}
Json model_of(const ByteNamesApp&, const Json& listing, const std::vector<std::string>& sent)
{
    return Json{{"ids", {listed_item(listing, sent.at(0))->at("id")}}};
}
Json leftover_of(const ByteNamesApp& app, const Json&, const std::vector<std::string>& sent)
{
    return Json{{"appPath", core::wire_path(app.home.tool_app())}, {"leftoverPaths", sent}, {"trashApp", false}};
}

class HomeAreas : public testing::TestWithParam<AreaCase> {};

TEST_P(HomeAreas, ListActOnAndRestoreANameThatIsNotUtf8)
{
    const AreaCase& c = GetParam();
    const ByteNamesApp app;
    const std::string item = app.wire(c.item);

    const Json listing = app.result(c.listing, Json::parse(c.listing_args));
    std::set<std::string> listed;
    collect_paths(listing, app.home.home().native(), listed);
    ASSERT_TRUE(listed.contains(item)) << c.listing << " does not list " << item << ":\n" << listing.dump(1);
    EXPECT_TRUE(listed.contains(app.wire(c.beside))) << "not listed beside it: " << c.beside;

    // As the page does: an item's targets when it has them, else its path.
    const Json* found = listed_item(listing, item);
    std::vector<std::string> sent{item};
    if (found != nullptr && found->contains("targets"))
        sent = found->at("targets").get<std::vector<std::string>>();
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const std::string& wire : sent) {
        const auto bytes = core::path_from_wire(wire);
        ASSERT_TRUE(bytes) << bytes.error();
        before[*bytes] = tree_bytes(*bytes);
    }

    const Json acted = app.result(c.action, c.action_args(app, listing, sent));
    for (const auto& [bytes, tree] : before)
        EXPECT_FALSE(fs::exists(fs::symlink_status(bytes))) << c.action << " left " << core::wire_path(bytes) << ": " << acted.dump();

    const Json history = app.result("list_cleanup_history", Json::object());
    ASSERT_EQ(history.size(), 1u) << history.dump(1);
    std::set<std::string> recorded;
    for (const Json& file : history.at(0).at("deleted_files"))
        recorded.insert(file.at("original_path").get<std::string>());
    for (const std::string& wire : sent)
        EXPECT_TRUE(recorded.contains(wire)) << "History does not name " << wire << ":\n" << history.dump(1);

    const Json restored = app.result("restore_session", Json{{"sessionId", history.at(0).at("session_id")}});
    EXPECT_EQ(restored.at("restored"), sent.size()) << restored.dump();
    for (const auto& [bytes, tree] : before)
        EXPECT_EQ(tree_bytes(bytes), tree) << core::wire_path(bytes) << " did not come back as it was";
}

INSTANTIATE_TEST_SUITE_P(Areas, HomeAreas, testing::Values(
    AreaCase{"cache_folder", "scan_system_junk", "{}", ".cache/bad\xFF\xFE", ".cache/fontconfig", "clean_junk_items", paths_of},
    AreaCase{"cache_file", "scan_system_junk", "{}", ".cache/caf\xE9.bin", ".cache/fontconfig", "clean_junk_items", paths_of},
    AreaCase{"build_folder", "scan_developer_junk", "{}", "Projects/caf\xE9/dist", "Projects/plain/dist", "clean_junk_items", paths_of},
    AreaCase{"insights_safe_junk", "get_storage_insights", "{}", ".cache/caf\xE9.bin", ".cache/fontconfig", "bulk_clean_category",
             safe_junk_of},
    AreaCase{"duplicate_copy", "scan_duplicates", R"({"paths":["~/Documents"]})", "Documents/caf\xE9/report\xFE.pdf",
             "Documents/plain/a.bin", "delete_duplicates", paths_of},
    AreaCase{"name_alike_copy", "scan_name_duplicates", R"({"paths":["~/Documents"]})", "Documents/caf\xE9 menu.txt",
             "Documents/Notes.txt", "delete_duplicates", paths_of},
    AreaCase{"large_file", "scan_large_old_files", R"({"minSizeMb":5,"minAgeDays":0})", "Movies/caf\xE9/film\xFF.mkv",
             "Movies/holiday.mkv", "delete_large_files", paths_of},
    AreaCase{"similar_picture", "scan_similar_images", R"({"paths":["~/Pictures"]})", "Pictures/caf\xE9/sunset\xFE.bmp",
             "Pictures/lake.bmp", "delete_duplicates", paths_of},
    AreaCase{"ai_model", "scan_ai_models", "{}", ".lmstudio/models/caf\xE9-7b", ".lmstudio/models/plain-7b", "trash_ai_models",
             model_of},
    AreaCase{"screenshot", "scan_chat_attachments", "{}", "Desktop/Screenshot caf\xE9.png", "Desktop/Screenshot plain.png",
             "clean_chat_attachments", paths_of},
    AreaCase{"privacy_trace", "scan_browser_privacy", "{}", ".mozilla/firefox/caf\xE9.default/cookies.sqlite",
             ".mozilla/firefox/caf\xE9.default/storage", "sweep_browser_paths", paths_of},
    AreaCase{"app_leftover", "get_app_leftovers", R"({"bundleId":"com.vendor.tool","appName":"Tool"})",
             "Library/Application Support/com.vendor.tool-caf\xE9", "Library/Preferences/com.vendor.tool.plist",
             "uninstall_app_completely", leftover_of},
    AreaCase{"disk_map_folder", "start_scan", R"({"path":"~/Movies"})", "Movies/caf\xE9", "Movies/holiday.mkv", "move_to_trash",
             path_of}),
    [](const testing::TestParamInfo<AreaCase>& info) { return info.param.name; });

// A protected folder named by bytes that are not text: the list names it in the wire form, and
// what lies inside is refused until the same form is sent to take the protection off.
TEST(ByteNamesHomeProtection, AFolderIsProtectedAndReleasedByItsBytes)
{
    const ByteNamesApp app;
    const std::string folder = app.wire("Documents/gard\xE9");
    const fs::path ledger = app.home.home() / "Documents/gard\xE9/ledger.txt";

    EXPECT_EQ(app.call("add_protected_path", Json{{"path", folder}}).first, true);
    EXPECT_EQ(app.result("get_protected_paths", Json::object()), Json::array({folder}));
    const auto refused = app.call("move_to_trash", Json{{"path", core::wire_path(ledger)}});
    EXPECT_FALSE(refused.first) << "a file in the protected folder was moved: " << refused.second;
    EXPECT_EQ(core::read_file(ledger).value_or(""), "kept");

    EXPECT_EQ(app.call("remove_protected_path", Json{{"path", folder}}).first, true);
    EXPECT_EQ(app.result("get_protected_paths", Json::object()), Json::array());
    EXPECT_TRUE(app.call("move_to_trash", Json{{"path", core::wire_path(ledger)}}).first);
    EXPECT_FALSE(fs::exists(ledger));
}

// Two items that gio trash put in the desktop's Trash, named alike but for one invalid byte:
// two rows with two identities, and deleting one deletes that one only.
TEST(ByteNamesHomeTrash, ItemsThatDifferOnlyInAnInvalidByteAreTwoRowsDeletedOneByOne)
{
    testing_support::require_gio();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure() || !testing_support::gio_test_body_runs_here())
        return;
    ByteNamesApp app;
    app.home.trash_pair_with_gio();
    if (::testing::Test::HasFatalFailure())
        return;
    const fs::path trash = app.home.fake_home().trash();
    const std::string ff = "bad\xFF" "name.bin";
    const std::string fe = "bad\xFE" "name.bin";

    const Json listing = app.result("list_trash", Json::object());
    std::map<std::string, std::string> rows;  // wire name -> wire path
    for (const Json& row : listing.at("items"))
        rows[row.at("name").get<std::string>()] = row.at("path").get<std::string>();
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{core::wire_path(ff), core::wire_path(trash / ff)},
                                                         {core::wire_path(fe), core::wire_path(trash / fe)}}))
        << listing.dump(1);

    EXPECT_GT(app.result("delete_trash_items", Json{{"paths", {core::wire_path(trash / ff)}}}).get<std::uint64_t>(), 0u);
    EXPECT_FALSE(fs::exists(trash / ff));
    EXPECT_EQ(core::read_file(trash / fe).value_or(""), "fe") << "the other item was touched";
    const Json left = app.result("list_trash", Json::object());
    ASSERT_EQ(left.at("items").size(), 1u) << left.dump(1);
    EXPECT_EQ(left.at("items").at(0).at("name"), core::wire_path(fe));
}

}  // namespace
}  // namespace brisklane::app
