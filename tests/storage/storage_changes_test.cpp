/*
 * Follows a storage snapshot from a scanned tree to the report of what grew and shrank.
 * collect_summary_entries picks the large nodes of a tree, write_scan_summary stores them under
 * the volume's key, and read_scan_summaries with compare_scan_summaries turns two stored snapshots
 * into lists of changes. Which snapshot is the current one is decided by the timestamp inside, not
 * by the order of writing or passing. Protected folders have to stay out of every step, so they
 * are checked in the collecting, in the comparison and in exclude_protected_entries. Tests that
 * touch the snapshot folder run under a fake home.
 */
#include "storage/storage_changes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <fstream>

#include "core/json.h"
#include "core/file_names.h"
#include "storage/tree_scan.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Decimal megabytes, unlike the 1024-based sizes some tests below write to disk.
constexpr std::uint64_t MB = 1'000'000;

TEST(VolumeKey, IsTheFnv1aHashOfThePathBytes)
{
    EXPECT_EQ(volume_key(""), "cbf29ce484222325");
    EXPECT_EQ(volume_key("a"), "af63dc4c8601ec8c");
    EXPECT_NE(volume_key("/Volumes/Backup"), volume_key("/Volumes/Backup/")) << "paths are hashed as given";
    EXPECT_EQ(volume_key("/").size(), 16u);
}

TEST(ScanSummaryFormat, WritesCompactKeysInOrderAndReadsThemBack)
{
    const ScanSummary summary{.timestamp = 1700000000123, .volume_id = "/", .used_bytes = 42,
        .entries = {{.p = "/Users", .s = 5 * MB, .d = true}}, .protected_paths = {"/Users/me/Keep"}};
    const std::string text = core::dump_compact(core::Json(summary));
    // Compared as a whole text, so a renamed key, another order or an added space fails here. The
    // member protected_paths is stored under the shorter key "protected".
    EXPECT_EQ(text, R"({"version":1,"timestamp":1700000000123,"volume_id":"/","used_bytes":42,)"
                    R"("entries":[{"p":"/Users","s":5000000,"d":true}],"protected":["/Users/me/Keep"]})");
    const auto back = decode_scan_summary(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->entries.size(), 1u);
    EXPECT_EQ(back->protected_paths, summary.protected_paths);
}

// Paths that are not UTF-8 go into the file in their wire form and come back as their bytes, so
// two that differ only in such bytes stay two; a path that is not in the wire form is refused.
TEST(ScanSummaryFormat, KeepsPathsThatAreNotUtf8ByTheirBytes)
{
    const ScanSummary summary{.timestamp = 1, .volume_id = "/Volumes/caf\xE9", .used_bytes = 42,
        .entries = {{.p = "/Volumes/caf\xE9/a\xFF", .s = 5 * MB, .d = true}, {.p = "/Volumes/caf\xE9/a\xFE", .s = 6 * MB, .d = true}},
        .protected_paths = {"/Volumes/caf\xE9/keep\xFF"}};
    const std::string text = core::dump_compact(core::Json(summary));
    EXPECT_NE(text.find(R"("volume_id":"/Volumes/caf\u0000E9")"), std::string::npos) << text;
    const auto back = decode_scan_summary(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->volume_id, summary.volume_id);
    ASSERT_EQ(back->entries.size(), 2u);
    EXPECT_EQ(back->entries[0].p, summary.entries[0].p);
    EXPECT_EQ(back->entries[1].p, summary.entries[1].p);
    EXPECT_EQ(back->protected_paths, summary.protected_paths);
    // The same escape with lower-case digits is refused, so one path has one spelling in the file.
    EXPECT_FALSE(decode_scan_summary(R"({"version":1,"timestamp":1,"volume_id":"/\u0000e9","used_bytes":1,"entries":[]})"));
}

// The name also becomes the suffix of the test's name, for which gtest accepts just letters,
// digits and underscores, and it must differ from case to case.
struct DecodeCase {
    const char* name;
    const char* text;
    bool decodes;
};
// gtest finds this function through the argument's namespace; without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
class DecodeScanSummary : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeScanSummary, FollowsTheFormatRules)
{
    EXPECT_EQ(decode_scan_summary(GetParam().text).has_value(), GetParam().decodes);
}

// The rejected texts each differ from the accepted protected_optional text in one point, so a
// failure names the broken rule. A timestamp may be negative, used_bytes may not.
INSTANTIATE_TEST_SUITE_P(Rules, DecodeScanSummary, testing::Values(
    DecodeCase{"protected_optional", R"({"version":1,"timestamp":5,"volume_id":"/","used_bytes":1,"entries":[]})", true},
    DecodeCase{"other_keys_ignored", R"({"version":1,"timestamp":-5,"volume_id":"/","used_bytes":1,"entries":[],"x":[1]})", true},
    DecodeCase{"trailing_blank", "{\"version\":1,\"timestamp\":5,\"volume_id\":\"/\",\"used_bytes\":1,\"entries\":[]}\n ", true},
    DecodeCase{"trailing_text", R"({"version":1,"timestamp":5,"volume_id":"/","used_bytes":1,"entries":[]}x)", false},
    DecodeCase{"missing_used", R"({"version":1,"timestamp":5,"volume_id":"/","entries":[]})", false},
    DecodeCase{"entry_without_flag", R"({"version":1,"timestamp":5,"volume_id":"/","used_bytes":1,"entries":[{"p":"/a","s":1}]})", false},
    DecodeCase{"negative_size", R"({"version":1,"timestamp":5,"volume_id":"/","used_bytes":-1,"entries":[]})", false}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// A hand-built tree: nodes live in the test, names point at literals.
ScanNode node(const char* name, std::uint64_t bytes, bool dir = false)
{
    ScanNode n;
    n.name = name;
    n.name_length = static_cast<std::uint32_t>(std::strlen(name));
    n.allocation_size = bytes;
    n.is_dir = dir;
    return n;
}

// Stores a pointer into the vector's buffer and copies nothing. The vector must therefore outlive
// the parent's use and must not grow or be reassigned after this call.
void attach(ScanNode& parent, std::vector<ScanNode>& children)
{
    parent.children = children.data();
    parent.child_count = static_cast<std::uint32_t>(children.size());
}

// Sorted so that the comparison does not depend on the order in which the entries are collected.
std::vector<std::string> paths(const std::vector<SummaryEntry>& entries)
{
    std::vector<std::string> out;
    for (const SummaryEntry& e : entries)
        out.push_back(e.p);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CollectSummaryEntries, KeepsLargeNodesDownToDepthSix)
{
    // Limits: a folder needs 1,000,000 bytes, a file 10,000,000; a small or protected folder
    // hides everything below it.
    ScanNode root = node("", 900 * MB, true);
    // Two nodes sit one byte under their limit: almost.bin at 9,999,999 for files and small at
    // 999,999 for folders. The indexes used below follow this order: 2 is small, 4 is guarded, 5
    // is deep.
    std::vector<ScanNode> top = {node("big.bin", 10 * MB), node("almost.bin", 10 * MB - 1), node("small", 999'999, true),
        node("kept", 1 * MB, true), node("guarded", 500 * MB, true), node("deep", 300 * MB, true)};
    std::vector<ScanNode> under_small = {node("hidden.bin", 50 * MB)};
    std::vector<ScanNode> under_guarded = {node("secret.bin", 400 * MB)};
    top[4].is_protected = true;
    attach(top[2], under_small);
    attach(top[4], under_guarded);
    attach(root, top);
    // deep/1/2/3/4/5/6: the folder at depth 6 is an entry, its children are not.
    std::vector<std::vector<ScanNode>> chain(7);
    // The root already points into top, so children hung on top[5] from here on show in the tree
    // without attaching the root again.
    ScanNode* parent = &top[5];
    const char* names[] = {"1", "2", "3", "4", "5", "6", "7"};
    for (int i = 0; i < 7; ++i) {
        // Filled before it is attached, since the assignment can give the inner vector a new
        // buffer. The outer vector has its seven slots from the start, so the nodes that parent
        // points to do not move. The last link, 7, is a file.
        chain[i] = {node(names[i], 300 * MB, i < 6)};
        attach(*parent, chain[i]);
        parent = &chain[i][0];
    }

    // Counting the root as depth 0 and deep as depth 1, /deep/1/2/3/4/5 is at depth 6 and is the
    // last one kept; folder 6 is one level too deep despite its 300 MB. The protected folder
    // guarded is missing itself, not just its content.
    EXPECT_EQ(paths(collect_summary_entries(root, "/")),
        (std::vector<std::string>{"/", "/big.bin", "/deep", "/deep/1", "/deep/1/2", "/deep/1/2/3", "/deep/1/2/3/4",
            "/deep/1/2/3/4/5", "/kept"}));
    EXPECT_TRUE(collect_summary_entries(node("x", 10, true), "/Volumes/X").empty()) << "a small root yields nothing";
}

class StorageChangesFolder : public testing::Test {
protected:
    // The ASSERT macros leave this helper but not the calling test, which goes on to its next line
    // after a failed write.
    void write(const ScanSummary& summary)
    {
        auto dir = storage_changes_dir();
        ASSERT_TRUE(dir);
        auto written = write_scan_summary(*dir, summary);
        ASSERT_TRUE(written) << written.error();
    }
    std::vector<std::string> names() const { return core::list_names(*storage_changes_dir()); }

    // gtest builds a new fixture object for each test, so every test starts with a home of its own
    // and no snapshots in it.
    testing_support::FakeHome home_;
};

TEST_F(StorageChangesFolder, WritesPrivatelyAndKeepsTheTenNewestPerVolume)
{
    const std::string key = volume_key("/");
    const fs::path dir = *storage_changes_dir();
    fs::create_directories(dir);
    // These names carry the volume's key but no number where the timestamp belongs, so pruning
    // must neither delete them nor count them among the ten.
    for (const char* foreign : {"abc", "", "+"})
        std::ofstream(dir / (key + "-" + foreign + ".json")) << "{}";
    // Eleven snapshots, stamped 1000 to 11000, are one more than is kept, so the file stamped 1000
    // has to go.
    for (std::int64_t stamp = 1; stamp <= 11; ++stamp)
        write({.timestamp = stamp * 1000, .volume_id = "/"});
    // Older than all the others, yet it survives because pruning looks at one volume's key at a
    // time.
    write({.timestamp = 5, .volume_id = "/Volumes/Backup"});

    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The folder was made above with the default mode, so 0700 shows that the writer also tightens
    // a folder that already exists.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto listed = names();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), key + "-1000.json"), 0) << "the oldest went";
    EXPECT_EQ(std::count(listed.begin(), listed.end(), key + "-2000.json"), 1);
    EXPECT_EQ(listed.size(), 10u + 3u + 1u) << "foreign names and other volumes are never touched";
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [](const std::string& n) { return n.ends_with(".tmp"); }));
}

TEST_F(StorageChangesFolder, StatusFollowsTheNumberOfUsableSnapshots)
{
    auto none = diff_storage_snapshots("/");
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(core::Json(*none).dump(), R"({"status":"no_scan","volume_id":"/","previous_used":null,"current_used":null,)"
        R"("net_delta_bytes":null,"previous_scan_timestamp":null,"current_scan_timestamp":null,"grown":[],"reduced":[]})");

    write({.timestamp = 2000, .volume_id = "/", .used_bytes = 70});
    // A file under this volume's key whose volume differs is not one of its snapshots.
    std::ofstream(*storage_changes_dir() / (volume_key("/") + "-9.json"))
        << R"({"version":1,"timestamp":9999,"volume_id":"/x","used_bytes":1,"entries":[]})";
    auto one = diff_storage_snapshots("/");
    // Had the planted file been accepted, there would be two snapshots and the status would be
    // "ready", with its timestamp 9999 as the current one.
    EXPECT_EQ(one->status, "no_baseline");
    EXPECT_EQ(one->current_used, 70u);
    EXPECT_EQ(one->current_scan_timestamp, 2000);
    EXPECT_FALSE(one->previous_used);

    write({.timestamp = 1000, .volume_id = "/", .used_bytes = 100});  // older inside, though written later
    auto two = diff_storage_snapshots("/");
    EXPECT_EQ(two->status, "ready");
    EXPECT_EQ(two->previous_used, 100u);
    // Current minus previous: 70 - 100 = -30. Ordered by the time of writing, the two would be
    // swapped and the result would be +30.
    EXPECT_EQ(two->net_delta_bytes, -30);
    EXPECT_EQ(two->previous_scan_timestamp, 1000);
}

// Two real compact scans of one folder, written by the snapshot writer, with the user's
// protected folders as each scan saw them. The protected folder holds more than a reported
// change, so counting its bytes on one side only would list its parent.
struct ProtectionCase {
    const char* name;
    bool protected_first;
    bool protected_second;
};
void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << c.name; }
// Adds the parameter through WithParamInterface because StorageChangesFolder already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class ProtectionBetweenScans : public StorageChangesFolder, public testing::WithParamInterface<ProtectionCase> {};

TEST_P(ProtectionBetweenScans, ChangesNoFolderThatDidNotChange)
{
    const TempDir volume;
    // 12 MiB are 12,582,912 bytes, above the ten million from which a change is reported, while
    // notes.bin stays below with 2,097,152.
    testing_support::write_file_of_size(volume.path() / "work" / "keep" / "film.bin", 12 * 1024 * 1024);
    testing_support::write_file_of_size(volume.path() / "work" / "notes.bin", 2 * 1024 * 1024);
    const std::string root = volume.path().string();
    const std::vector<std::string> keep = {(volume.path() / "work" / "keep").string()};

    const auto scan_and_write = [&](std::int64_t timestamp, bool is_protected) {
        const std::vector<std::string> protected_paths = is_protected ? keep : std::vector<std::string>{};
        auto tree = run_scan(tree_scan_options(StartScanRequest{.path = root}, protected_paths));
        ASSERT_TRUE(tree) << tree.error();
        // The protected folders are stored with the snapshot, so that a later comparison knows
        // what this scan left out.
        write({.timestamp = timestamp, .volume_id = root, .used_bytes = 1, .entries = collect_summary_entries(*tree),
            .protected_paths = protected_paths});
    };
    scan_and_write(1000, GetParam().protected_first);
    scan_and_write(2000, GetParam().protected_second);

    const std::vector<std::string> now = GetParam().protected_second ? keep : std::vector<std::string>{};
    // In the no_longer_protected row the list passed in is empty and just the older snapshot names
    // the folder. The comparison must therefore leave out what either snapshot had protected, not
    // merely what is protected now.
    const StorageChanges found = compare_scan_summaries(root, read_scan_summaries(*storage_changes_dir(), root), now);
    EXPECT_EQ(found.status, "ready");
    // front() is not called on an empty list: gtest evaluates the streamed message only when the
    // check fails.
    EXPECT_TRUE(found.grown.empty()) << found.grown.front().path << " grew by " << found.grown.front().delta_bytes;
    EXPECT_TRUE(found.reduced.empty()) << found.reduced.front().path << " shrank by " << found.reduced.front().delta_bytes;
}

INSTANTIATE_TEST_SUITE_P(Rows, ProtectionBetweenScans, testing::Values(
    ProtectionCase{"newly_protected", false, true},
    ProtectionCase{"no_longer_protected", true, false},
    ProtectionCase{"protected_in_both", true, true}),
    [](const testing::TestParamInfo<ProtectionCase>& info) { return info.param.name; });

// The desktop start takes the user's locale; the writer's failures stay in English.
TEST(StorageChangesErrors, StayEnglishUnderAnotherLocale)
{
    // Copied into a string, because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing; scripts/setup generates it";
    const TempDir dir;
    const auto pruned = prune_scan_summaries(dir.path() / "missing", "/");
    // Restored before the first check that can leave the test, so a failure does not carry the
    // German locale into the tests that follow.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_FALSE(pruned);
    EXPECT_EQ(pruned.error(), "Could not list " + (dir.path() / "missing").string() + ": No such file or directory (os error 2)");
}

struct Change {
    std::string path;
    std::int64_t delta;
    std::string type;
};
// EXPECT_EQ on two vectors needs this operator for their elements; the vectors must then agree in
// order as well.
bool operator==(const Change& a, const Change& b) { return a.path == b.path && a.delta == b.delta && a.type == b.type; }
void PrintTo(const Change& c, std::ostream* os) { *os << c.path << " " << c.delta << " " << c.type; }

std::vector<Change> changes(const std::vector<StorageChangeItem>& items)
{
    std::vector<Change> out;
    for (const StorageChangeItem& item : items)
        out.push_back({item.path, item.delta_bytes, item.change_type});
    return out;
}

TEST(CompareScanSummaries, ReportsWhatChangedOnceAndLeavesProtectedFoldersOut)
{
    const ScanSummary previous{.timestamp = 1, .volume_id = "/", .used_bytes = 900 * MB, .entries = {
        {"/", 900 * MB, true},
        {"/Users/me", 5300 * MB, true},
        {"/Users/me/Keep", 5000 * MB, true},      // protected (in the current list, other case)
        {"/Users/me/Keep/film.mov", 5000 * MB, false},
        {"/Users/me/grew.bin", 20 * MB, false},
        {"/Users/me/shrank.bin", 50 * MB, false},
        {"/Users/me/gone.bin", 30 * MB, false},
        {"/Users/me/steady.bin", 40 * MB, false},
        {"/Users/me/Projects", 100 * MB, true},
    }};
    // Without Keep, /Users/me goes from 300 MB to 285 MB + 9,999,999 bytes. The changes listed
    // inside it add up to 25 - 35 - 30 + 25 = -15 MB, which leaves 9,999,999 bytes unexplained,
    // one short of the threshold, so the folder is not listed.
    const ScanSummary current{.timestamp = 2, .volume_id = "/", .used_bytes = 3000 * MB, .entries = {
        {"/", 3000 * MB, true},
        {"/Users/me", 9285 * MB + 9'999'999, true},  // the loose change stays below the threshold
        {"/Users/me/Keep", 9000 * MB, true},
        {"/Users/me/Keep/film.mov", 9000 * MB, false},
        {"/Users/me/grew.bin", 45 * MB, false},
        {"/Users/me/shrank.bin", 15 * MB, false},
        {"/Users/me/steady.bin", 40 * MB + 9'999'999, false},  // below the threshold
        {"/Users/me/Projects", 125 * MB, true},  // 12 MB of it in a new file, the rest loose
        {"/Users/me/Projects/new.bin", 12 * MB, false},
    }};

    // The newer snapshot is passed first; the test of the twenty largest growths passes the older
    // one first, and both orders must work.
    const StorageChanges result = compare_scan_summaries("/", {current, previous}, std::vector<std::string>{"/users/ME/keep"});
    EXPECT_EQ(result.status, "ready");
    // Largest growth first. Projects grew by 25 MB, but 12 MB of that are reported as new.bin, so
    // 13 MB are left for the folder itself.
    EXPECT_EQ(changes(result.grown), (std::vector<Change>{
        {"/Users/me/grew.bin", 25 * MB, "grew"},
        {"/Users/me/Projects", 13 * MB, "grew"},
        {"/Users/me/Projects/new.bin", 12 * MB, "new"},
    })) << "the root and the home folder are explained by what is listed inside them";
    // Largest loss first. MB is unsigned, so it is converted before the multiplication; otherwise
    // the product would wrap to a huge positive number.
    EXPECT_EQ(changes(result.reduced), (std::vector<Change>{
        {"/Users/me/shrank.bin", -35 * std::int64_t{MB}, "reduced"},
        {"/Users/me/gone.bin", -30 * std::int64_t{MB}, "deleted"},
    }));
    const auto me = std::find_if(result.grown.begin(), result.grown.end(), [](const auto& i) { return i.name == "Projects"; });
    ASSERT_NE(me, result.grown.end());
    // The reported delta of 13 MB is thus not the difference of these two sizes, which is 25 MB.
    EXPECT_EQ(me->previous_size, 100 * MB) << "a folder keeps its real sizes";
    EXPECT_EQ(me->current_size, 125 * MB);
}

TEST(ExcludeProtectedEntries, SubtractsProtectedRootsByWholeComponents)
{
    const std::vector<SummaryEntry> entries = {
        {"/Users/me", 100, true}, {"/Users/me/Keep", 60, true}, {"/Users/me/Keep/a", 60, false}, {"/Users/me/Keeps", 30, true}};
    const auto kept = exclude_protected_entries(entries, {"", "/USERS/me/keep"});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].p, "/Users/me");
    // 100 - 60 = 40: the protected folder is taken off its parent once, and Keep/a inside it is
    // not subtracted again.
    EXPECT_EQ(kept[0].s, 40u);
    EXPECT_EQ(kept[1].p, "/Users/me/Keeps") << "/Users/me/Keeps is not inside /Users/me/Keep";
    EXPECT_EQ(kept[1].s, 30u);

    // Names that differ only in bytes that are not UTF-8 are two names, letter case aside.
    const auto odd = exclude_protected_entries({{"/Users/me/A\xFF", 10, true}, {"/Users/me/A\xFE", 20, true}}, {"/users/me/a\xFF"});
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].p, "/Users/me/A\xFE");
}

TEST(CompareScanSummaries, KeepsTheTwentyLargestGrowthsOrderedByPath)
{
    ScanSummary previous{.timestamp = 1, .volume_id = "/"};
    ScanSummary current{.timestamp = 2, .volume_id = "/"};
    // Everything here is new: five files of 50 MB, then 25 MB for f105 rising to 44 MB for f124.
    // The twenty kept are the five equal ones and f124 down to f110, so f105 to f109 drop out.
    for (int i = 0; i < 25; ++i)
        current.entries.push_back({"/f" + std::to_string(100 + i), (i < 5 ? 50 : 20 + i) * MB, false});
    const auto result = compare_scan_summaries("/", {previous, current}, std::nullopt);
    ASSERT_EQ(result.grown.size(), 20u);
    EXPECT_EQ(result.grown[0].path, "/f100") << "equal growths by path";
    EXPECT_EQ(result.grown[4].path, "/f104");
    EXPECT_EQ(result.grown[5].path, "/f124");
}

}  // namespace
}  // namespace brisklane::storage
