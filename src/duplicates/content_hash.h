#pragma once  // src/duplicates/content_hash.h: the BLAKE3 digests of the duplicate stages and the pool that runs them
//
// A digest text is BLAKE3 in its default hash mode, 32 bytes written as 64 lower-case hexadecimal
// characters. Every digest function opens the file read-only itself, closes it before returning,
// and gives the digest text or the I/O error's sentence ("failed to fill whole buffer" when the
// file ends before a window does). All of them block.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "duplicates/descriptor_budget.h"
#include "safety/duplicate_registry.h"

namespace brisklane::duplicates {

inline constexpr std::uint64_t kPrefixBytes = 4096;
inline constexpr std::uint64_t kSampledWholeBytes = 393216;     // up to this, the sampled digest reads all
inline constexpr std::uint64_t kSampleWindowBytes = 131072;
inline constexpr std::uint64_t kLargeSampledWholeBytes = 25165824;
inline constexpr std::uint64_t kLargeWindowBytes = 8388608;

using DigestResult = std::expected<std::string, std::string>;

// A digest with what the file was when it was opened for it, before any byte was read: a group
// records it, so that a member rewritten later no longer counts as a copy.
struct CheckedDigest {
    std::string text;
    safety::FileCheck check;
};
using CheckedDigestResult = std::expected<CheckedDigest, std::string>;

// The digest of the first min(size, 4096) bytes (nothing for an empty file), without size prefix.
[[nodiscard]] DigestResult hash_file_prefix(const std::filesystem::path& path);

// The size as 8 bytes little-endian, then the whole file when it has at most 393,216 bytes, else
// three 128 KiB windows at 0, size / 2 - 65,536 and size - 131,072.
[[nodiscard]] DigestResult hash_file_sampled(const std::filesystem::path& path);

// For files above 24 MiB the size prefix and three 8 MiB windows at 0, size / 2 - 4 MiB and
// size - 8 MiB; smaller files exactly as hash_file_full.
[[nodiscard]] DigestResult hash_file_sampled_large(const std::filesystem::path& path);

// The digest of every byte up to the end of the file.
[[nodiscard]] DigestResult hash_file_full(const std::filesystem::path& path);

// The last stage: hash_file_full, or hash_file_sampled_large for a file whose size (links
// followed) is above `limit`. Without a limit always the whole file.
[[nodiscard]] DigestResult hash_stage3(std::optional<std::uint64_t> limit, const std::filesystem::path& path);

// The same digests with the check of the file they read.
[[nodiscard]] CheckedDigestResult hash_file_prefix_checked(const std::filesystem::path& path);
[[nodiscard]] CheckedDigestResult hash_file_sampled_checked(const std::filesystem::path& path);
[[nodiscard]] CheckedDigestResult hash_file_sampled_large_checked(const std::filesystem::path& path);
[[nodiscard]] CheckedDigestResult hash_file_full_checked(const std::filesystem::path& path);
[[nodiscard]] CheckedDigestResult hash_stage3_checked(std::optional<std::uint64_t> limit, const std::filesystem::path& path);

// What hash_files_side_by_side found: per file its hash_file_full digest, or nothing when it
// cannot be read, does not hold exactly `size` bytes, or matches no other file of the list.
struct SideBySide {
    std::vector<std::optional<CheckedDigest>> digests;
    std::size_t unreadable = 0;  // files that could not be opened or read (not those gone or of another length)
};

// The whole-file digests of files believed to hold `size` bytes each, read side by side so that a
// file stops being read as soon as its bytes differ from every other file's (its tail first, then
// from the start). Keeps every file open until it drops out: callers pass small lists and hold
// a descriptor for each.
[[nodiscard]] SideBySide hash_files_side_by_side(const std::vector<std::filesystem::path>& paths, std::uint64_t size);

// What hash_bucket_in_one_pass found for files believed to hold `size` bytes each: per file its
// hash_file_prefix digest (none when it cannot be read), and in `wholes` what
// hash_files_side_by_side gives the files of more than 4096 bytes whose prefix another file of
// the list shares, among those files (none for the others). `wholes.unreadable` counts every
// file of the list that could not be opened or read.
struct OnePass {
    std::vector<std::optional<CheckedDigest>> prefixes;
    SideBySide wholes;
};

// The first and the last stage of one size bucket, each file opened once: its prefix is hashed,
// and the files whose prefixes match read on side by side while still open. Every digest
// carries the check of that one open. Keeps every file open until it drops out: callers pass
// small lists and hold a descriptor for each.
[[nodiscard]] OnePass hash_bucket_in_one_pass(const std::vector<std::filesystem::path>& paths, std::uint64_t size);

// Whether a digest of `path` that failed with `error` means the file could not be read: not when
// it is gone, nor when it ended before the length it was read for.
[[nodiscard]] bool is_unreadable(const std::filesystem::path& path, const std::string& error);

// How many files one search or verification hashes at once: 4 per processor clamped to 8..64,
// and 16 when the count is unknown (0 or negative).
[[nodiscard]] std::size_t hash_permits(long processors) noexcept;
// For the processors this process may use (platform::usable_processors).
[[nodiscard]] std::size_t hash_permits();

// How the threads of run_hash_jobs read the disk.
enum class IoPriority { Background, Unchanged };

// Calls `job(i)` for every i below `count` on at most `permits` threads of its own and returns
// once all have run. A job must not throw; it returns how many files it finished. While the jobs
// run, `finished` (when given) is called on the calling thread with the files finished since its
// last call, so progress is reported from one thread, one call at a time. With
// IoPriority::Background each thread lowers its own disk priority first, so scan hashing yields
// to interactive use. Each job holds `descriptors_for(i)` descriptors of `budget` (1 when not
// given) while it runs, and no more threads run than the budget has descriptors; without a
// budget the call makes one for this process.
void run_hash_jobs(std::size_t count, std::size_t permits, IoPriority priority,
                   const std::function<std::size_t(std::size_t)>& job,
                   const std::function<void(std::size_t)>& finished = {}, DescriptorBudget* budget = nullptr,
                   const std::function<std::size_t(std::size_t)>& descriptors_for = {});

// run_hash_jobs for the stages of a search, on the scan pool (storage/scan_pool.h) instead of
// threads of its own: its threads live as long as the process and already read at background
// priority, with their stacks, allocators' arenas and read buffers set up. New threads set all
// of that up again for every stage, and each mapping of memory they make stalls every other
// thread of the process; on a virtual machine under load one takes milliseconds, several times
// the read of a small file. As many files are read at once as the pool has threads (never more
// than hash_permits). `finished` is called from the calling thread only, between the jobs it
// runs itself and once more at the end.
void run_scan_jobs(std::size_t count, const std::function<std::size_t(std::size_t)>& job,
                   const std::function<void(std::size_t)>& finished, DescriptorBudget& budget,
                   const std::function<std::size_t(std::size_t)>& descriptors_for = {});

}  // namespace brisklane::duplicates
