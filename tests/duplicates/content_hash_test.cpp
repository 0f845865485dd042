/*
 * Checks the digests by which files are compared as duplicates, and the job runner behind them.
 * Single-file digests are held against b3sum_of over a stream that defined_stream builds by hand,
 * so size limits and window positions are stated here independently of the hashing code. Groups of
 * files are then read through hash_files_side_by_side and hash_bucket_in_one_pass, which must
 * agree. The last tests cover run_scan_jobs, with its descriptor budget and caller-side reporting,
 * and the number of permits.
 */
#include "duplicates/content_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "duplicate_fixtures.h"
#include "storage/scan_pool.h"
#include "support/temp_dir.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using fixtures::b3sum_of;
using fixtures::pattern_bytes;
using fixtures::write_bytes;
using testing_support::TempDir;

// A new stage needs a case in both switches below. Without one, defined_stream returns an empty
// stream and digest_of an error.
enum class Stage { Prefix, Sampled, SampledLarge, Full };

// Little-endian whatever the host's byte order: the cast keeps the low byte of each shift. 393217
// is 0x060001 and gives 01 00 06 followed by five zero bytes.
std::string le64(std::uint64_t v)
{
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// The byte stream each digest is defined to hash, built by hand from the file's bytes.
std::string defined_stream(Stage stage, const std::string& file)
{
    const std::uint64_t size = file.size();
    // The size, then w bytes from the start, around the middle and at the end. For 393217 bytes
    // and w = 131072 the windows start at 0, 131072 and 262145, so just the byte at 262144 is left
    // out. The file must be at least w bytes long, or size - w wraps round.
    const auto windows = [&](std::uint64_t w) {
        return le64(size) + file.substr(0, w) + file.substr(size / 2 - w / 2, w) + file.substr(size - w, w);
    };
    // Each limit is three windows long, so a file is read whole up to the point where its windows
    // would no longer cover it. The two sampled forms differ below the limit: Sampled still puts
    // the size first, while SampledLarge hashes the bare file and so equals the full digest.
    switch (stage) {
    case Stage::Prefix: return file.substr(0, 4096);
    case Stage::Sampled: return size > 393216 ? windows(131072) : le64(size) + file;
    case Stage::SampledLarge: return size > 25165824 ? windows(8388608) : file;
    case Stage::Full: return file;
    }
    return {};
}

DigestResult digest_of(Stage stage, const fs::path& path)
{
    switch (stage) {
    case Stage::Prefix: return hash_file_prefix(path);
    case Stage::Sampled: return hash_file_sampled(path);
    case Stage::SampledLarge: return hash_file_sampled_large(path);
    case Stage::Full: return hash_file_full(path);
    }
    return std::unexpected(std::string("no stage"));
}

struct DigestCase {
    const char* name;
    Stage stage;
    std::uint64_t size;
};
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }
class DigestBoundaries : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestBoundaries, MatchesB3sumOfTheDefinedStream)
{
    const DigestCase& c = GetParam();
    TempDir dir;
    const std::string bytes = pattern_bytes(c.size);
    const fs::path file = write_bytes(dir.path() / "file", bytes);
    const auto digest = digest_of(c.stage, file);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, b3sum_of(defined_stream(c.stage, bytes)));
}

// Sizes sit on each limit and one byte past it, where a wrong comparison would show. An empty file
// still gives Sampled eight zero bytes to hash, its size, while the prefix stage hashes nothing.
INSTANTIATE_TEST_SUITE_P(Sizes, DigestBoundaries, ::testing::Values(
    DigestCase{"prefix_empty", Stage::Prefix, 0},
    DigestCase{"prefix_4096_whole", Stage::Prefix, 4096},
    DigestCase{"prefix_4097_last_byte_unread", Stage::Prefix, 4097},
    DigestCase{"sampled_empty_is_size_alone", Stage::Sampled, 0},
    DigestCase{"sampled_393216_whole", Stage::Sampled, 393216},
    DigestCase{"sampled_393217_three_windows", Stage::Sampled, 393217},
    DigestCase{"large_25165824_whole_without_prefix", Stage::SampledLarge, 25165824},
    DigestCase{"large_25165825_three_windows", Stage::SampledLarge, 25165825},
    DigestCase{"full_odd_size", Stage::Full, 1048576 * 3 + 17}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

TEST(ContentHash, APairDifferingOutsideTheWindowsSharesOnlyItsSampledDigest)
{
    TempDir dir;
    // At 1 MiB the sampled windows cover bytes 0 to 131071, 458752 to 589823 and 917504 to the
    // end. Moving the changed byte or resizing the file must keep that byte outside all three.
    std::string bytes = pattern_bytes(1048576);
    const fs::path a = write_bytes(dir.path() / "a", bytes);
    bytes[200000] ^= 0x5A;  // between the first window and the middle one
    const fs::path b = write_bytes(dir.path() / "b", bytes);

    EXPECT_EQ(hash_file_sampled(a).value(), hash_file_sampled(b).value());
    EXPECT_NE(hash_file_full(a).value(), hash_file_full(b).value());
    EXPECT_EQ(hash_file_full(b).value(), b3sum_of(bytes));
}

TEST(ContentHash, AMissingFileIsAnError)
{
    TempDir dir;
    EXPECT_FALSE(hash_file_prefix(dir.path() / "gone"));
    EXPECT_FALSE(hash_file_full(dir.path() / "gone"));
}

// Files read side by side come back with their whole-file digests when they have a twin, and
// with none when their bytes (start, middle or tail) or their size set them apart; read in one
// pass from their prefixes on, the same files give the same whole-file digests, and every file
// that could be read its prefix digest. Sizes: one read step after the prefix, and several steps
// with the tail read first.
class SideBySideReads : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SideBySideReads, KeepOnlyFilesWithATwin)
{
    TempDir dir;
    const std::uint64_t size = GetParam();
    const std::string same = pattern_bytes(size);
    // The changes to middle and tail lie past the first 4096 bytes at both sizes (byte 4500 of
    // 9000, for instance). These files therefore share their prefix digest with the matching pair,
    // and only later reads can tell them apart.
    std::string middle = same;
    middle[size / 2] ^= 1;
    std::string tail = same;
    tail[size - 1] ^= 1;
    const std::string other = pattern_bytes(size, 1);
    // Runs parallel to paths but is one entry shorter, as the missing file at index 7 has no
    // contents.
    const std::vector<std::string> contents{same, middle, same, tail, other, other, same.substr(1)};
    const std::vector<fs::path> paths{
        write_bytes(dir.path() / "a", same),   write_bytes(dir.path() / "middle", middle),
        write_bytes(dir.path() / "b", same),   write_bytes(dir.path() / "tail", tail),
        write_bytes(dir.path() / "c", other),  write_bytes(dir.path() / "d", other),
        write_bytes(dir.path() / "short", same.substr(1)), dir.path() / "missing"};
    // Reduces results to their digest text so that they compare directly with b3sum_of; a file
    // without a digest stays empty.
    const auto texts = [](const std::vector<std::optional<CheckedDigest>>& found) {
        std::vector<std::optional<std::string>> out;
        for (const auto& digest : found)
            out.push_back(digest ? std::optional(digest->text) : std::nullopt);
        return out;
    };

    const SideBySide found = hash_files_side_by_side(paths, size);
    const std::vector<std::optional<std::string>> digests = texts(found.digests);
    ASSERT_EQ(digests.size(), paths.size());
    EXPECT_EQ(digests[0], b3sum_of(same));
    EXPECT_EQ(digests[2], digests[0]);
    EXPECT_EQ(digests[4], b3sum_of(other));
    EXPECT_EQ(digests[5], digests[4]);
    // These are middle, tail, short and missing: the three readable ones have no twin at this
    // size, and the last cannot be opened.
    for (const std::size_t alone : {1, 3, 6, 7})
        EXPECT_EQ(digests[alone], std::nullopt) << paths[alone];
    EXPECT_EQ(found.unreadable, 0u) << "a missing file and a shorter one are not unreadable";

    const OnePass pass = hash_bucket_in_one_pass(paths, size);
    EXPECT_EQ(texts(pass.wholes.digests), digests);
    EXPECT_EQ(pass.wholes.unreadable, 0u);
    const std::vector<std::optional<std::string>> prefixes = texts(pass.prefixes);
    ASSERT_EQ(prefixes.size(), paths.size());
    // Bounded by contents, not paths, which leaves out the missing file. Files without a twin, and
    // the shorter one, must still have a prefix digest.
    for (std::size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(prefixes[i], b3sum_of(contents[i].substr(0, 4096))) << paths[i];
    EXPECT_EQ(prefixes[7], std::nullopt);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // Only files with a twin have a whole-file digest. For those, both digests must carry the
        // same file identity, or they could describe different files found at one path.
        if (pass.wholes.digests[i]) {
            EXPECT_EQ(pass.wholes.digests[i]->check.identity, pass.prefixes[i]->check.identity)
                << "both digests carry the check of the one open";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SideBySideReads, ::testing::Values(std::uint64_t{9000}, std::uint64_t{3 * 1048576 + 5}));

// A search's jobs run on the scan pool at its background disk priority, none at once beyond the
// descriptors it may hold; the files they finish are reported from the calling thread only, all
// of them, and the caller's own priority comes back.
TEST(ContentHash, ScanJobsRunOnThePoolAndReportOnTheCaller)
{
    const int outside = storage::current_io_priority();
    DescriptorBudget budget(2);
    std::mutex mutex;
    std::set<int> priorities;
    std::size_t running = 0;
    std::size_t most_running = 0;
    std::set<std::thread::id> reporters;
    std::size_t reported = 0;
    std::size_t expected = 0;
    // The jobs return 0, 1, 2 in turn, so 300 of them add up to 300 files.
    for (std::size_t i = 0; i < 300; ++i)
        expected += i % 3;
    run_scan_jobs(
        300,
        [&](std::size_t i) -> std::size_t {
            {
                // The lock covers only the bookkeeping. Held for the whole job, it would run the
                // jobs one by one and most_running could never exceed 1.
                const std::lock_guard lock(mutex);
                priorities.insert(storage::current_io_priority());
                most_running = std::max(most_running, ++running);
            }
            // Gives other jobs a chance to start while this one still counts as running.
            std::this_thread::yield();
            const std::lock_guard lock(mutex);
            --running;
            return i % 3;
        },
        [&](std::size_t files) {
            // Takes no lock, which is sound only because reports arrive on the calling thread; the
            // check on reporters below guards that.
            reporters.insert(std::this_thread::get_id());
            reported += files;
        },
        budget);
    // Linux packs an I/O priority as the class shifted left by 13 bits plus a level. Class 2 is
    // best effort and 7 its lowest level, giving 16391.
    constexpr int kLowestBestEffort = 2 << 13 | 7;
    EXPECT_EQ(priorities, std::set<int>{kLowestBestEffort});
    // An upper bound only: a run in which jobs never overlap passes too.
    EXPECT_LE(most_running, 2u) << "each job holds a descriptor of the budget";
    EXPECT_EQ(reporters, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(storage::current_io_priority(), outside);
}

TEST(ContentHash, PermitsFollowTheProcessorCount)
{
    // Four permits per processor, levelling off at 64: 10 processors give 40, while 16 and 96 both
    // give 64. A count of zero or below gives 16, the same as four processors.
    const std::pair<long, std::size_t> rows[] = {{2, 8}, {3, 12}, {4, 16}, {10, 40}, {16, 64}, {96, 64}, {0, 16}, {-1, 16}};
    for (const auto& [processors, permits] : rows)
        EXPECT_EQ(hash_permits(processors), permits) << processors << " processors";
}

}  // namespace
}  // namespace brisklane::duplicates
