#pragma once  // src/duplicates/duplicate_pipeline.h: candidates in, groups of identical files out, in stages of rising cost

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "duplicates/content_hash.h"
#include "duplicates/duplicate_records.h"
#include "storage/scan_registry.h"

namespace brisklane::duplicates {

// Candidates of one size, in the order they were added.
struct SizeBucket {
    std::uint64_t size = 0;
    std::vector<DuplicateFile> files;
};
// Buckets in the order their sizes first appeared; each holds at least two files.
using SizeBuckets = std::vector<SizeBucket>;

// Files of at least `min_size` bytes by size; sizes only one file has are left out.
[[nodiscard]] SizeBuckets group_files_by_size(std::vector<DuplicateFile> files, std::uint64_t min_size);

// (done, total): files hashed at the first and last stages so far, and those planned so far.
using HashProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// How often progress is offered for `total` files: every file below 100, else every total / 100
// files but at least every 200. Never 0.
[[nodiscard]] std::uint64_t progress_step(std::uint64_t total) noexcept;

struct PipelineOptions {
    storage::CancelFlag cancel;  // only read
    // Absent: every surviving file is hashed whole and every group is verified. Present: files
    // above it are compared by three 8 MiB windows and their groups are not verified.
    std::optional<std::uint64_t> sample_limit;
    HashProgress progress;  // called from the calling thread only, one call at a time
};

// The groups of identical files among the buckets: the first 4096 bytes of every candidate, three
// 128 KiB samples of files above 8 MiB, then the whole file (or the large samples). Groups of
// files of at most 4096 bytes are final after the first stage. Groups freeing less than 4096 bytes
// are dropped and the rest sorted by wasted_space, largest first. Unreadable files drop out. A
// cancelled run stops at the next checkpoint and returns the groups built until then, unfiltered
// and unsorted (empty, or groups of files of at most 4096 bytes). Blocking.
[[nodiscard]] std::vector<DuplicateGroup> find_duplicate_groups(SizeBuckets buckets, const PipelineOptions& options);

struct PipelineResult {
    std::vector<DuplicateGroup> groups;  // as find_duplicate_groups gives them
    // Candidates that could not be read at some stage (not those gone since the crawl or of
    // another length): any of them may have been a copy, so the groups may be incomplete.
    std::uint64_t unread_files = 0;
};

// find_duplicate_groups with the count of files it could not read. Opens no more files at once
// than the process's descriptor limit leaves room for (DescriptorBudget::for_this_process),
// and waits out a shortage rather than drop a file.
[[nodiscard]] PipelineResult run_duplicate_pipeline(SizeBuckets buckets, const PipelineOptions& options);

}  // namespace brisklane::duplicates
