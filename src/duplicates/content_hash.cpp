#include "duplicates/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include <blake3.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "duplicates/descriptor_budget.h"
#include "platform/os_error.h"
#include "platform/processors.h"
#include "platform/unique_fd.h"
#include "storage/scan_pool.h"

namespace brisklane::duplicates {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

constexpr std::string_view kEndedEarly = "failed to fill whole buffer";

// Large reads keep BLAKE3's wide kernels busy and cost fewer system calls than 64 KiB ones.
constexpr std::size_t kStreamBytes = 1 << 20;

class Digest {
public:
    Digest() { blake3_hasher_init(&hasher_); }
    void update(const void* bytes, std::size_t count) { blake3_hasher_update(&hasher_, bytes, count); }
    void update_size(std::uint64_t size)
    {
        std::array<unsigned char, 8> le{};
        for (std::size_t i = 0; i < le.size(); ++i)
            le[i] = static_cast<unsigned char>(size >> (8 * i));
        update(le.data(), le.size());
    }
    // The digest of everything so far; the state stays usable for more input.
    std::string hex() const
    {
        std::array<unsigned char, BLAKE3_OUT_LEN> out{};
        blake3_hasher_finalize(&hasher_, out.data(), out.size());
        static constexpr char digits[] = "0123456789abcdef";
        std::string text(out.size() * 2, '0');
        for (std::size_t i = 0; i < out.size(); ++i) {
            text[2 * i] = digits[out[i] >> 4];
            text[2 * i + 1] = digits[out[i] & 0xF];
        }
        return text;
    }

private:
    blake3_hasher hasher_;
};

struct OpenFile {
    UniqueFd fd;
    std::uint64_t size = 0;
    safety::FileCheck check;  // taken before any byte is read
};

std::expected<OpenFile, std::string> open_for_hashing(const fs::path& path, bool sequential)
{
    auto opened = open_for_reading(path);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = opened->get();
    const auto check = safety::check_open_file(fd);
    if (!check)
        return std::unexpected(platform::os_error_text(errno));
    // Prefixes and samples read a few pages of most candidates: read-ahead around them would
    // fetch from the disk bytes no stage looks at.
    ::posix_fadvise(fd, 0, 0, sequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
    return OpenFile{std::move(*opened), check->identity.size, *check};
}

CheckedDigestResult checked(const OpenFile& file, DigestResult digest)
{
    if (!digest)
        return std::unexpected(digest.error());
    return CheckedDigest{std::move(*digest), file.check};
}

std::expected<std::string, std::string> text_of(CheckedDigestResult digest)
{
    if (!digest)
        return std::unexpected(digest.error());
    return std::move(digest->text);
}

// Reads exactly `count` bytes at `offset`; an end of file before that is an error.
std::expected<void, std::string> read_exact(int fd, unsigned char* into, std::size_t count, std::uint64_t offset)
{
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(platform::os_error_text(errno));
        }
        if (got == 0)
            return std::unexpected(std::string(kEndedEarly));
        into += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

// The calling thread's read buffer, at least `count` bytes (at most kStreamBytes are asked for),
// its contents left as they are. A fresh buffer per file would be zeroed, faulted in and handed
// back to the system file after file, and every unmapping stalls all threads of the process while
// the processors' address caches are flushed; a thread keeps this one until it ends.
std::span<unsigned char> read_buffer(std::size_t count)
{
    thread_local std::unique_ptr<unsigned char[]> buffer;
    thread_local std::size_t capacity = 0;
    if (count > capacity) {
        buffer = std::make_unique_for_overwrite<unsigned char[]>(count);
        capacity = count;
    }
    return {buffer.get(), count};
}

// Hashes `count` bytes at `offset`, read in steps of at most kStreamBytes.
std::expected<void, std::string> hash_window(int fd, Digest& digest, std::uint64_t count, std::uint64_t offset)
{
    const std::span<unsigned char> buffer = read_buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, kStreamBytes)));
    while (count > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        if (auto read = read_exact(fd, buffer.data(), step, offset); !read)
            return read;
        digest.update(buffer.data(), step);
        count -= step;
        offset += step;
    }
    return {};
}

DigestResult hash_windows(const OpenFile& file, std::size_t window)
{
    Digest digest;
    digest.update_size(file.size);
    for (const std::uint64_t offset : {std::uint64_t{0}, file.size / 2 - window / 2, file.size - window})
        if (auto done = hash_window(file.fd.get(), digest, window, offset); !done)
            return std::unexpected(done.error());
    return digest.hex();
}

DigestResult stream_to_end(const OpenFile& file)
{
    Digest digest;
    const std::span<unsigned char> buffer = read_buffer(kStreamBytes);
    for (;;) {
        const ssize_t got = ::read(file.fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(platform::os_error_text(errno));
        }
        if (got == 0)
            return digest.hex();
        digest.update(buffer.data(), static_cast<std::size_t>(got));
    }
}

// One file of a side-by-side read: its descriptor while it is still a candidate.
struct Runner {
    std::size_t index = 0;
    UniqueFd fd;
    Digest digest;
    std::string step_key;  // what the last step saw, to split runners that differ
    safety::FileCheck check;
};

// Splits `runners` by `step_key`: runners whose key no other runner shares stop here.
std::vector<std::vector<Runner>> split_by_key(std::vector<Runner> runners)
{
    std::stable_sort(runners.begin(), runners.end(), [](const Runner& a, const Runner& b) { return a.step_key < b.step_key; });
    std::vector<std::vector<Runner>> cohorts;
    for (std::size_t i = 0; i < runners.size();) {
        std::size_t j = i + 1;
        while (j < runners.size() && runners[j].step_key == runners[i].step_key)
            ++j;
        if (j - i >= 2)
            cohorts.emplace_back(std::make_move_iterator(runners.begin() + static_cast<std::ptrdiff_t>(i)),
                                 std::make_move_iterator(runners.begin() + static_cast<std::ptrdiff_t>(j)));
        i = j;
    }
    return cohorts;
}

// Whether the file ends right after `size` bytes: one that grew since it was measured is dropped.
bool ends_at(int fd, std::uint64_t size)
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, &byte, 1, static_cast<off_t>(size));
        if (got < 0 && errno == EINTR)
            continue;
        return got == 0;
    }
}

// Reads every runner of one cohort from `offset` (their digests hold the bytes before it) to the
// end, splitting the cohort after each step. A runner whose read fails (the file cannot be read,
// not one that ended early) counts in `unreadable`.
void run_cohort(std::vector<Runner> cohort, std::uint64_t size, std::uint64_t offset, SideBySide& out,
                std::span<unsigned char> buffer)
{
    std::vector<std::vector<Runner>> pending;
    pending.push_back(std::move(cohort));
    while (!pending.empty() && offset < size) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        std::vector<std::vector<Runner>> next;
        for (auto& group : pending) {
            std::vector<Runner> still;
            for (Runner& r : group) {
                if (auto read = read_exact(r.fd.get(), buffer.data(), step, offset); !read) {
                    out.unreadable += read.error() == kEndedEarly ? 0 : 1;
                    continue;
                }
                r.digest.update(buffer.data(), step);
                r.step_key = r.digest.hex();
                still.push_back(std::move(r));
            }
            for (auto& split : split_by_key(std::move(still)))
                next.push_back(std::move(split));
        }
        pending = std::move(next);
        offset += step;
    }
    for (auto& group : pending) {
        std::vector<Runner> whole;
        for (Runner& r : group)
            if (ends_at(r.fd.get(), size)) {
                r.step_key = r.digest.hex();
                whole.push_back(std::move(r));
            }
        for (auto& split : split_by_key(std::move(whole)))
            for (Runner& r : split)
                out.digests[r.index] = CheckedDigest{r.digest.hex(), r.check};
    }
}

// Reads `runners` side by side from `offset` to `size`, their tails first: files that share a
// start but not an end are told apart after one small read.
void read_side_by_side(std::vector<Runner> runners, std::uint64_t size, std::uint64_t offset, SideBySide& out)
{
    const auto buffer = read_buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kStreamBytes)));
    const std::size_t tail = static_cast<std::size_t>(std::min(size, kPrefixBytes));
    std::array<unsigned char, kPrefixBytes> tail_bytes{};
    std::vector<Runner> read;
    for (Runner& r : runners) {
        if (auto done = read_exact(r.fd.get(), tail_bytes.data(), tail, size - tail); !done) {
            out.unreadable += done.error() == kEndedEarly ? 0 : 1;
            continue;
        }
        Digest tail_digest;
        tail_digest.update(tail_bytes.data(), tail);
        r.step_key = tail_digest.hex();
        read.push_back(std::move(r));
    }
    for (auto& cohort : split_by_key(std::move(read)))
        run_cohort(std::move(cohort), size, offset, out, buffer);
}

}  // namespace

CheckedDigestResult hash_file_prefix_checked(const fs::path& path)
{
    auto file = open_for_hashing(path, false);
    if (!file)
        return std::unexpected(file.error());
    Digest digest;
    const std::size_t count = static_cast<std::size_t>(std::min(file->size, kPrefixBytes));
    if (count > 0)
        if (auto done = hash_window(file->fd.get(), digest, count, 0); !done)
            return std::unexpected(done.error());
    return CheckedDigest{digest.hex(), file->check};
}

CheckedDigestResult hash_file_sampled_checked(const fs::path& path)
{
    auto file = open_for_hashing(path, false);
    if (!file)
        return std::unexpected(file.error());
    if (file->size > kSampledWholeBytes)
        return checked(*file, hash_windows(*file, kSampleWindowBytes));
    Digest digest;
    digest.update_size(file->size);
    if (file->size > 0)
        if (auto done = hash_window(file->fd.get(), digest, static_cast<std::size_t>(file->size), 0); !done)
            return std::unexpected(done.error());
    return CheckedDigest{digest.hex(), file->check};
}

CheckedDigestResult hash_file_sampled_large_checked(const fs::path& path)
{
    auto file = open_for_hashing(path, true);
    if (!file)
        return std::unexpected(file.error());
    if (file->size > kLargeSampledWholeBytes)
        return checked(*file, hash_windows(*file, kLargeWindowBytes));
    return checked(*file, stream_to_end(*file));
}

CheckedDigestResult hash_file_full_checked(const fs::path& path)
{
    auto file = open_for_hashing(path, true);
    if (!file)
        return std::unexpected(file.error());
    return checked(*file, stream_to_end(*file));
}

CheckedDigestResult hash_stage3_checked(std::optional<std::uint64_t> limit, const fs::path& path)
{
    if (!limit)
        return hash_file_full_checked(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= *limit)
        return hash_file_full_checked(path);
    return hash_file_sampled_large_checked(path);
}

DigestResult hash_file_prefix(const fs::path& path) { return text_of(hash_file_prefix_checked(path)); }
DigestResult hash_file_sampled(const fs::path& path) { return text_of(hash_file_sampled_checked(path)); }
DigestResult hash_file_sampled_large(const fs::path& path) { return text_of(hash_file_sampled_large_checked(path)); }
DigestResult hash_file_full(const fs::path& path) { return text_of(hash_file_full_checked(path)); }
DigestResult hash_stage3(std::optional<std::uint64_t> limit, const fs::path& path) { return text_of(hash_stage3_checked(limit, path)); }

SideBySide hash_files_side_by_side(const std::vector<fs::path>& paths, std::uint64_t size)
{
    SideBySide out;
    out.digests.resize(paths.size());
    std::vector<Runner> runners;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto file = open_for_hashing(paths[i], true);
        if (!file)
            out.unreadable += is_unreadable(paths[i], file.error()) ? 1 : 0;
        else if (file->size == size)
            runners.push_back(Runner{.index = i, .fd = std::move(file->fd), .digest = {}, .step_key = {}, .check = file->check});
    }
    read_side_by_side(std::move(runners), size, 0, out);
    return out;
}

OnePass hash_bucket_in_one_pass(const std::vector<fs::path>& paths, std::uint64_t size)
{
    OnePass out;
    out.prefixes.resize(paths.size());
    out.wholes.digests.resize(paths.size());
    std::vector<Runner> runners;
    std::array<unsigned char, kPrefixBytes> prefix{};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto file = open_for_hashing(paths[i], false);
        if (!file) {
            out.wholes.unreadable += is_unreadable(paths[i], file.error()) ? 1 : 0;
            continue;
        }
        const std::size_t count = static_cast<std::size_t>(std::min(file->size, kPrefixBytes));
        if (auto read = read_exact(file->fd.get(), prefix.data(), count, 0); !read) {
            out.wholes.unreadable += is_unreadable(paths[i], read.error()) ? 1 : 0;
            continue;
        }
        Runner runner{.index = i, .fd = std::move(file->fd), .digest = {}, .step_key = {}, .check = file->check};
        runner.digest.update(prefix.data(), count);
        runner.step_key = runner.digest.hex();
        out.prefixes[i] = CheckedDigest{runner.step_key, runner.check};
        // Only the whole file tells more than the prefix, and a file of another length than
        // its bucket's would drop out of the last stage.
        if (size > kPrefixBytes && file->size == size)
            runners.push_back(std::move(runner));
    }
    // Sequential read-ahead helps only where more than one read is left to the end.
    const bool sequential = size - kPrefixBytes > kStreamBytes;
    for (auto& cohort : split_by_key(std::move(runners))) {
        if (sequential)
            for (const Runner& r : cohort)
                ::posix_fadvise(r.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        read_side_by_side(std::move(cohort), size, kPrefixBytes, out.wholes);
    }
    return out;
}

bool is_unreadable(const fs::path& path, const std::string& error)
{
    if (error == kEndedEarly)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::size_t hash_permits(long processors) noexcept
{
    if (processors <= 0)
        return 16;
    const std::uint64_t wanted = static_cast<std::uint64_t>(processors) > (std::uint64_t{1} << 60)
                                     ? std::uint64_t{64}
                                     : static_cast<std::uint64_t>(processors) * 4;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(wanted, 8, 64));
}

std::size_t hash_permits()
{
    return hash_permits(static_cast<long>(platform::usable_processors()));
}

void run_hash_jobs(std::size_t count, std::size_t permits, IoPriority priority,
                   const std::function<std::size_t(std::size_t)>& job, const std::function<void(std::size_t)>& finished,
                   DescriptorBudget* budget, const std::function<std::size_t(std::size_t)>& descriptors_for)
{
    if (count == 0)
        return;
    std::optional<DescriptorBudget> own_budget;
    DescriptorBudget& descriptors = budget != nullptr ? *budget : own_budget.emplace(DescriptorBudget::for_this_process());
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done_files = 0;
    std::size_t running = 0;
    // Whether the calling thread sleeps until there is news. A job that ends wakes it only then:
    // a wake-up per file (tens of thousands of small prefixes) would cost a context switch each,
    // while one wake-up collects all files finished meanwhile.
    bool waiting = false;
    const auto wake = [&waiting, &changed] {
        if (std::exchange(waiting, false))
            changed.notify_one();
    };
    // More threads than descriptors would only wait for one another.
    const std::size_t threads = std::min(std::clamp<std::size_t>(permits, 1, count), descriptors.capacity());
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    running = threads;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            if (priority == IoPriority::Background)
                storage::lower_io_priority();
            for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                std::size_t files = 0;
                {
                    const DescriptorBudget::Share share(descriptors, descriptors_for ? descriptors_for(i) : 1);
                    files = job(i);
                }
                const std::lock_guard lock(mutex);
                done_files += files;
                if (finished)
                    wake();
            }
            const std::lock_guard lock(mutex);
            if (--running == 0)
                wake();
        });
    std::size_t reported = 0;
    std::unique_lock lock(mutex);
    for (;;) {
        waiting = true;
        changed.wait(lock, [&] { return (finished && done_files != reported) || running == 0; });
        waiting = false;
        const std::size_t fresh = done_files - reported;
        reported = done_files;
        const bool all_stopped = running == 0;
        if (fresh > 0 && finished) {
            lock.unlock();
            finished(fresh);
            lock.lock();
        }
        if (all_stopped && done_files == reported)
            break;
    }
}

void run_scan_jobs(std::size_t count, const std::function<std::size_t(std::size_t)>& job,
                   const std::function<void(std::size_t)>& finished, DescriptorBudget& budget,
                   const std::function<std::size_t(std::size_t)>& descriptors_for)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::size_t> done_files{0};
    std::size_t reported = 0;
    const auto report = [&] {
        const std::size_t done = done_files.load();
        if (done != reported)
            finished(done - reported);
        reported = done;
    };
    storage::run_in_scan_pool([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    std::size_t files = 0;
                    {
                        const DescriptorBudget::Share share(budget, descriptors_for ? descriptors_for(i) : 1);
                        files = job(i);
                    }
                    if (!finished)
                        continue;
                    done_files.fetch_add(files);
                    if (std::this_thread::get_id() == caller)
                        report();
                }
            },
            tbb::simple_partitioner());
    });
    if (finished)
        report();
}

}  // namespace brisklane::duplicates
