/*
 * Tests folder scans from the request through to both reply forms, JSON and binary. The tests
 * build trees under a fake home and ask for them with a ~ path; a helper turns a reply into JSON
 * and checks its announced size, while the deep-chain test decodes binary records itself. In the
 * cancellation test the scan runs on a second thread, and the scan identifier is what lets the
 * first thread stop it. A separate table covers which paths count as a whole volume.
 */
#include "storage/tree_scan.h"

#include <gtest/gtest.h>

#include <thread>

#include <cstring>

#include "core/json.h"
#include "storage/scan_binary.h"
#include "storage/scan_json.h"
#include "storage/scan_registry.h"
#include "support/deep_chain.h"
#include "support/fake_home.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::write_file_of_size;

struct VolumeCase {
    const char* name;
    std::string_view path;
    bool volume;
};
void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }
class VolumeRoot : public testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeRoot, IsTheRootOrOneVolume)
{
    EXPECT_EQ(is_volume_root(GetParam().path), GetParam().volume);
}

// Exactly one name below /Volumes makes a volume: none or two do not. Doubled or trailing
// separators must not change the answer, and a relative path is refused even when its names look
// right.
INSTANTIATE_TEST_SUITE_P(Table, VolumeRoot, testing::Values(
    VolumeCase{"root", "/", true},
    VolumeCase{"repeated_root", "//", true},
    VolumeCase{"volume", "/Volumes/Backup", true},
    VolumeCase{"volume_trailing_separator", "/Volumes/Backup/", true},
    VolumeCase{"inside_volume", "/Volumes/Backup/Photos", false},
    VolumeCase{"volumes_folder", "/Volumes", false},
    VolumeCase{"relative", "Volumes/Backup", false},
    VolumeCase{"home", "/home/a", false}),
    [](const testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });

// Throws on failure because the fatal gtest assertions cannot be used in a function that returns a
// value; gtest reports the exception as a failure of the calling test.
core::Json scan_json(const StartScanRequest& request)
{
    auto reply = start_scan(request);
    if (!reply)
        throw std::runtime_error(reply.error());
    const std::string text = scan_json_text(*reply->tree);
    // size_bytes was worked out before this text existed, so a difference means that measuring and
    // writing disagree about the tree.
    if (text.size() != reply->size_bytes)
        throw std::runtime_error("the reply's text is not what was measured");
    return core::Json::parse(text);
}

TEST(StartScan, CompactMapPrunesDeepListsAndSmallFiles)
{
    const FakeHome home;
    // The big file is 2 MiB and sits in folder 5, five levels below Downloads, so one tree
    // exercises both the depth limit and the size limit.
    write_file_of_size(home.path() / "Downloads" / "1" / "2" / "3" / "4" / "5" / "big", 2 * 1024 * 1024);
    write_file_of_size(home.path() / "Downloads" / "small", 100);

    const core::Json compact = scan_json({.path = "~/Downloads"});
    EXPECT_EQ(compact["path"], (home.path() / "Downloads").string());
    EXPECT_EQ(compact["children"].size(), 1u) << "the small file is counted but not listed";
    EXPECT_EQ(compact["size"], 2 * 1024 * 1024 + 100);
    // A pointer moves down the tree without copying subtrees. Index 0 is unambiguous since each
    // folder on this path has a single listed child; five steps lead from Downloads to 5.
    const core::Json* node = &compact;
    for (int depth = 0; depth < 5; ++depth)
        node = &(*node)["children"][0];
    EXPECT_EQ((*node)["name"], "5");
    EXPECT_TRUE((*node)["children"].empty()) << "a folder at depth 5 lists nothing";

    const core::Json detailed = scan_json({.path = "~/Downloads", .detailed = true});
    EXPECT_EQ(detailed["children"].size(), 2u);
}

TEST(StartScan, DepthZeroReturnsTheUnopenedRoot)
{
    const FakeHome home;
    const core::Json root = scan_json({.path = "~", .max_depth = 0});
    // The home is never opened at depth 0, so its size is 0 and children is an empty array, not
    // null or absent.
    EXPECT_EQ(root["size"], 0);
    EXPECT_TRUE(root["children"].is_array());
    EXPECT_TRUE(root["children"].empty());
}

TEST(StartScan, VolumeHookOnlyForCompactWholeVolumeScans)
{
    const FakeHome home;
    int calls = 0;
    // The request is a compact one, so the path being no volume is what must keep the hook silent.
    const VolumeScanHook hook = [&](const ScanTree&, const std::string&) { ++calls; };
    ASSERT_TRUE(start_scan({.path = "~"}, hook));
    EXPECT_EQ(calls, 0) << "a home folder is not a volume";
}

TEST(StartScan, UserProtectedFoldersComeFromTheSavedList)
{
    const FakeHome home;
    write_file_of_size(home.path() / "Work" / "Private" / "f", 2 * 1024 * 1024);
    // The list has to be on disk before the scan starts. It holds the absolute path while the
    // request uses ~, so the match has to work on the expanded path.
    testing_support::write_text_file(home.app_data() / "protected_paths.json",
        core::Json{{"paths", {(home.path() / "Work" / "Private").string()}}}.dump());

    const core::Json root = scan_json({.path = "~/Work", .detailed = true});
    ASSERT_EQ(root["children"].size(), 1u);
    EXPECT_EQ(root["children"][0]["protected"], true);
    EXPECT_FALSE(root.contains("protected")) << "the key is written only for protected nodes";
}

// cancel_scan during the walk: the reply is the cancellation, and the identifier is gone. A run
// that ends before the cancel reaches it (or in the instant between the walk's last look at the
// flag and its unregistration) is started again, so the outcome never depends on timing.
TEST(StartScan, CancelDuringTheWalkAnswersCancelled)
{
    const FakeHome home;
    // Spreads 2000 folders over 20 parents, for example 1234 under tree/14, to give the walk
    // enough work for a cancel to arrive in the middle.
    for (int i = 0; i < 2000; ++i)
        fs::create_directories(home.path() / "tree" / std::to_string(i % 20) / std::to_string(i));

    for (int attempt = 0; attempt < 50; ++attempt) {
        // The scan thread writes reply without a lock. That is sound because reply is read only
        // after join, while done, which is polled during the run, is atomic.
        std::expected<ScanReply, std::string> reply;
        std::atomic<bool> done{false};
        std::thread scan([&] {
            reply = start_scan({.path = "~/tree", .scan_id = "cancel-me"});
            done = true;
        });
        bool cancelled = false;
        // cancel_scan returns false until the scan has registered its identifier, so it is asked
        // repeatedly. The done flag ends the loop when the scan finishes first.
        while (!done && !(cancelled = cancel_scan("cancel-me")))
            std::this_thread::yield();
        scan.join();
        if (!cancelled || reply)
            continue;
        EXPECT_EQ(reply.error(), kScanCancelled);
        EXPECT_FALSE(cancel_scan("cancel-me")) << "the scan must have unregistered";
        return;
    }
    FAIL() << "no run was ever cancelled while it walked";
}

// One node record of the binary form, with its name (the test's names are ASCII, so a UTF-16
// unit is a byte).
struct Record {
    double size = 0;
    std::uint32_t first_child = 0;
    std::uint32_t child_count = 0;
    bool is_dir = false;
    // A view into the binary form, so the form must outlive the record.
    std::string_view name;
};

// The index must be below node_count. Numbers are copied out with memcpy because a position in the
// text need not be aligned for them.
Record record_of(std::string_view form, const ScanBinaryLayout& layout, std::uint32_t index)
{
    const auto u32_at = [&](std::size_t offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, form.data() + offset, sizeof value);
        return value;
    };
    const auto record_at = [](std::uint32_t i) { return kScanBinaryHeaderBytes + std::size_t{i} * kScanBinaryRecordBytes; };
    const std::size_t at = record_at(index);
    Record r;
    std::memcpy(&r.size, form.data() + at, sizeof r.size);
    r.first_child = u32_at(at + 24);
    r.child_count = u32_at(at + 28);
    r.is_dir = (static_cast<unsigned char>(form[at + 37]) & 1) != 0;
    // The names come after the last record, the root path and the category text.
    const std::size_t names = record_at(layout.node_count) + layout.root_path_units + layout.category_units;
    const std::uint32_t start = u32_at(at + 32);
    // No name length is stored: a name ends where the next record's name starts, and the last one
    // ends at name_units. This works only while names are laid out in record order.
    const std::uint32_t end = index + 1 < layout.node_count ? u32_at(record_at(index + 1) + 32) : layout.name_units;
    r.name = form.substr(names + start, end - start);
    return r;
}

// A chain far deeper than a path can name arrives whole: every level in the detailed tree's
// binary form with the sizes of what lies below it, and the compact map's JSON with the whole
// size on the root. Nothing on the way (the walk, the finishing of folders up the chain, the
// writers and their measuring) may recurse once per level.
TEST(StartScan, DeepChainArrivesWholeWithItsSizes)
{
    constexpr std::uint32_t kDepth = 20'000;
    const FakeHome home;
    fs::create_directory(home.path() / "chain");
    const testing_support::DeepChain chain(home.path() / "chain", kDepth);
    ASSERT_TRUE(chain.complete());

    auto detailed = start_scan({.path = "~/chain", .detailed = true});
    ASSERT_TRUE(detailed) << detailed.error();
    const auto layout = measure_scan_binary(*detailed->tree);
    ASSERT_TRUE(layout) << layout.error();
    // With 20,000 levels that makes 60,001 nodes.
    EXPECT_EQ(layout->node_count, 3 * kDepth + 1) << "d, an empty folder and f at every level, and the root";
    std::string form;
    write_scan_binary(*detailed->tree, *layout, [&](std::string_view piece) { form.append(piece); });
    ASSERT_EQ(form.size(), layout->size_bytes());

    std::uint32_t index = 0;
    // Level 0 has size 20,000, level 19,999 has size 1 and the last has 0. Fatal assertions stop
    // at the first wrong level, since the next index depends on this one.
    for (std::uint32_t level = 0; level <= kDepth; ++level) {
        const Record folder = record_of(form, *layout, index);
        ASSERT_TRUE(folder.is_dir) << "level " << level;
        ASSERT_EQ(folder.size, kDepth - level) << "one byte per level below, level " << level;
        if (level == kDepth) {
            EXPECT_EQ(folder.child_count, 0u) << "the deepest folder is empty";
            break;
        }
        ASSERT_EQ(folder.child_count, 3u) << "level " << level;
        // Zero can mean not found because record 0 is the root and so never a child. The folder is
        // looked up by name, as the order of the three siblings is not assumed.
        std::uint32_t next = 0;
        for (std::uint32_t child = folder.first_child; child < folder.first_child + 3; ++child)
            if (record_of(form, *layout, child).name == "d")
                next = child;
        ASSERT_NE(next, 0u) << "no folder d at level " << level;
        index = next;
    }

    const core::Json compact = scan_json({.path = "~/chain"});
    EXPECT_EQ(compact["size"], kDepth);
    EXPECT_EQ(compact["children"][0]["size"], kDepth - 1);
}

}  // namespace
}  // namespace brisklane::storage
