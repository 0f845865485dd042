/*
 * Runs the storage commands end to end: each test fills a temporary home, sends a command name
 * with JSON arguments through the registry and dispatcher, and checks the JSON that comes back.
 * The inherited call gives a success flag and the reply text, and result wraps it for commands
 * that must succeed. Most tests go through those two, while the streaming test talks to the
 * dispatcher itself to see the reply before it is joined into one string. Error replies are JSON
 * too, so expected messages carry their quotes. The table at the end covers arguments that are
 * refused while being read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "core/volume_space.h"
#include "core/wire_path.h"
#include "storage/scan_json.h"
#include "storage/scan_registry.h"
#include "storage/tree_scan.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"
#include "registered_commands.h"

namespace brisklane::app {
namespace {

using testing_support::FakeHome;

using testing_support::kMiB;

// The storage bodies reached through the real registry and dispatcher, in a temporary home.
class StorageCommands : public RegisteredCommandsTest {
protected:
    // The result of a command that must succeed.
    Json result(std::string command, std::string_view args)
    {
        // Both halves of the reply are kept because a failure's text is the only clue to what went
        // wrong, and the next line prints it.
        const auto [ok, text] = call(std::move(command), args);
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed command is
        // recorded here and its text is still parsed below.
        EXPECT_TRUE(ok) << text;
        return Json::parse(text);
    }

    // Keeps the order of the array, so comparing the result with a list checks sorting as well as
    // content. A node without a name throws and fails the test.
    static std::vector<std::string> names_of(const Json& nodes)
    {
        std::vector<std::string> names;
        for (const auto& node : nodes)
            names.push_back(node.at("name").get<std::string>());
        return names;
    }
};

// One folder scanned with three sets of options: the defaults, detailed with explicit nulls for
// the optional arguments, and a depth of zero. Between them they show what each option takes out
// of the list and out of the size.
TEST_F(StorageCommands, StartScanAnswersTheTreeWithItsKeysInOrderAndHonoursItsOptions)
{
    home_.write_sized("Music/big.mp3", 2 * kMiB);
    home_.write_text("Music/small.txt", "tiny");

    const Json compact = result("start_scan", R"({"path":"~/Music"})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : compact.items())
        keys.push_back(key);
    // The order is part of what is checked: the vector holds the keys as they stood in the reply,
    // so moving a field in the writer breaks this line even if its value stays right.
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "size", "allocation_size", "is_dir", "modified", "category",
                        "inaccessible", "fda_skipped", "cloud_skipped_bytes", "cloud_skipped_files", "children"}));
    EXPECT_EQ(compact.at("path"), (home_.path() / "Music").string()) << "the tilde is expanded";
    // The 4 is the length of "tiny" in small.txt. That file is missing from the children checked
    // next, yet its bytes remain in the folder's total.
    EXPECT_EQ(compact.at("size"), 2 * kMiB + 4) << "files left out of the list still count";
    EXPECT_EQ(names_of(compact.at("children")), (std::vector<std::string>{"big.mp3"}));
    // A file answers null for its children, while the folder cut off at depth zero further down
    // answers an empty array.
    EXPECT_TRUE(compact.at("children").at(0).at("children").is_null());

    // Null for maxDepth and scanId is accepted like a missing key. With detailed set, small.txt is
    // listed too, which makes two children.
    const Json detailed = result("start_scan", R"({"path":"~/Music","detailed":true,"maxDepth":null,"scanId":null})");
    EXPECT_EQ(detailed.at("children").size(), 2u);

    const Json cut = result("start_scan", R"({"path":"~/Music","maxDepth":0})");
    // At depth zero nothing below the folder is read, so the size is 0 and not the 2 MiB + 4 of
    // the first scan.
    EXPECT_EQ(cut.at("size"), 0);
    EXPECT_EQ(cut.at("children"), Json::array());
}

// The detailed tree is written into the reply as the shell sends it, in pieces far smaller than
// the text, and the pieces make up the very bytes the text of the same tree has always been.
// The reply used to be the whole text in one piece.
TEST_F(StorageCommands, StartScanWritesTheTreeAsItIsSent)
{
    // The files are spread over ten folders, and each name has 100 letters plus its number. A name
    // appears in both the name and the path of its node, so the text grows past the 1 MiB asserted
    // below although each file holds one byte.
    for (int i = 0; i < 3000; ++i)
        home_.write_text("Music/" + std::to_string(i % 10) + "/" + std::string(100, 'n') + std::to_string(i), "x");

    // The reply arrives through a callback, possibly on another thread. Waiting on the future
    // keeps this frame, and the promise captured by reference, alive until the callback has run.
    std::promise<shell::ReplyText> answer;
    auto reply = answer.get_future();
    ASSERT_TRUE(dispatcher_.dispatch_command(make_invocation("start_scan", R"({"path":"~/Music","detailed":true})", "main",
        [&answer](bool ok, shell::ReplyText text) {
            EXPECT_TRUE(ok);
            answer.set_value(std::move(text));
        })));
    const shell::ReplyText text = reply.get();
    std::string written;
    std::size_t largest_piece = 0;
    // Returning true asks for the next piece. The largest piece is tracked beside the joined text,
    // since the joined text alone could not show whether it came whole or in parts.
    EXPECT_TRUE(text.write_to([&](std::string_view piece) {
        largest_piece = std::max(largest_piece, piece.size());
        written.append(piece);
        return true;
    }));

    // The expected text comes from a second scan of the same unchanged folder, made by calling the
    // storage functions directly. The path is spelled out in full here instead of with a tilde.
    const storage::StartScanRequest request{.path = (home_.path() / "Music").string(), .detailed = true};
    const auto tree = storage::run_scan(storage::tree_scan_options(request, {}));
    ASSERT_TRUE(tree) << tree.error();
    const std::string expected = storage::scan_json_text(*tree);
    // Guards the piece check below: for a text over 1 MiB, one eighth is at least 128 KiB, whereas
    // a tiny text could fail that limit even when written in pieces.
    ASSERT_GT(expected.size(), std::size_t{1} << 20);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(text.size_bytes(), expected.size()) << "the measured length is the written one";
    EXPECT_LE(largest_piece, expected.size() / 8) << "the reply was held whole";
}

TEST_F(StorageCommands, StartScanOfAMissingFolderAnswersTheWalkError)
{
    const auto [ok, text] = call("start_scan", R"({"path":"~/Nowhere"})");
    EXPECT_FALSE(ok);
    // Only the start is compared, because the system's own reason follows the colon. The leading
    // escaped quote is there because the reply is a JSON string.
    EXPECT_TRUE(text.starts_with("\"Cannot access '" + (home_.path() / "Nowhere").string() + "': ")) << text;
}

// An empty path names nothing, even while the working folder is one that could be scanned.
TEST_F(StorageCommands, StartScanOfAnEmptyPathAnswersAsAMissingOne)
{
    home_.write_text("Music/song.mp3", "la");
    // Makes a folder that has a file in it the working folder, so that resolving the empty path
    // against it would give a successful scan and fail the test.
    const testing_support::ScopedCurrentFolder inside(home_.path() / "Music");
    const auto [ok, text] = call("start_scan", R"({"path":""})");
    EXPECT_FALSE(ok) << "scanned the working folder: " << text.substr(0, 200);
    // The raw string needs its own delimiter x, since the message itself contains a closing
    // bracket followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(text, R"x("Cannot access '': No such file or directory (os error 2)")x");
}

TEST_F(StorageCommands, CancelScanRaisesOnlyARegisteredScan)
{
    {
        // The registration lasts as long as the guard, so the inner block decides when the scan
        // counts as finished. The same cancel is sent inside and after it: both calls succeed, and
        // only the answer changes from true to false.
        const auto guard = storage::register_scan("scan-7");
        EXPECT_EQ(call("cancel_scan", R"({"scanId":"scan-7"})"), std::make_pair(true, std::string("true")));
        EXPECT_TRUE(guard.cancelled());
    }
    EXPECT_EQ(call("cancel_scan", R"({"scanId":"scan-7"})"), std::make_pair(true, std::string("false")))
        << "a finished scan has left the registry";
}

TEST_F(StorageCommands, ScanLargestItemsListsTheBiggestRowsUpToTheLimit)
{
    // The time is pinned because the whole row of this file, its modified field included, is
    // compared as text below.
    testing_support::set_mtime(home_.write_sized("Music/a.mp3", 3000), 1'700'000'000);
    home_.write_sized("Music/b.mp3", 1000);
    home_.write_sized("Music/c.mp3", 2000);

    EXPECT_EQ(names_of(result("scan_largest_items", R"({"path":"~/Music"})")),
        (std::vector<std::string>{"a.mp3", "c.mp3", "b.mp3"}));
    // A limit of 0 still gives one row, the largest, instead of an empty list.
    const Json one = result("scan_largest_items", R"({"path":"~/Music","limit":0,"scanId":"big-1"})");
    ASSERT_EQ(one.size(), 1u);
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(one.at(0).dump(), Json({{"path", (home_.path() / "Music/a.mp3").string()}, {"name", "a.mp3"},
                                    {"size", 3000}, {"is_dir", false}, {"category", "audio"},
                                    {"modified", 1'700'000'000}}).dump());
    // The same scanId is used again after the reply, so the answer false means that the command's
    // own registration has ended.
    EXPECT_EQ(call("cancel_scan", R"({"scanId":"big-1"})").second, "false") << "the scan unregistered itself";
}

TEST_F(StorageCommands, SearchFilesFindsMatchingNamesInTheHomeFolder)
{
    // The three files separate the rules: the first matches although its case differs, the second
    // does not match, and the third matches by name but lies in a folder starting with a dot and
    // must stay out.
    home_.write_text("Music/Q3 Report.pdf", "x");
    home_.write_text("Music/notes.txt", "x");
    home_.write_text(".config/report", "x");

    // The spaces around the query are dropped before matching; otherwise " report " would not be
    // found in "Q3 Report.pdf", where a dot follows the word.
    EXPECT_EQ(names_of(result("search_files", R"({"query":" report ","scanId":"find-1"})")),
        (std::vector<std::string>{"Q3 Report.pdf"}));
    // A query of blanks alone is a success with no rows, neither an error nor a match for
    // everything.
    EXPECT_EQ(result("search_files", R"({"query":"   "})"), Json::array());
}

// A folder whose name is not UTF-8, five levels down: every reply lists it with the rest in the
// wire form of paths, and that form sent back as an argument names the same folder again.
TEST_F(StorageCommands, NamesThatAreNotUtf8AreListedAndSentBackInTheirWireForm)
{
    // A lone byte E9 opens a three-byte sequence in UTF-8 and nothing follows it here, so the name
    // is invalid. FF in the file name below can never occur in UTF-8.
    const std::filesystem::path deep = home_.path() / "Music/a/b/c/d/caf\xE9";
    home_.write_sized("Music/a/b/c/d/caf\xE9/report\xFF.bin", 2 * kMiB);
    // Half the size of the report file, so the deep file must come first in the list of largest
    // items.
    home_.write_sized("Music/top.mp3", kMiB);
    const std::string wire_deep = core::wire_path(deep.string());
    const std::string wire_file = core::wire_path((deep / "report\xFF.bin").string());

    Json node = result("start_scan", R"({"path":"~/Music"})");
    // Steps down one level for each name, comparing it with the name of each child, until node is
    // the folder d, whose only child is the one with the odd name.
    for (const char* name : {"a", "b", "c", "d"})
        node = *std::ranges::find(node.at("children"), Json(name), [](const Json& n) { return n.at("name"); });
    ASSERT_EQ(node.at("children").size(), 1u);
    EXPECT_EQ(node.at("children").at(0).at("path"), wire_deep);

    // Sends the listed form back as an argument. The right name, child and size show that it was
    // turned back into the real bytes on disk.
    const Json named = result("start_scan", Json{{"path", wire_deep}, {"detailed", true}}.dump());
    EXPECT_EQ(named.at("name"), core::wire_path("caf\xE9"));
    EXPECT_EQ(named.at("children").at(0).at("path"), wire_file);
    EXPECT_EQ(named.at("size"), 2 * kMiB);

    const Json largest = result("scan_largest_items", R"({"path":"~/Music"})");
    EXPECT_EQ(largest.at(0).at("path"), wire_file);
    EXPECT_EQ(largest.at(0).at("name"), core::wire_path("report\xFF.bin"));

    const Json found = result("search_files", R"({"query":"report"})");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at(0).at("path"), wire_file);
}

TEST_F(StorageCommands, SearchFilesWithoutAHomeFolderIsAnError)
{
    // Takes the home folder away only while this object lives, so it has to stand before the call.
    const testing_support::ScopedHome no_home(std::nullopt);
    EXPECT_EQ(call("search_files", R"({"query":"x"})"),
        std::make_pair(false, std::string(R"("Could not determine home directory")")));
}

TEST_F(StorageCommands, GetDiskUsageMeasuresTheRootUnlessGivenAPath)
{
    // Leaves out the used and free figures on purpose, so that two replies can be compared as a
    // whole.
    const auto keys_and_total = [](const Json& space) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : space.items())
            keys.push_back(key);
        return std::make_pair(keys, space.at("total").get<std::uint64_t>());
    };
    const auto root = keys_and_total(result("get_disk_usage", "{}"));
    EXPECT_EQ(root.first, (std::vector<std::string>{"total", "used", "available", "purgeable", "finder_available"}));
    // Free space moves while other processes write, so only the volume's size is compared.
    EXPECT_EQ(keys_and_total(result("get_disk_usage", R"({"path":null})")), root);
    EXPECT_EQ(keys_and_total(result("get_disk_usage", R"({"path":"/"})")), root);

    // The expected size is measured directly on the same folder. The test does not create
    // Downloads, so the home must already hold it: a missing path is an error, as the next test
    // shows.
    const auto downloads = core::volume_free_space(home_.path() / "Downloads");
    ASSERT_TRUE(downloads) << downloads.error();
    EXPECT_EQ(result("get_disk_usage", R"({"path":"~/Downloads"})").at("total"), downloads->total_bytes);
}

TEST_F(StorageCommands, GetDiskUsageOfAMissingPathAnswersTheStatvfsText)
{
    const std::string missing = (home_.path() / "Nowhere").string();
    // Building the message as Json and dumping it adds the quotes and any escapes the path needs,
    // which a hand-written literal would have to repeat.
    EXPECT_EQ(call("get_disk_usage", R"({"path":"~/Nowhere"})"),
        std::make_pair(false, Json("statvfs failed for '" + missing + "': No such file or directory (os error 2)").dump()));
}

TEST_F(StorageCommands, VolumeListStartsWithTheBootVolumeAndTheGaugeIsAPercentage)
{
    const Json volumes = result("list_volumes", "{}");
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.at(0).at("path"), "/");
    EXPECT_EQ(volumes.at(0).at("is_boot"), true);

    const Json percent = result("get_boot_volume_free_percent", "{}");
    // The number must be written as a float even when it is whole: 50.0 passes, while 50 would be
    // parsed as an integer and fail.
    ASSERT_TRUE(percent.is_number_float()) << percent;
    EXPECT_GE(percent.get<double>(), 0.0);
    EXPECT_LE(percent.get<double>(), 100.0);
}

// One row of the table: the command, its raw JSON arguments and the error as plain text. The test
// adds the JSON quoting, so rows stay readable. The name becomes part of the test's name and must
// be unique and made of letters, digits or underscores.
struct ArgumentCase {
    const char* name;
    const char* command;
    const char* args;
    const char* error;
};

class StorageArguments : public StorageCommands, public testing::WithParamInterface<ArgumentCase> {};

// The whole error is compared, so the argument name, the command name and the reason are all fixed
// wording.
TEST_P(StorageArguments, BadArgumentsAreRefusedBeforeAnythingRuns)
{
    const auto& c = GetParam();
    EXPECT_EQ(call(c.command, c.args), std::make_pair(false, Json(std::string(c.error)).dump()));
}

// The rows cover a missing key, a value of the wrong type and a number out of range. For instance,
// -1 is a valid JSON integer but cannot be a usize, so it is reported as an invalid value and not
// as an invalid type.
INSTANTIATE_TEST_SUITE_P(Table, StorageArguments, testing::Values(
    ArgumentCase{"ScanWithoutPath", "start_scan", "{}",
        "invalid args `path` for command `start_scan`: command start_scan missing required key path"},
    ArgumentCase{"NegativeDepth", "start_scan", R"({"path":"~","maxDepth":-1})",
        "invalid args `maxDepth` for command `start_scan`: invalid value: integer `-1`, expected usize"},
    ArgumentCase{"DetailedAsText", "start_scan", R"({"path":"~","detailed":"yes"})",
        "invalid args `detailed` for command `start_scan`: invalid type: string \"yes\", expected a boolean"},
    ArgumentCase{"CancelWithoutId", "cancel_scan", "{}",
        "invalid args `scanId` for command `cancel_scan`: command cancel_scan missing required key scanId"},
    ArgumentCase{"CancelWithNumber", "cancel_scan", R"({"scanId":5})",
        "invalid args `scanId` for command `cancel_scan`: invalid type: integer `5`, expected a string"},
    ArgumentCase{"LimitAsText", "scan_largest_items", R"({"path":"~","limit":"10"})",
        "invalid args `limit` for command `scan_largest_items`: invalid type: string \"10\", expected usize"},
    ArgumentCase{"DiskUsagePathAsNumber", "get_disk_usage", R"({"path":5})",
        "invalid args `path` for command `get_disk_usage`: invalid type: integer `5`, expected a string"},
    ArgumentCase{"SearchWithoutQuery", "search_files", R"({"scanId":"s"})",
        "invalid args `query` for command `search_files`: command search_files missing required key query"}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisklane::app
