#include "duplicates/duplicate_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

#include "duplicate_fixtures.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using fixtures::b3sum_of;
using fixtures::candidate_for;
using fixtures::pattern_bytes;
using fixtures::write_bytes;
using testing_support::TempDir;
using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct PipelineRun {
    std::vector<DuplicateGroup> groups;
    Calls progress;
};

// Buckets every file under `dir` and runs the pipeline; `on_progress` may raise the cancel flag.
PipelineRun run_pipeline(const std::vector<fs::path>& files, std::optional<std::uint64_t> sample_limit = std::nullopt,
                 const std::function<void(std::uint64_t, std::uint64_t, std::atomic<bool>&)>& on_progress = {})
{
    std::vector<DuplicateFile> candidates;
    for (const auto& f : files)
        candidates.push_back(candidate_for(f));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    PipelineRun run;
    run.groups = find_duplicate_groups(group_files_by_size(std::move(candidates), 4096), PipelineOptions{
        .cancel = cancel,
        .sample_limit = sample_limit,
        .progress = [&](std::uint64_t done, std::uint64_t total) {
            run.progress.emplace_back(done, total);
            if (on_progress)
                on_progress(done, total, *cancel);
        },
    });
    return run;
}

std::vector<fs::path> copies(const TempDir& dir, const std::string& stem, const std::string& bytes, int count)
{
    std::vector<fs::path> out;
    for (int i = 0; i < count; ++i)
        out.push_back(write_bytes(dir.path() / (stem + std::to_string(i)), bytes));
    return out;
}

TEST(DuplicatePipeline, SizeBucketsKeepTheMinimumAndDropLoneSizes)
{
    std::vector<DuplicateFile> files;
    for (const std::uint64_t size : {4095, 4095, 4096, 4096, 5000, 7000, 7000, 7000})
        files.push_back(DuplicateFile{.path = "/f" + std::to_string(files.size()), .size = size});
    const SizeBuckets buckets = group_files_by_size(files, 4096);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].size, 4096u);
    EXPECT_EQ(buckets[1].size, 7000u);
    EXPECT_EQ(buckets[1].files.size(), 3u);
}

TEST(DuplicatePipeline, ProgressStepsFollowTheTotal)
{
    EXPECT_EQ(progress_step(99), 1u);
    EXPECT_EQ(progress_step(150), 1u);
    EXPECT_EQ(progress_step(300), 3u);
    EXPECT_EQ(progress_step(30000), 200u);
    EXPECT_EQ(run_pipeline({}).progress, (Calls{{0, 0}}));
}

// 150 files above 4096 bytes, in identical sets, all reach the last stage: every done value of
// the first stage is offered, then the new total, then every third value of the second round,
// whether one bucket too large to hold open is hashed file by file or buckets of 30 are read in
// one pass (their last stage done with the first).
struct ProgressCase {
    const char* name;
    int buckets;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
class PipelineProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(PipelineProgress, OverAWholeRun)
{
    const int buckets = GetParam().buckets;
    TempDir dir;
    std::vector<fs::path> files;
    for (int b = 0; b < buckets; ++b)
        for (const auto& f : copies(dir, "f" + std::to_string(b) + "-", pattern_bytes(5000 + b), 150 / buckets))
            files.push_back(f);
    const PipelineRun run = run_pipeline(files);
    Calls expected{{0, 150}};
    for (std::uint64_t d = 1; d <= 150; ++d)
        expected.emplace_back(d, 150);
    expected.emplace_back(150, 300);
    for (std::uint64_t d = 153; d <= 300; d += 3)
        expected.emplace_back(d, 300);
    EXPECT_EQ(run.progress, expected);
    ASSERT_EQ(run.groups.size(), static_cast<std::size_t>(buckets));
    for (const auto& group : run.groups)
        EXPECT_EQ(group.duplicates.size(), static_cast<std::size_t>(150 / buckets - 1));
}

INSTANTIATE_TEST_SUITE_P(Buckets, PipelineProgress, ::testing::Values(
    ProgressCase{"one_bucket_file_by_file", 1},
    ProgressCase{"buckets_read_in_one_pass", 5}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// Every way through the stages on one tree: buckets read in one pass (4096-byte files; small
// files that differ only after their prefix; a file that grew after the crawl; files of several
// read steps), a bucket too large to hold open, and files large enough to be sampled. Each group
// is what its bytes say: b3sum's digest of the whole file, exactly the copies, and for every
// member the check of the open that read it.
TEST(DuplicatePipeline, GroupsEveryKindOfBucketByItsBytes)
{
    TempDir dir;
    const auto changed = [](std::string bytes, std::size_t at) {
        bytes[at] ^= 1;
        return bytes;
    };
    const std::string four = pattern_bytes(4096, 1);
    const std::string small = pattern_bytes(9000, 3);
    const std::string steps = pattern_bytes((1 << 20) + 5000, 4);
    const std::string many = pattern_bytes(5000, 5);
    const std::string ten = pattern_bytes(10 << 20, 6);
    struct Set {
        std::string bytes;
        std::vector<fs::path> files;
    };
    std::vector<Set> sets{{four, copies(dir, "four", four, 2)},        {small, copies(dir, "small", small, 3)},
                          {steps, copies(dir, "steps", steps, 2)},     {many, copies(dir, "many", many, 40)},
                          {ten, copies(dir, "ten", ten, 2)}};
    std::vector<fs::path> files;
    for (const Set& set : sets)
        files.insert(files.end(), set.files.begin(), set.files.end());
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"four_other", pattern_bytes(4096, 2)},
             {"small_middle", changed(small, 6000)},
             {"small_tail", changed(small, 8999)},
             {"steps_tail", changed(steps, steps.size() - 1)},
             {"grown", small}})
        files.push_back(write_bytes(dir.path() / name, bytes));
    std::vector<DuplicateFile> candidates;
    for (const auto& f : files)
        candidates.push_back(candidate_for(f));
    write_bytes(dir.path() / "grown", small + "!");  // after the crawl measured it

    const auto groups = find_duplicate_groups(group_files_by_size(std::move(candidates), 4096), PipelineOptions{});
    ASSERT_EQ(groups.size(), sets.size());
    std::sort(sets.begin(), sets.end(), [](const Set& a, const Set& b) { return a.bytes.size() > b.bytes.size(); });
    std::vector<const DuplicateGroup*> by_size;
    for (const auto& group : groups)
        by_size.push_back(&group);
    std::sort(by_size.begin(), by_size.end(), [](const auto* a, const auto* b) { return a->size > b->size; });
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const DuplicateGroup& group = *by_size[i];
        SCOPED_TRACE(sets[i].files.front().filename().string());
        EXPECT_EQ(group.hash, b3sum_of(sets[i].bytes));
        EXPECT_TRUE(group.verified);
        std::vector<DuplicateFile> members = group.duplicates;
        members.push_back(group.original);
        std::set<fs::path> paths;
        for (const DuplicateFile& member : members) {
            paths.insert(member.path);
            ASSERT_TRUE(member.check.has_value()) << member.path;
            EXPECT_EQ(member.check->identity.size, sets[i].bytes.size());
            EXPECT_EQ(member.check->identity.inode, member.inode);
        }
        EXPECT_EQ(paths, std::set<fs::path>(sets[i].files.begin(), sets[i].files.end()));
    }
}

TEST(DuplicatePipeline, StagesSeparateWhatDiffersAndKeepWhatMatches)
{
    TempDir dir;
    const std::string small = pattern_bytes(4096);
    const std::string ten_mib = pattern_bytes(10 << 20, 1);
    std::string ten_mib_other = ten_mib;
    ten_mib_other[3 << 20] ^= 1;  // outside the three stage-2 samples
    const std::string eight_mib = pattern_bytes(8 << 20, 2);
    std::vector<fs::path> files = copies(dir, "small", small, 2);
    for (const auto& more : {copies(dir, "ten", ten_mib, 2), copies(dir, "eight", eight_mib, 2),
                             std::vector{write_bytes(dir.path() / "ten_other", ten_mib_other)}})
        files.insert(files.end(), more.begin(), more.end());

    const PipelineRun run = run_pipeline(files);
    ASSERT_EQ(run.groups.size(), 3u);
    EXPECT_EQ(run.groups[0].hash, b3sum_of(ten_mib));
    EXPECT_EQ(run.groups[0].duplicates.size(), 1u) << "the copy differing outside the samples stays out";
    EXPECT_EQ(run.groups[1].hash, b3sum_of(eight_mib));
    EXPECT_EQ(run.groups[2].hash, b3sum_of(small)) << "a 4096-byte group keeps its first-stage digest";
    for (const auto& group : run.groups)
        EXPECT_TRUE(group.verified);
}

TEST(DuplicatePipeline, SampledModeMarksLargeGroupsUnverified)
{
    TempDir dir;
    const std::string big = pattern_bytes(26 << 20);
    std::string big_other = big;
    big_other[17 << 19] ^= 1;  // at 8.5 MiB: between the first two 8 MiB windows
    const std::string medium = pattern_bytes(1 << 20, 3);
    std::vector<fs::path> files{write_bytes(dir.path() / "big", big), write_bytes(dir.path() / "big_other", big_other)};
    for (const auto& f : copies(dir, "medium", medium, 2))
        files.push_back(f);

    const PipelineRun run = run_pipeline(files, std::uint64_t{2} << 20);
    ASSERT_EQ(run.groups.size(), 2u);
    EXPECT_FALSE(run.groups[0].verified) << "above the limit only the windows were compared";
    EXPECT_TRUE(run.groups[1].verified);
}

TEST(DuplicatePipeline, AFileGoneAfterTheCrawlLeavesNoGroupOfOne)
{
    TempDir dir;
    const auto files = copies(dir, "f", pattern_bytes(9000), 2);
    std::vector<DuplicateFile> candidates{candidate_for(files[0]), candidate_for(files[1])};
    fs::remove(files[1]);
    const auto groups = find_duplicate_groups(group_files_by_size(candidates, 4096), PipelineOptions{});
    EXPECT_TRUE(groups.empty());
}

// The flag raised when the pipeline offers a given progress call stops the run at the next
// checkpoint: during the first stage nothing is left; during the last stage only the groups the
// first stage finished, unsorted.
struct CancelCase {
    const char* name;
    std::pair<std::uint64_t, std::uint64_t> at;
    std::size_t groups;
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
class PipelineCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(PipelineCancel, ReturnsWhatWasBuiltBeforeTheCheckpoint)
{
    const CancelCase& c = GetParam();
    TempDir dir;
    std::vector<fs::path> files = copies(dir, "small", pattern_bytes(4096), 2);
    for (const auto& f : copies(dir, "big", pattern_bytes(9000), 2))
        files.push_back(f);
    const PipelineRun run = run_pipeline(files, std::nullopt, [&c](std::uint64_t done, std::uint64_t total, std::atomic<bool>& cancel) {
        if (std::pair{done, total} == c.at)
            cancel = true;
    });
    EXPECT_EQ(run.groups.size(), c.groups);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, PipelineCancel, ::testing::Values(
    CancelCase{"before_first_stage", {0, 4}, 0},
    CancelCase{"after_first_stage", {4, 4}, 0},
    CancelCase{"before_last_stage", {4, 6}, 1},
    CancelCase{"after_last_stage", {6, 6}, 1},
    CancelCase{"never", {99, 99}, 2}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

// A copy the scan cannot read is counted, so the answer can say it is incomplete; a file that
// is gone since the crawl, or one that changed length, is not unread: it holds no lost copy.
// Run without root's rights, which ignore file modes.
TEST(DuplicatePipeline, CountsTheFilesItCouldNotRead)
{
    TempDir dir;
    for (const std::uint64_t size : {std::uint64_t{8192}, std::uint64_t{9} << 20}) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern_bytes(size, static_cast<unsigned>(size % 7));
        const std::string prefix = std::to_string(size);
        const auto files = copies(dir, prefix + "-copy", bytes, 2);
        const fs::path locked = write_bytes(dir.path() / (prefix + "-locked"), bytes);
        const fs::path gone = write_bytes(dir.path() / (prefix + "-gone"), bytes);
        const fs::path shrinks = write_bytes(dir.path() / (prefix + "-shrinks"), bytes);
        fs::permissions(locked, fs::perms::none);
        std::vector<DuplicateFile> candidates;
        for (const auto& f : {files[0], files[1], locked, gone, shrinks})
            candidates.push_back(candidate_for(f));
        fs::remove(gone);
        write_bytes(shrinks, bytes.substr(1));

        testing_support::run_as_unprivileged([&] {
            const auto found = run_duplicate_pipeline(group_files_by_size(candidates, 4096), PipelineOptions{});
            ASSERT_EQ(found.groups.size(), 1u);
            EXPECT_EQ(found.groups[0].duplicates.size(), 1u);
            EXPECT_EQ(found.unread_files, 1u) << "only the locked copy could not be read";
        });
    }
}

}  // namespace
}  // namespace brisklane::duplicates
