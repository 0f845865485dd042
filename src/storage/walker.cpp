/*
 * Makes the system calls behind a folder walk: listing names, reading statuses, and telling
 * whether a folder is still the one seen before. read_names fills a NameList from a descriptor,
 * and read_statuses then looks each kept name up relative to that same descriptor through
 * status_at. The device and inode in a Status form the FolderId that open_listed_folder compares
 * and FoldersInProgress counts. The only state shared between workers is those counts, each
 * guarded by its shard's mutex.
 */
#include "storage/walker.h"

#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace brisklane::storage::walker {
namespace {

// The kernel's record of one directory entry as getdents64 returns it.
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    // Declared with one byte, but the name runs on to its NUL inside the d_reclen bytes of the
    // record, so sizeof gives no record's length.
    char d_name[1];
};

constexpr std::size_t kListingBuffer = 64 * 1024;  // one call lists a few thousand names

}  // namespace

std::string_view NameList::name(std::size_t i) const noexcept
{
    const char* start = c_str(i);
    // A name ends one byte before the next one's offset, or before the last byte for the last
    // name, which drops the NUL. With "a" and "bc" the offsets are 0 and 2 and there are 5 bytes:
    // the first ends at 1, the second at 4.
    const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] - 1 : bytes.size() - 1;
    return std::string_view(start, bytes.data() + end - start);
}

std::optional<Status> status_at(int dir_fd, const char* name) noexcept
{
    struct statx sx {};
    constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME;
    // An empty name reads the open file `dir_fd` itself. An empty path names nothing: read
    // against the current folder it would scan the working folder as if the caller had named it.
    const bool own_file = name[0] == '\0' && dir_fd != AT_FDCWD;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (own_file ? AT_EMPTY_PATH : 0);
    if (::statx(dir_fd, name, flags, wanted, &sx) != 0)
        return std::nullopt;
    Status s;
    s.size = sx.stx_size;
    s.blocks = (sx.stx_mask & STATX_BLOCKS) ? sx.stx_blocks : 0;
    s.inode = sx.stx_ino;
    s.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);  // as stat's st_dev, so the two compare
    s.modified_seconds = sx.stx_mtime.tv_sec;
    s.links = sx.stx_nlink;
    s.mode = sx.stx_mode;
    return s;
}

std::optional<FolderId> folder_identity(int fd) noexcept
{
    const auto status = status_at(fd, "");
    return status ? std::optional(folder_id(*status)) : std::nullopt;
}

// Split over shards so parallel workers rarely meet on one lock.
struct FoldersInProgress::Shards {
    struct IdHash {
        std::size_t operator()(const FolderId& id) const noexcept { return id.inode * 0x9E3779B97F4A7C15ull ^ id.device; }
    };
    struct alignas(64) Shard {
        std::mutex mutex;
        std::unordered_map<FolderId, std::uint32_t, IdHash> counts;
    };
    static constexpr std::size_t kCount = 64;
    std::array<Shard, kCount> shards;

    // The shift leaves the top six bits, 0 to 63, which matches kCount; more shards would need a
    // smaller shift to be reached.
    Shard& of(const FolderId& id) noexcept { return shards[(IdHash{}(id) >> 58) % kCount]; }
};

FoldersInProgress::FoldersInProgress() : shards_(std::make_unique<Shards>()) {}
FoldersInProgress::~FoldersInProgress() = default;

bool FoldersInProgress::enter(const FolderId& id)
{
    Shards::Shard& shard = shards_->of(id);
    const std::lock_guard lock(shard.mutex);
    // A new id starts at 0 and becomes 1, giving true. A second entry gives false but is still
    // counted, so a caller that then refuses the folder must call leave as well.
    return ++shard.counts[id] == 1;
}

void FoldersInProgress::leave(const FolderId& id)
{
    Shards::Shard& shard = shards_->of(id);
    const std::lock_guard lock(shard.mutex);
    const auto found = shard.counts.find(id);
    if (found != shard.counts.end() && --found->second == 0)
        shard.counts.erase(found);
}

int open_listed_folder(const char* path, const FolderId& expected) noexcept
{
    const int fd = ::openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Checked on the open descriptor, so a later rename cannot change the answer. An unreadable
    // identity is an empty optional, which equals no id and is refused too.
    if (folder_identity(fd) != expected) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = ESTALE;
        return -1;
    }
    return fd;
}

bool read_names(int dir_fd, NameList& names)
{
    // One buffer per thread, reused for every folder: allocating it per folder costs more than
    // the listing of a small folder.
    thread_local const auto buffer = std::make_unique_for_overwrite<std::byte[]>(kListingBuffer);
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir_fd, buffer.get(), kListingBuffer);
        if (got <= 0)
            return got == 0;
        for (long at = 0; at < got;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.get() + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const std::size_t length = std::strlen(name);
            names.offsets.push_back(static_cast<std::uint32_t>(names.bytes.size()));
            names.types.push_back(d->d_type);
            // The extra byte copies the NUL that c_str and name rely on.
            names.bytes.insert(names.bytes.end(), name, name + length + 1);
        }
    }
}

void read_statuses(int dir_fd, Listing& listing)
{
    const auto read_one = [&](Entry& e) {
        if (auto s = status_at(dir_fd, listing.names.c_str(e.index))) {
            e.status = *s;
            e.has_status = true;
        }
    };
    if (listing.entries.size() <= kParallelStatThreshold) {
        std::for_each(listing.entries.begin(), listing.entries.end(), read_one);
        return;
    }
    // Each index is visited once and writes only its own entry, so the chunks need no lock.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, listing.entries.size(), 256),
        [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i)
                read_one(listing.entries[i]);
        });
}

int default_descriptor_budget()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 256;
    // A limit of 1024 gives 256, 40 gives 16 and 1048576 gives 1024. Clamping comes before the
    // cast, so a huge limit cannot overflow int.
    return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / 4, 16, 1024));
}

}  // namespace brisklane::storage::walker
