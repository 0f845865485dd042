/*
 * Runs the volume and cloud commands through the dispatcher and checks their JSON replies. Disk
 * figures come from the real boot volume, so tests compare only what holds still, such as its
 * total size, while cloud folders are made in the temporary home and the eviction tool is a fake.
 * Refusals are compared word for word, as JSON strings with their quotes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/volume_space.h"
#include "registered_commands.h"
#include "support/fake_tools.h"

namespace brisklane::app {
namespace {

using testing_support::FakeToolSpec;

// The volume and cloud bodies reached through the real registry and dispatcher, in a temporary
// home on this machine.
class VolumeCommands : public RegisteredCommandsTest {
protected:
    // Arguments default to an empty object for commands that need none. A failure is recorded with
    // its text and parsing still goes on, since a function with a return value cannot use ASSERT.
    Json result(std::string command, std::string_view args = "{}")
    {
        const auto [ok, text] = call(std::move(command), args);
        EXPECT_TRUE(ok) << text;
        return Json::parse(text);
    }

    // Gives the keys in the order of the reply, so the comparisons below check the order of the
    // fields as well as their presence.
    static std::vector<std::string> keys_of(const Json& object)
    {
        std::vector<std::string> keys;
        for (const auto& [key, value] : object.items())
            keys.push_back(key);
        return keys;
    }

    std::filesystem::path drive() const { return home_.path() / "Library/Mobile Documents/com~apple~CloudDocs"; }

    // Lets a test install or remove a command-line tool by name, so that eviction can be tried
    // both with and without brctl.
    testing_support::FakeTools tools_;
};

TEST_F(VolumeCommands, DiskBreakdownAnswersTheBootVolumeInSevenParts)
{
    const Json breakdown = result("get_disk_breakdown");
    EXPECT_EQ(keys_of(breakdown), (std::vector<std::string>{"volume_name", "total", "used", "free", "categories"}));
    const auto space = core::volume_free_space("/");
    ASSERT_TRUE(space) << space.error();
    // Only the total is compared with the direct measurement; used and free space can change
    // between the two readings.
    EXPECT_EQ(breakdown.at("total"), space->total_bytes);
    // Asserted, not just expected, because the lines below index up to the seventh entry, which
    // must be "other".
    ASSERT_EQ(breakdown.at("categories").size(), 7u);
    EXPECT_EQ(keys_of(breakdown.at("categories").at(0)), (std::vector<std::string>{"id", "label", "size"}));
    EXPECT_EQ(breakdown.at("categories").at(6).at("id"), "other");
}

// Both commands are given a path that exists and is mounted, so the refusal rests on its being the
// boot volume. Each has its own wording.
TEST_F(VolumeCommands, HoldersAndEjectionRefuseTheBootVolume)
{
    EXPECT_EQ(call("list_volume_holders", R"({"path":"/"})"),
              std::make_pair(false, std::string(R"("That external volume is no longer mounted.")")));
    EXPECT_EQ(call("eject_volume", R"({"path":"/"})"),
              std::make_pair(false, std::string(R"("Not an ejectable external volume")")));
}

TEST_F(VolumeCommands, IcloudSummaryIsNullUntilThereIsADriveFolder)
{
    // A missing drive folder is a success with null, so callers must handle null and cannot rely
    // on an error.
    EXPECT_EQ(call("icloud_summary", R"({"scanId":null})"), std::make_pair(true, std::string("null")));
    // Writing the file creates the drive folder above it, which is what turns the answer from null
    // into an object.
    home_.write_sized("Library/Mobile Documents/com~apple~CloudDocs/a.bin", 5000);
    const Json summary = result("icloud_summary", R"({"scanId":"sum-1"})");
    EXPECT_EQ(keys_of(summary), (std::vector<std::string>{"path", "name", "file_provider", "local_bytes", "logical_bytes",
                                                          "local_files", "online_only_files", "online_only_dirs",
                                                          "largest_local", "largest_cloud", "truncated"}));
    EXPECT_EQ(summary.at("local_files"), 1);
}

// Goes through the whole path: list the file, try to evict it without the tool, then again with
// it. The file is the same throughout, so only the tool decides the outcome.
TEST_F(VolumeCommands, DownloadedFilesAreListedAndEvictedThroughTheTool)
{
    const auto file = home_.write_sized("Library/Mobile Documents/com~apple~CloudDocs/Docs/a.bin", 5000);
    const Json files = result("scan_icloud_evictable", R"({"scanId":null})");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.at(0).at("path"), file.string());

    tools_.remove("brctl");
    // The request is built once from the real path and sent twice, so the two replies differ only
    // because of the tool.
    const std::string request = Json({{"paths", {file.string()}}}).dump();
    // A missing tool does not fail the command: the reply is still a success, and the file is
    // counted under failed.
    EXPECT_EQ(result("evict_icloud_paths", request).at("failed"), 1) << "no iCloud tool on this machine";

    tools_.install("brctl", FakeToolSpec{});
    const Json evicted = result("evict_icloud_paths", request);
    EXPECT_EQ(evicted.at("succeeded"), 1);
    // The estimate is compared with the size the listing gave and not with the 5000 bytes written,
    // so both commands must measure a file the same way.
    EXPECT_EQ(evicted.at("estimated_bytes"), files.at(0).at("size"));
}

TEST_F(VolumeCommands, CloudProvidersAnswerNineServices)
{
    // Only Dropbox gets a folder, yet nine entries are expected: services without a folder are
    // still listed, and roots tells what was found for each.
    home_.write_sized("Dropbox/a.bin", 5000);
    const Json providers = result("scan_cloud_providers", R"({"scanId":"clouds-1"})");
    ASSERT_EQ(providers.size(), 9u);
    EXPECT_EQ(providers.at(0).at("kind"), "dropbox");
    EXPECT_EQ(providers.at(0).at("roots").size(), 1u);
}

TEST_F(VolumeCommands, RequiredArgumentsAreChecked)
{
    EXPECT_EQ(call("eject_volume", "{}"),
              std::make_pair(false, Json("invalid args `path` for command `eject_volume`: command eject_volume missing required key path").dump()));
    // A single string is not taken as a list of one path; the argument must be an array.
    EXPECT_EQ(call("evict_icloud_paths", R"({"paths":"x"})"),
              std::make_pair(false, Json("invalid args `paths` for command `evict_icloud_paths`: invalid type: string \"x\", expected a sequence").dump()));
}

}  // namespace
}  // namespace brisklane::app
