#include "storage/large_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "core/wire_path.h"
#include "safety/history.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;
using testing_support::set_mtime;

using testing_support::kMiB;

// A large length with one written byte at its end: listed by the collector (it has blocks), but
// it allocates only a block or two.
void write_sparse_with_tail(const fs::path& path, std::uint64_t length)
{
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(length - 1)), 1);
    ::close(fd);
}

std::vector<std::string> names_of(const std::vector<LargeFile>& files)
{
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.name);
    return names;
}

std::vector<LargeFile> scan_ok(LargeScanRequest request)
{
    auto found = scan_large_old_files(request);
    EXPECT_TRUE(found) << found.error();
    return found ? *found : std::vector<LargeFile>{};
}

// Movies/exact.bin exactly 1 MiB, Movies/under.bin one byte less, Movies/sparse.img 8 MiB long
// with a single block, Documents/old.pdf 2 MiB and 400 days old, copies in skipped folders
// anywhere (node_modules, a photo library, the Trash, CACHES in upper case).
class LargeFilesScan : public testing::Test {
protected:
    void SetUp() override
    {
        home.write_sized("Movies/exact.bin", kMiB);
        home.write_sized("Movies/under.bin", kMiB - 1);
        write_sparse_with_tail(home.path() / "Movies/sparse.img", 8 * kMiB);
        set_mtime(home.write_sized("Documents/old.pdf", 2 * kMiB), std::time(nullptr) - 400 * 86400);
        home.write_sized("Documents/web/node_modules/dep.bin", 4 * kMiB);
        home.write_sized("Pictures/Photos Library.photoslibrary/clip.mov", 4 * kMiB);
        home.write_sized(".Trash/gone.bin", 4 * kMiB);
        home.write_sized("Music/CACHES/blob.bin", 4 * kMiB);
    }
    FakeHome home;
};

TEST_F(LargeFilesScan, ListsFilesFromTheExactMinimumLargestFirst)
{
    const auto files = scan_ok({.min_size_mb = 1, .min_age_days = 0});
    // sparse.img passes the collection (8 MiB long) but the safety pass sizes it by its blocks.
    EXPECT_EQ(names_of(files), (std::vector<std::string>{"old.pdf", "exact.bin"}));
}

// On Linux a name that is not UTF-8 is an ordinary name: the scan lists it with the rest in its
// wire form, removable, and two names that differ only in such bytes stay two rows, each naming
// its own file again when the page sends it back.
TEST_F(LargeFilesScan, ListsANameThatIsNotUtf8ByItsExactBytes)
{
    const fs::path odd = home.write_sized("Movies/clip\xff.bin", 3 * kMiB);
    const fs::path twin = home.write_sized("Movies/clip\xfe.bin", 3 * kMiB);
    const core::Json reply = large_files_json(scan_ok({.min_size_mb = 1, .min_age_days = 0}));
    const auto row_of = [&reply](const fs::path& path) {
        return std::ranges::find(reply, core::Json(core::wire_path(path.string())), [](const core::Json& row) { return row["path"]; });
    };
    ASSERT_NE(row_of(odd), reply.end());
    ASSERT_NE(row_of(twin), reply.end());
    EXPECT_EQ((*row_of(odd))["removable"], true);
    EXPECT_EQ((*row_of(odd))["size"], 3 * kMiB);

    EXPECT_EQ(core::path_from_wire((*row_of(odd))["path"].get<std::string>()), odd.string());
    EXPECT_EQ(core::path_from_wire((*row_of(twin))["path"].get<std::string>()), twin.string());
}

// Two names of one file are one file: removing both frees its bytes once and removing one frees
// nothing. The first row carries the bytes and the second shows 0 but stays listed beside it; a
// file that keeps a name the search does not list frees nothing and is not listed.
TEST_F(LargeFilesScan, CountsAHardLinkedFileOnce)
{
    const fs::path film = home.write_sized("Videos/film.mkv", 3 * kMiB);
    fs::create_hard_link(film, home.path() / "Videos/film-link.mkv");
    const fs::path kept = home.write_sized("Videos/kept.mkv", 2 * kMiB);
    fs::create_hard_link(kept, home.path() / "Documents/kept-elsewhere.mkv");

    const auto files = scan_ok({.min_size_mb = 1, .min_age_days = 0, .paths = std::vector<std::string>{"~/Videos"}});
    std::vector<std::string> names = names_of(files);
    std::ranges::sort(names);
    ASSERT_EQ(names, (std::vector<std::string>{"film-link.mkv", "film.mkv"}));
    EXPECT_EQ(files[0].size, testing_support::allocated_bytes(film)) << "the first name carries the file";
    EXPECT_EQ(files[1].size, 0u) << "a second name frees nothing more";
}

TEST_F(LargeFilesScan, SizesASparseFileByWhatItAllocates)
{
    const auto files = scan_ok({.min_size_mb = 0, .min_age_days = 0});
    const auto sparse = std::ranges::find(files, std::string("sparse.img"), &LargeFile::name);
    ASSERT_NE(sparse, files.end());
    EXPECT_EQ(sparse->size, testing_support::allocated_bytes(home.path() / "Movies/sparse.img"));
    EXPECT_LT(sparse->size, 8 * kMiB);
    // Its place is that of its 8 MiB length: the safety pass does not sort again.
    EXPECT_EQ(files.front().name, "sparse.img");
}

TEST_F(LargeFilesScan, KeepsOnlyFilesOldEnough)
{
    const auto files = scan_ok({.min_size_mb = 1, .min_age_days = 365});
    ASSERT_EQ(names_of(files), std::vector<std::string>{"old.pdf"});
    EXPECT_EQ(files[0].age_days, 400u);
    EXPECT_EQ(files[0].extension, "pdf");
}

TEST_F(LargeFilesScan, BlankPathsSearchTheHomeFolder)
{
    const auto files = scan_ok({.min_size_mb = 1, .min_age_days = 0, .paths = std::vector<std::string>{"", " \t\u3000"}});
    EXPECT_EQ(names_of(files), (std::vector<std::string>{"old.pdf", "exact.bin"}));
}

TEST_F(LargeFilesScan, SearchesOnlyTheNamedFolders)
{
    const auto files = scan_ok({.min_size_mb = 1, .min_age_days = 0, .paths = std::vector<std::string>{"~/Documents"}});
    ASSERT_EQ(names_of(files), std::vector<std::string>{"old.pdf"});
    EXPECT_EQ(files[0].path, (home.path() / "Documents/old.pdf").string());
}

TEST_F(LargeFilesScan, AnEnormousMinimumKeepsNothing)
{
    EXPECT_EQ(large_min_size_bytes((std::uint64_t{1} << 44) - 1), ((std::uint64_t{1} << 44) - 1) * kMiB);
    EXPECT_EQ(large_min_size_bytes(std::uint64_t{1} << 44), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(scan_ok({.min_size_mb = std::uint64_t{1} << 44, .min_age_days = 0}).empty());
}

// The clock never moves: only the opening and the closing event, both with scanned 0.
TEST_F(LargeFilesScan, AShortScanSendsOnlyTheFirstAndLastEvent)
{
    std::vector<LargeProgress> events;
    const auto fixed = std::chrono::steady_clock::time_point{};
    scan_ok({.min_size_mb = 1, .emit = [&](const LargeProgress& p) { events.push_back(p); }, .now = [fixed] { return fixed; }});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].scanned, 0u);
    EXPECT_EQ(events[1].scanned, 0u);
    EXPECT_EQ(events[1].elapsed_ms, 0u);
}

// Each reading of the clock moves it 20 ms: every examined file passes the gate.
TEST_F(LargeFilesScan, TheGateSendsTheExaminedCountEverySixteenMilliseconds)
{
    std::vector<LargeProgress> events;
    auto tick = std::chrono::steady_clock::time_point{};
    scan_ok({.min_size_mb = 1,
             .emit = [&](const LargeProgress& p) { events.push_back(p); },
             .now = [&tick] { return tick += std::chrono::milliseconds(20); }});
    ASSERT_GE(events.size(), 5u);  // first, one per collected file (at least 3), last
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i].scanned, i);
    EXPECT_EQ(events.back().scanned, 0u);
    EXPECT_EQ(events[1].elapsed_ms, 20u);
}

// Cancelled before the collection starts: what was found so far (nothing) is the answer.
TEST_F(LargeFilesScan, ACancelGivesThePartialListNotAnError)
{
    const std::string id = "large-cancel-test";
    auto found = scan_large_old_files({.min_size_mb = 0,
                                       .scan_id = id,
                                       .emit = [&](const LargeProgress& p) {
                                           if (p.scanned == 0 && p.elapsed_ms == 0)
                                               (void)cancel_scan(id);
                                       },
                                       .now = [] { return std::chrono::steady_clock::time_point{}; }});
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(found->empty());
    EXPECT_FALSE(cancel_scan(id)) << "the scan left its identifier registered";
}

TEST(LargeFilesScanWithoutHome, FailsAfterTheClosingEventAndUnregisters)
{
    const testing_support::ScopedHome unset(std::nullopt);
    std::vector<LargeProgress> events;
    auto found = scan_large_old_files({.min_size_mb = 1, .scan_id = "no-home", .emit = [&](const LargeProgress& p) { events.push_back(p); }});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "HOME environment variable is not set");
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(cancel_scan("no-home"));
}

TEST(DeleteLargeFiles, PreviewsThenMovesUnderALargeFilesSession)
{
    FakeHome home;
    const auto file = home.write_sized("Movies/a.mov", 8192);
    auto preview = delete_large_files({file.string()}, true);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ((*preview)["paths"], core::Json::array({file.string()}));
    EXPECT_TRUE(fs::exists(file));

    auto done = delete_large_files({file.string()}, false);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->dump(), "{}");
    EXPECT_FALSE(fs::exists(file));
    auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ((*sessions)[0].cleanup_type, "large_files");
    ASSERT_EQ((*sessions)[0].deleted_files.size(), 1u);
    EXPECT_EQ((*sessions)[0].deleted_files[0].original_path, file.string());
}

TEST(DeleteLargeFiles, PassesTheEnginesRefusalOn)
{
    FakeHome home;
    auto refused = delete_large_files({(home.path() / "Documents").string()}, false);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    EXPECT_TRUE(fs::exists(home.path() / "Documents"));
}

}  // namespace
}  // namespace brisklane::storage
