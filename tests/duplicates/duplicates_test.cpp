/*
 * Runs whole duplicate scans over small trees in a temporary home and checks the reply, the
 * progress events, the log lines and what the last-copy guard remembers afterwards. A typical test
 * writes files, calls the scan helper and compares the groups with the expected members. The
 * guard's registry outlives a single scan, so several tests scan twice, or scan and then ask
 * would_remove_last_copy or delete_duplicates. A few tests need no scan and drive SkippedFileTest,
 * drop_same_file_aliases or HashProgressReporter directly.
 */
#include "duplicates/duplicates.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "core/errcode.h"
#include "core/wire_path.h"
#include "duplicate_fixtures.h"
#include "duplicates/duplicate_deletion.h"
#include "safety/duplicate_registry.h"
#include "safety/protected_paths.h"
#include "support/descriptor_limit.h"
#include "support/fake_home.h"
#include "storage/file_category.h"
#include "support/scoped_mount.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using fixtures::pattern_bytes;
using fixtures::write_bytes;
using testing_support::FakeHome;
using testing_support::open_descriptors;
using testing_support::ScopedDescriptorLimit;

// What one scan produced. On failure reply holds the error text and unread_files stays 0.
struct ScanRun {
    std::expected<core::Json, std::string> reply;  // the "groups" of the command's reply
    std::uint64_t unread_files = 0;
    std::vector<DupProgress> events;
    std::string log;
};

// Runs one scan to its end and collects its output. on_event is called from inside the scan, which
// is how a test cancels it midway; scan_id must then be the id passed to cancel_scan.
ScanRun scan(const std::vector<std::string>& paths, bool skip_dev_dirs = true,
             const std::function<void(const DupProgress&)>& on_event = {}, std::optional<std::string> scan_id = std::nullopt)
{
    ScanRun run;
    std::ostringstream log;
    run.reply = scan_duplicates(ScanDuplicatesRequest{
        .paths = paths,
        .skip_dev_dirs = skip_dev_dirs,
        .scan_id = std::move(scan_id),
        .emit = [&](const DupProgress& p) {
            // Recorded before the callback runs, so an event that triggers a cancel is still in
            // the list.
            run.events.push_back(p);
            if (on_event)
                on_event(p);
        },
        .log = &log,
    });
    run.log = log.str();
    if (run.reply) {
        // Read first, because the next assignment replaces the whole reply with its groups array.
        run.unread_files = (*run.reply)["unread_files"].get<std::uint64_t>();
        run.reply = (*run.reply)["groups"];
    }
    return run;
}

// Each group as its sorted member paths relative to `base`.
std::vector<std::vector<std::string>> groups_of(const core::Json& reply, const fs::path& base)
{
    // Sorting the members and then the groups makes comparisons independent of which copy was
    // picked as original and of the reply's order.
    std::vector<std::vector<std::string>> out;
    for (const auto& group : reply) {
        std::vector<std::string> members{fs::path(group["original"]["path"].get<std::string>()).lexically_relative(base)};
        for (const auto& d : group["duplicates"])
            members.push_back(fs::path(d["path"].get<std::string>()).lexically_relative(base));
        std::sort(members.begin(), members.end());
        out.push_back(members);
    }
    std::sort(out.begin(), out.end());
    return out;
}

using Groups = std::vector<std::vector<std::string>>;

struct SkipCase {
    const char* name;
    const char* folder;  // holds one copy; the other lies at the top
    bool skip_dev_dirs;
    bool grouped;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }
class ScanSkipsDeveloperFolders : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ScanSkipsDeveloperFolders, InAnyCase)
{
    const SkipCase& c = GetParam();
    FakeHome home;
    const fs::path root = home.make_dir("scan");
    write_bytes(root / "top.bin", pattern_bytes(8192));
    write_bytes(root / "a" / c.folder / "copy.bin", pattern_bytes(8192));
    const ScanRun run = scan({root.string()}, c.skip_dev_dirs);
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_EQ(run.reply->size(), c.grouped ? 1u : 0u);
}

// Build and CACHES show that case is ignored. The last two cases are controls: the same
// node_modules folder with skipping off, and an ordinary folder with it on, both of which must
// pair.
INSTANTIATE_TEST_SUITE_P(Folders, ScanSkipsDeveloperFolders, ::testing::Values(
    SkipCase{"node_modules", "node_modules", true, false},
    SkipCase{"Build_capitalised", "Build", true, false},
    SkipCase{"CACHES_upper_case", "CACHES", true, false},
    SkipCase{"trash", ".Trash", true, false},
    SkipCase{"node_modules_kept_without_skipping", "node_modules", false, true},
    SkipCase{"ordinary_folder", "photos", true, true}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return info.param.name; });

// The test remembers the last folder it judged: a walk through several folders, in and out of
// skipped ones and back, must answer as storage::is_skipped_file does for each full path.
TEST(SkippedFileTest, JudgesEachFileAsTheWholePathTestDoes)
{
    // Order matters: neighbouring entries stay in a folder, leave it or return to it, as with
    // /h/Documents/a.bin, which comes up again after the .Trash entry.
    const std::vector<std::string> walk = {
        "/h/Documents/a.bin",
        "/h/Documents/Tool.app/Contents/Resources/a.bin",
        "/h/Documents/Tool.app/Contents/Resources/b.bin",
        "/h/Documents/Tool.app/Contents/Resources/\xff.bin",  // a name that is not UTF-8
        "/h/Documents/Tool.app/Contents/.DS_Store",
        "/h/Documents/Tool.app/Contents",  // the fragment ".app/Contents/" needs the slash
        "/h/.Trash/old.bin",
        "/h/Documents/a.bin",
        "/h/Documents/System",
        "/h/Documents/.DS_Store",
        "/h/Photos.photoslibrary/originals/p.jpg",
        "/h/\xff/Tool.app/Contents/x.bin",  // a folder that is not UTF-8
        "/usr/bin/tool",
        "/usr/binaries/tool",
        "a.bin",
    };
    // One object serves the whole walk; a new one per path would have no earlier folder to
    // remember.
    SkippedFileTest skipped;
    for (const std::string& path : walk) {
        SCOPED_TRACE(path);
        // For a bare name such as a.bin the search yields npos, and npos + 1 wraps to 0, so the
        // whole path is the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        EXPECT_EQ(skipped(path), storage::is_skipped_file(path, name));
    }
}

TEST(ScanDuplicates, HardLinksAreOneFile)
{
    FakeHome home;
    const fs::path root = home.make_dir("links");
    write_bytes(root / "only.bin", pattern_bytes(1 << 20));
    fs::create_hard_link(root / "only.bin", root / "link.bin");
    ScanRun run = scan({root.string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_TRUE(run.reply->empty());
    // Both names are crawled, but they share one inode, so one is dropped as an alias and the
    // remaining file has nothing to pair with.
    EXPECT_NE(run.log.find("(of 2 crawled; 1 hard-link aliases skipped)"), std::string::npos) << run.log;

    write_bytes(root / "copy.bin", pattern_bytes(1 << 20));
    run = scan({root.string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    ASSERT_EQ(run.reply->size(), 1u);
    EXPECT_EQ((*run.reply)[0]["duplicates"].size(), 1u) << "one of the two links pairs with the copy";
}

// A bind mount (or an overlay) shows one file under two paths with a single link: the pair must
// not form a group, or deleting the "copy" would delete the only one.
TEST(ScanDuplicates, TwoPathsToOneFileWithOneLinkNeverPair)
{
    // Device and inode together identify a file, so the mounted view differs from this record in
    // its path alone.
    const DuplicateFile seen_here{.path = "/data/photo.jpg", .size = 8192, .device = 42, .inode = 7};
    DuplicateFile seen_through_mount = seen_here;
    seen_through_mount.path = "/mnt/bind/photo.jpg";
    const DuplicateFile real_copy{.path = "/data/copy.jpg", .size = 8192, .device = 42, .inode = 8};

    SizeBuckets only_aliases{{.size = 8192, .files = {seen_here, seen_through_mount}}};
    EXPECT_EQ(drop_same_file_aliases(only_aliases), 1u);
    EXPECT_TRUE(only_aliases.empty());

    // One of the two aliases goes, which moves the real copy from index 2 to index 1.
    SizeBuckets with_copy{{.size = 8192, .files = {seen_here, seen_through_mount, real_copy}}};
    EXPECT_EQ(drop_same_file_aliases(with_copy), 1u);
    ASSERT_EQ(with_copy.size(), 1u);
    EXPECT_EQ(with_copy[0].files.size(), 2u);
    EXPECT_EQ(with_copy[0].files[1].path, real_copy.path);
}

// The same, for real: a folder and a bind mount of it scanned together.
TEST(ScanDuplicates, AFolderAndItsBindMountFormNoGroup)
{
    FakeHome home;
    const fs::path real = home.make_dir("real");
    const fs::path mounted = home.make_dir("mounted");
    write_bytes(real / "only.bin", pattern_bytes(8192));
    // Declared after home, so it is destroyed before the folders it is mounted on.
    const testing_support::ScopedMount bind(real, mounted);
    BRISKLANE_SKIP_UNLESS_MOUNTED(bind.error() != 0, std::string("a bind mount: ") + std::strerror(bind.error()));

    const ScanRun run = scan({real.string(), mounted.string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_TRUE(run.reply->empty());
    EXPECT_NE(run.log.find("(of 2 crawled; 1 hard-link aliases skipped)"), std::string::npos) << run.log;
}

TEST(ScanDuplicates, OverlappingRootsYieldEachFileOnce)
{
    FakeHome home;
    const fs::path root = home.make_dir("me");
    write_bytes(root / "Documents" / "a.bin", pattern_bytes(8192));
    write_bytes(root / "Documents" / "b.bin", pattern_bytes(8192));
    // The second root lies inside the first, so both files can be reached twice; the group must
    // still have two members, not four.
    const ScanRun run = scan({root.string(), (root / "Documents").string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_EQ(groups_of(*run.reply, root), (Groups{{"Documents/a.bin", "Documents/b.bin"}}));
}

// With few descriptors to spare (a low `ulimit -n`) every group is still found whole and no
// file goes unread: the scan opens no more files at once than the limit leaves room for. Groups
// of 32 copies are what the last stage reads side by side, one descriptor per copy.
TEST(ScanDuplicates, ALowDescriptorLimitLosesNoGroup)
{
    FakeHome home;
    const fs::path root = home.make_dir("many");
    constexpr int kLargeGroups = 6;
    constexpr int kPairs = 40;
    // All 192 files share one size, and the seed g makes the contents of the six groups differ, so
    // only their bytes tell them apart.
    for (int g = 0; g < kLargeGroups; ++g)
        for (int copy = 0; copy < 32; ++copy)
            // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
            write_bytes(root / fmt::format("g{}", g) / std::to_string(copy), pattern_bytes(8192, g));
    // Each pair has a size of its own, 16384 to 16423, giving 40 further small buckets.
    for (int p = 0; p < kPairs; ++p)
        for (const char* side : {"a", "b"})
            write_bytes(root / "pairs" / (std::to_string(p) + side), pattern_bytes(16384 + p, 100 + p));

    ScanRun run;
    {
        // 24 spare descriptors are fewer than the 32 copies of one large group, so the scan cannot
        // hold a whole group open at once.
        const ScopedDescriptorLimit limit(open_descriptors() + 24);
        ASSERT_TRUE(limit.ok());
        run = scan({root.string()});
    }
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_EQ(run.unread_files, 0u);
    ASSERT_EQ(run.reply->size(), std::size_t{kLargeGroups + kPairs});
    std::size_t copies = 0;
    for (const auto& group : *run.reply)
        copies += group["duplicates"].size();
    // Each large group lists 31 duplicates beside its original and each pair lists one: 6 * 31 +
    // 40 = 226.
    EXPECT_EQ(copies, std::size_t{kLargeGroups * 31 + kPairs}) << "a group lost copies it could not open";
}

TEST(ScanDuplicates, EventsAndLogLines)
{
    FakeHome home;
    // The quotes in the name show whether the log escapes them.
    const fs::path root = home.make_dir("dir \"quoted\"");
    write_bytes(root / "a", pattern_bytes(8192));
    write_bytes(root / "b", pattern_bytes(8192));
    const ScanRun run = scan({root.string()}, false);
    ASSERT_TRUE(run.reply) << run.reply.error();

    ASSERT_GE(run.events.size(), 3u);
    EXPECT_EQ(core::dump_compact(core::Json(run.events.front())),
              R"({"phase":"crawling","label":"Scanning files…","done":0,"total":0,"elapsed_ms":0})");
    EXPECT_EQ(run.events.back().phase, "done");
    EXPECT_EQ(run.events[run.events.size() - 2].phase, "hashing");
    EXPECT_EQ(run.events[run.events.size() - 2].label, "Hashing candidate files…");

    // In the replacement format only $ is special, so the backslash is written as it stands and
    // each quote gains one in front.
    const std::string escaped = std::regex_replace(root.string(), std::regex("\""), "\\\"");
    std::istringstream lines(run.log);
    std::string crawl, size_group, hashing;
    std::getline(lines, crawl);
    std::getline(lines, size_group);
    std::getline(lines, hashing);
    // rfind with position 0 tests for a prefix. The path is compared as plain text because its
    // characters could mean something else in a regex; the timing, which varies, is matched
    // separately below.
    EXPECT_EQ(crawl.rfind("[dup-scan] crawl: 2 files under [\"" + escaped + "\"] (skip_dev_dirs=false) in ", 0), 0u) << crawl;
    EXPECT_TRUE(std::regex_match(crawl, std::regex(R"(.* in \d+\.\d\ds)"))) << crawl;
    EXPECT_TRUE(std::regex_match(size_group, std::regex(
        R"(\[dup-scan\] size-group: 2 candidate files in 1 same-size buckets \(of 2 crawled; 0 hard-link aliases skipped\) in \d+\.\d{3}s)")))
        << size_group;
    EXPECT_TRUE(std::regex_match(hashing, std::regex(
        R"(\[dup-scan\] hash\+group: 1 duplicate groups from 2 candidates in \d+\.\d\ds \(total scan \d+\.\d\ds\))")))
        << hashing;
}

// Two copies whose names differ only in bytes that are not UTF-8 are two members, listed in their
// wire form, and the last-copy guard knows them by their exact bytes: removing both is refused.
TEST(ScanDuplicates, ListsAndGuardsCopiesWhoseNamesAreNotUtf8)
{
    FakeHome home;
    // 0xE9 followed by a slash is not UTF-8 either, so the folder needs the wire form as well as
    // the file names.
    const fs::path root = home.make_dir("caf\xE9");
    const auto a = write_bytes(root / "report\xFF.pdf", pattern_bytes(8192)).string();
    const auto b = write_bytes(root / "report\xFE.pdf", pattern_bytes(8192)).string();
    const ScanRun run = scan({root.string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    ASSERT_EQ(run.reply->size(), 1u);
    const core::Json& group = (*run.reply)[0];
    const core::Json& copy = group["duplicates"][0];
    const auto text = [](const core::Json& value) { return value.get<std::string>(); };
    // Compared as sets because the test does not fix which copy becomes the original.
    EXPECT_EQ((std::set<std::string>{text(group["original"]["path"]), text(copy["path"])}),
              (std::set<std::string>{core::wire_path(a), core::wire_path(b)}));
    EXPECT_EQ((std::set<std::string>{text(group["original"]["name"]), text(copy["name"])}),
              (std::set<std::string>{core::wire_path("report\xFF.pdf"), core::wire_path("report\xFE.pdf")}));

    // Relies on the scan above having recorded the group. The raw paths are passed here, not the
    // wire forms from the reply, and the refusal must leave both files in place.
    auto refused = delete_duplicates({a, b}, false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

// A fully sparse file is a local file of zeros here (a pre-allocated download, a disk image): it
// is a copy of a dense file of zeros, which frees its blocks.
TEST(ScanDuplicates, AFullySparseFileFindsItsDenseCopy)
{
    FakeHome home;
    const fs::path root = home.make_dir("images");
    testing_support::write_file_of_size(root / "sparse.img", 1 << 20, testing_support::Fill::Sparse);
    testing_support::set_mtime(root / "sparse.img", 1'500'000'000);  // the older: the copy proposed to keep
    // Writes its zeros out, so the content equals that of the sparse file, whose holes read as
    // zeros.
    write_bytes(root / "dense.img", std::string(1 << 20, '\0'));
    const ScanRun run = scan({root.string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_EQ(groups_of(*run.reply, root), (Groups{{"dense.img", "sparse.img"}}));
}

TEST(ScanDuplicates, RecordsItsGroupsAndAnEmptyResultForgetsThem)
{
    FakeHome home;
    const fs::path root = home.make_dir("rec");
    const auto a = write_bytes(root / "a", pattern_bytes(8192)).string();
    const auto b = write_bytes(root / "b", pattern_bytes(8192)).string();
    ASSERT_TRUE(scan({root.string()}).reply);
    // A value means the removal is refused: a and b are all the copies the scan recorded.
    EXPECT_TRUE(safety::would_remove_last_copy(std::vector{a, b}).has_value());
    EXPECT_FALSE(safety::would_remove_last_copy(std::vector{a}).has_value()) << "the other copy is still the file the scan saw";

    // With b gone the next scan finds no group, and that empty result must clear the recorded
    // entry.
    fs::remove(b);
    ASSERT_TRUE(scan({root.string()}).reply);
    // Puts both files back with the same bytes, so the answer below depends on the registry and
    // not on a missing file.
    write_bytes(b, pattern_bytes(8192));
    EXPECT_FALSE(safety::would_remove_last_copy(std::vector{a, b}).has_value()) << "the empty scan removed the entry";
}

TEST(ScanDuplicates, AProtectedCopyLeavesReplyAndRegistry)
{
    FakeHome home;
    const fs::path root = home.make_dir("guarded");
    const auto kept = write_bytes(root / "kept", pattern_bytes(8192)).string();
    const fs::path locked = home.make_dir("guarded/locked");
    const auto copy = write_bytes(locked / "copy", pattern_bytes(8192)).string();
    // Must come before the scan, which then takes the protected copy out and leaves kept without a
    // partner.
    ASSERT_TRUE(safety::add_protected_path(locked.string()));

    const ScanRun run = scan({root.string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_TRUE(run.reply->empty());
    EXPECT_FALSE(safety::would_remove_last_copy(std::vector{kept}).has_value());
}

// A scan cancelled after it had finished groups of 4096-byte files must not answer them: the
// registry does not learn of a cancelled scan's groups, so the guard could not protect them.
TEST(ScanDuplicates, ACancelledScanAnswersNothingAndKeepsTheRegistry)
{
    FakeHome home;
    const fs::path root = home.make_dir("cancel");
    const auto earlier_a = write_bytes(home.path() / "earlier" / "a", pattern_bytes(8192, 9)).string();
    const auto earlier_b = write_bytes(home.path() / "earlier" / "b", pattern_bytes(8192, 9)).string();
    // Recorded by a complete scan, so there is something to lose if the cancelled one overwrites
    // the registry.
    ASSERT_TRUE(scan({(home.path() / "earlier").string()}).reply);

    write_bytes(root / "small1", pattern_bytes(4096));
    write_bytes(root / "small2", pattern_bytes(4096));
    write_bytes(root / "big1", pattern_bytes(9000));
    write_bytes(root / "big2", pattern_bytes(9000));
    const std::string id = "cancel-late";
    // Six is the final count: four files in the first stage, plus the two 9000-byte files that
    // need another round. The 4096-byte pair is finished by then, so the pipeline has a group it
    // could return. The event can be relied on because the reporter lets a call through whenever
    // done equals total.
    const ScanRun run = scan({root.string()}, true, [&id](const DupProgress& p) {
        if (p.phase == "hashing" && p.done == 6 && p.total == 6)
            (void)storage::cancel_scan(id);
    }, id);
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_EQ(*run.reply, core::Json::array());
    EXPECT_TRUE(safety::would_remove_last_copy(std::vector{earlier_a, earlier_b}).has_value()) << "the earlier groups stay";
}

TEST(ScanDuplicates, CancellingDuringTheCrawlWritesOnlyTheCrawlLine)
{
    FakeHome home;
    const fs::path root = home.make_dir("crawl");
    write_bytes(root / "a", pattern_bytes(8192));
    write_bytes(root / "b", pattern_bytes(8192));
    const std::string id = "cancel-crawl";
    // The first crawling event arrives before a file is counted, so the crawl stops with 0 files
    // and neither grouping nor hashing is logged.
    const ScanRun run = scan({root.string()}, true, [&id](const DupProgress& p) {
        if (p.phase == "crawling")
            (void)storage::cancel_scan(id);
    }, id);
    ASSERT_TRUE(run.reply) << run.reply.error();
    EXPECT_EQ(*run.reply, core::Json::array());
    EXPECT_EQ(run.log.rfind("[dup-scan] crawl: 0 files", 0), 0u) << run.log;
    EXPECT_EQ(run.log.find("size-group"), std::string::npos);
    // One crawling event and the closing done: a cancelled scan answers an empty array, not an
    // error, and still sends its final event.
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events.back().phase, "done");
}

TEST(ScanDuplicates, GitTrackedFilesAreMarked)
{
    FakeHome home;
    const fs::path repo = home.make_dir("repo");
    // An empty .git folder is enough: nothing is added to an index, so the mark comes from the
    // folder and the .gitignore rules.
    fs::create_directories(repo / ".git");
    testing_support::write_text_file(repo / ".gitignore", "ignored/\n");
    write_bytes(repo / "tracked.bin", pattern_bytes(8192));
    write_bytes(repo / "ignored" / "copy.bin", pattern_bytes(8192));
    write_bytes(home.path() / "outside.bin", pattern_bytes(8192));

    // The second root is a file, not a folder. All three copies have the same bytes, so they land
    // in one group.
    const ScanRun run = scan({repo.string(), (home.path() / "outside.bin").string()});
    ASSERT_TRUE(run.reply) << run.reply.error();
    ASSERT_EQ(run.reply->size(), 1u);
    std::map<std::string, bool> tracked;
    const core::Json& group = (*run.reply)[0];
    tracked[fs::path(group["original"]["path"].get<std::string>()).filename()] = group["original"]["tracked_git_asset"];
    for (const auto& d : group["duplicates"])
        tracked[fs::path(d["path"].get<std::string>()).filename()] = d["tracked_git_asset"];
    EXPECT_EQ(tracked, (std::map<std::string, bool>{{"copy.bin", false}, {"outside.bin", false}, {"tracked.bin", true}}));
}

TEST(HashProgressReporter, ThrottlesAllButTheLastCall)
{
    using Clock = HashProgressReporter::Clock;
    const Clock::time_point start{};
    Clock::time_point now = start;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> emitted;
    // The clock is passed in, so the test moves time by hand and needs no sleeping.
    HashProgressReporter reporter([&](const DupProgress& p) { emitted.emplace_back(p.done, p.total); }, start,
                                  [&now] { return now; });
    reporter.report(0, 10);  // within the first interval: dropped
    // At 130 ms the interval counted from start has passed, so the next report goes out; together
    // with the drop at 60 ms, this places the interval above 60 ms and at most 130 ms.
    now += std::chrono::milliseconds(130);
    reporter.report(1, 10);
    now += std::chrono::milliseconds(60);
    reporter.report(2, 10);  // 60 ms after the last event: dropped
    reporter.report(10, 10);  // the end always goes out
    EXPECT_EQ(emitted, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 10}, {10, 10}}));
}

}  // namespace
}  // namespace brisklane::duplicates
