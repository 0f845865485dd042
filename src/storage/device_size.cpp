/*
 * Adds up the disk blocks a tree occupies on one device. The parallel walk keeps one SizeJob per
 * folder: list adds the folder's own blocks and its files, and finish passes the folder's total up
 * to its parent. Once run returns, the root's total holds the whole sum.
 */
#include "storage/device_size.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "core/byte_sum.h"
#include "storage/walker.h"

namespace brisklane::storage {
namespace {

struct SizeJob : walker::DirJob {
    std::uint64_t own_bytes = 0;             // the folder's own blocks, counted once it can be listed
    std::atomic<std::uint64_t> total{0};     // own blocks and everything below, as children finish
    std::vector<std::unique_ptr<SizeJob>> child_jobs;
};

// Blocks are counted in units of 512 bytes, so 8 blocks give 4096 bytes.
std::uint64_t allocated(const walker::Status& s)
{
    return core::saturating_mul(s.blocks, 512);
}

class SizeWalk {
public:
    using Job = SizeJob;

    explicit SizeWalk(std::uint64_t device) : device_(device) {}

    bool open_folder(Job&) const { return true; }
    void unreadable(Job&, int) const {}  // counts 0, its own blocks included
    bool keep_name(Job&, std::string_view) const { return true; }

    void list(Job& job, const walker::Listing& listing, std::vector<walker::ChildDir<Job>>& children) const
    {
        // The folder's own blocks enter the sum only here, so a folder that is never listed adds
        // nothing.
        std::uint64_t sum = job.own_bytes;
        for (const walker::Entry& e : listing.entries) {
            // Tested before the folder check, so a folder on which another file system is mounted
            // gets no job.
            if (!e.has_status || e.status.device != device_ || S_ISLNK(e.status.mode))
                continue;
            if (!e.status.is_dir()) {
                sum = core::saturating_add(sum, allocated(e.status));
                continue;
            }
            auto child = std::make_unique<Job>();
            child->own_bytes = allocated(e.status);
            // The walk gets a plain pointer while child_jobs owns the job; moving the unique_ptr
            // afterwards does not change the address.
            children.push_back({child.get(), listing.name(e), e.status.links});
            job.child_jobs.push_back(std::move(child));
        }
        core::saturating_add_to(job.total, sum);
    }

    // The total is passed up once, so everything below must have been added by now. Siblings can
    // do this at the same time, hence the atomic total.
    void finish(Job& job) const
    {
        job.child_jobs.clear();
        if (job.parent != nullptr)
            core::saturating_add_to(static_cast<Job*>(job.parent)->total, job.total.load());
    }

private:
    std::uint64_t device_;
};

}  // namespace

std::expected<std::uint64_t, int> device_of(const std::filesystem::path& path)
{
    struct statx sx {};
    // Without AT_SYMLINK_NOFOLLOW links are followed; AT_STATX_DONT_SYNC lets the kernel answer
    // from cached attributes.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &sx) != 0)
        return std::unexpected(errno);
    return makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

std::uint64_t allocated_size_on_device(const std::filesystem::path& path, std::uint64_t device)
{
    const auto status = walker::status_at(AT_FDCWD, path.c_str());
    if (!status || status->device != device || S_ISLNK(status->mode))
        return 0;
    if (!status->is_dir())
        return allocated(*status);
    SizeWalk visitor(device);
    SizeJob root;
    root.relative = path.string();
    root.own_bytes = allocated(*status);
    walker::ParallelWalk<SizeWalk> walk(visitor, walker::default_descriptor_budget());
    walk.run(root);
    return root.total.load();
}

}  // namespace brisklane::storage
