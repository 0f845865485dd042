/*
 * Adds up how many bytes of a folder tree are stored locally and how many are only listed, and
 * keeps the largest files of each view. walk_cloud_folder builds one CloudWalk, calls run and then
 * finish. run lists the root itself and takes the other folders from a stack through
 * open_and_list; both end in list_folder, which counts files at once and pushes subfolders.
 * Trouble with a folder or entry sets `truncated` and the walk goes on, so cancelling is the one
 * outcome reported as an error.
 */
#include "storage/cloud_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <queue>

#include "core/byte_sum.h"
#include "core/json.h"
#include "core/wire_path.h"
#include "platform/unique_fd.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "storage/file_category.h"
#include "storage/scan_registry.h"
#include "storage/scanner.h"

namespace brisklane::storage {
namespace {

// Paths compared component by component: the separator sorts before every other byte.
int component_byte(char c) noexcept
{
    // Moving the other bytes up by one frees 0 for the separator, so a/b sorts before a-b although
    // '-' is the lower byte in ASCII.
    return c == '/' ? 0 : static_cast<unsigned char>(c) + 1;
}

bool path_less(std::string_view a, std::string_view b) noexcept
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return component_byte(x) < component_byte(y); });
}

std::string last_component(std::string_view path)
{
    // /a/b// is cut to /a/b and gives b. The size test keeps a lone / from being cut away; it
    // gives an empty name, since nothing follows its slash.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == "/" || name == "." || name == ".." ? std::string() : std::string(name);
}

// The `capacity` largest items offered, by `smaller`. A heap whose top is the smallest kept item,
// so each offer costs a logarithm of the capacity and memory never grows past it.
template <class Item, class Smaller>
class LargestItems {
public:
    LargestItems(std::size_t capacity, Smaller smaller) : capacity_(capacity), heap_(Greater{smaller}) {}

    void offer(Item item)
    {
        // Pushed before trimming, so a newcomer smaller than all kept items is the one that goes:
        // with a capacity of 2, offering 5, 3 and 9 keeps 5 and 9. For that moment the heap holds
        // one item more than the capacity.
        heap_.push(std::move(item));
        if (heap_.size() > capacity_)
            heap_.pop();
    }

    // Largest first.
    std::vector<Item> take(auto&& order)
    {
        std::vector<Item> out;
        out.reserve(heap_.size());
        while (!heap_.empty()) {
            out.push_back(heap_.top());
            heap_.pop();
        }
        std::sort(out.begin(), out.end(), order);
        return out;
    }

private:
    struct Greater {
        Smaller smaller;
        // std::priority_queue keeps the greatest item on top; swapping the arguments puts the
        // smallest there.
        bool operator()(const Item& a, const Item& b) const { return smaller(b, a); }
    };
    std::size_t capacity_;
    std::priority_queue<Item, std::vector<Item>, Greater> heap_;
};

bool local_smaller(const LargestLocalItem& a, const LargestLocalItem& b)
{
    // Of equal sizes the earlier path counts as smaller and is dropped first. finish lists ties
    // with the earlier path first, which is why take sorts again with an order of its own.
    return a.local_size != b.local_size ? a.local_size < b.local_size : path_less(a.path, b.path);
}

bool cloud_smaller(const LargestCloudItem& a, const LargestCloudItem& b)
{
    if (a.size != b.size)
        return a.size < b.size;
    if (a.path != b.path)
        return path_less(a.path, b.path);
    if (a.local_size != b.local_size)
        return a.local_size < b.local_size;
    return !a.on_this_mac && b.on_this_mac;
}

// A folder waiting to be listed: its path, its identity as its parent's listing saw it, and the
// ancestor chain its own identity must not appear in.
struct PendingFolder {
    std::string path;
    walker::FolderId id;
    std::size_t parent = kNoParent;
    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
};

// One entry for each folder listed, kept for the whole walk. Folders on the stack refer to their
// parent's entry by index, which stays valid when the vector grows.
struct Ancestor {
    walker::FolderId id;
    std::size_t parent;
};

bool is_own_ancestor(const std::vector<Ancestor>& ancestors, std::size_t at, const walker::FolderId& id)
{
    for (; at != PendingFolder::kNoParent; at = ancestors[at].parent)
        if (ancestors[at].id == id)
            return true;
    return false;
}

class CloudWalk {
public:
    CloudWalk(const std::filesystem::path& root, bool file_provider, const CloudWalkOptions& options)
        : options_(options), local_(kLargestLocalCount, local_smaller), cloud_(kLargestCloudCount, cloud_smaller)
    {
        summary_.path = root.native();
        summary_.name = last_component(root.native());
        summary_.file_provider = file_provider;
        const auto list = safety::user_protected_paths();
        if (list && *list)
            protected_ = **list;
    }

    // False when the walk was cancelled. The root is the one folder opened through a link: the
    // caller chose it, and a cloud folder may well be a link to where the service keeps it.
    bool run(const std::string& root, const std::atomic<bool>& cancel)
    {
        if (is_cancelled(cancel))
            return false;
        std::vector<PendingFolder> stack;
        platform::UniqueFd root_fd(::openat(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto root_id = root_fd ? walker::folder_identity(root_fd.get()) : std::nullopt;
        // A root that cannot be opened is no error: the summary comes back with zero counts and
        // `truncated` set.
        if (!root_id) {
            summary_.truncated = true;
            return true;
        }
        bool go_on = list_folder(PendingFolder{root, *root_id}, root_fd.get(), stack);
        // Closes the root before going deeper. open_and_list likewise closes its folder before the
        // next one is opened, so a deep tree does not use up descriptors.
        root_fd = platform::UniqueFd();
        while (go_on && !stack.empty()) {
            if (is_cancelled(cancel))
                return false;
            const PendingFolder folder = std::move(stack.back());
            stack.pop_back();
            go_on = open_and_list(folder, stack);  // the entry limit ends the whole walk
        }
        // Also reached at the entry limit: false is kept for cancelling, so a walk cut short there
        // still gives its summary.
        return true;
    }

    // To be called once, after run: it empties both heaps and moves the summary out.
    IcloudSummary finish()
    {
        summary_.largest_local = local_.take([](const auto& a, const auto& b) {
            return a.local_size != b.local_size ? a.local_size > b.local_size : path_less(a.path, b.path);
        });
        summary_.largest_cloud = cloud_.take([](const auto& a, const auto& b) {
            return a.size != b.size ? a.size > b.size : path_less(a.path, b.path);
        });
        return std::move(summary_);
    }

private:
    bool open_and_list(const PendingFolder& folder, std::vector<PendingFolder>& stack)
    {
        // Compared with the ancestors alone, not with every folder seen: a folder met again in a
        // separate branch is listed again, while one inside itself would repeat until the entry
        // limit.
        if (is_own_ancestor(ancestors_, folder.parent, folder.id)) {
            summary_.truncated = true;
            return true;
        }
        const platform::UniqueFd fd(walker::open_listed_folder(folder.path.c_str(), folder.id));
        if (!fd) {
            summary_.truncated = true;
            return true;
        }
        return list_folder(folder, fd.get(), stack);
    }

    // Counts the entries of the open folder and queues its subfolders; false at the entry limit.
    bool list_folder(const PendingFolder& folder, int fd, std::vector<PendingFolder>& stack)
    {
        // Taken before the push, so it is this folder's own index; the subfolders queued below
        // carry it as their parent.
        const std::size_t self = ancestors_.size();
        ancestors_.push_back(Ancestor{folder.id, folder.parent});
        walker::NameList names;
        walker::read_names(fd, names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Every name counts here, whatever its type and even if protected. With a limit of 3,
            // three entries pass without setting `truncated` and a fourth ends the walk.
            if (++entries_ > options_.entry_limit) {
                summary_.truncated = true;
                return false;
            }
            std::string path = folder.path;
            append_path_component(path, names.name(i));
            // Tested before the status is read, so a protected entry that could not be examined
            // does not set `truncated`.
            if (!protected_.empty() && path_starts_with_any(safety::normalize_path(path).string(), protected_))
                continue;
            const auto status = walker::status_at(fd, names.c_str(i));
            if (!status) {
                summary_.truncated = true;
                continue;
            }
            if (status->is_regular())
                count_file(std::move(path), *status);
            else if (status->is_dir() && options_.is_dataless(path, *status))
                ++summary_.online_only_dirs;
            else if (status->is_dir())
                stack.push_back(PendingFolder{std::move(path), walker::folder_id(*status), self});
        }
        return true;
    }

    void count_file(std::string path, const walker::Status& status)
    {
        const bool dataless = options_.is_dataless(path, status);
        // Blocks are taken as units of 512 bytes: a downloaded 10-byte file holding 8 blocks adds
        // 10 to logical_bytes and 4096 to local_bytes.
        const std::uint64_t allocated = core::saturating_mul(status.blocks, 512);
        summary_.logical_bytes = core::saturating_add(summary_.logical_bytes, status.size);
        // Offered before the online-only return below, since this list ranks downloaded and
        // online-only files together by length. Empty files are still counted but not offered.
        if (status.size > 0)
            cloud_.offer(LargestCloudItem{path, last_component(path), status.size, dataless ? 0 : allocated, !dataless});
        if (dataless) {
            ++summary_.online_only_files;
            return;
        }
        ++summary_.local_files;
        summary_.local_bytes = core::saturating_add(summary_.local_bytes, allocated);
        // A downloaded file without blocks, such as an empty one, counts in local_files but has no
        // place in a list of used space.
        if (status.blocks > 0)
            local_.offer(LargestLocalItem{path, last_component(path), allocated});
    }

    // A reference, so the options must outlive the walk.
    const CloudWalkOptions& options_;
    IcloudSummary summary_;
    std::vector<std::string> protected_;
    std::vector<Ancestor> ancestors_;
    std::uint64_t entries_ = 0;
    LargestItems<LargestLocalItem, decltype(&local_smaller)> local_;
    LargestItems<LargestCloudItem, decltype(&cloud_smaller)> cloud_;
};

}  // namespace

void to_json(core::Json& out, const LargestLocalItem& item)
{
    out = core::Json::object();
    // File names are bytes and need not be valid UTF-8, which JSON text requires, hence wire_path.
    out["path"] = core::wire_path(item.path);
    out["name"] = core::wire_path(item.name);
    out["local_size"] = item.local_size;
}

void to_json(core::Json& out, const LargestCloudItem& item)
{
    out = core::Json::object();
    out["path"] = core::wire_path(item.path);
    out["name"] = core::wire_path(item.name);
    out["size"] = item.size;
    out["local_size"] = item.local_size;
    out["on_this_mac"] = item.on_this_mac;
}

void to_json(core::Json& out, const IcloudSummary& summary)
{
    out = core::Json::object();
    out["path"] = core::wire_path(summary.path);
    out["name"] = core::wire_path(summary.name);
    out["file_provider"] = summary.file_provider;
    out["local_bytes"] = summary.local_bytes;
    out["logical_bytes"] = summary.logical_bytes;
    out["local_files"] = summary.local_files;
    out["online_only_files"] = summary.online_only_files;
    out["online_only_dirs"] = summary.online_only_dirs;
    // Both lists are converted item by item with the to_json overloads above.
    out["largest_local"] = summary.largest_local;
    out["largest_cloud"] = summary.largest_cloud;
    out["truncated"] = summary.truncated;
}

std::expected<IcloudSummary, std::string> walk_cloud_folder(const std::filesystem::path& root, bool file_provider,
                                                            const std::atomic<bool>& cancel, const CloudWalkOptions& options)
{
    CloudWalk walk(root, file_provider, options);
    // run returns false only when cancelled; the partial sums are then dropped together with
    // `walk`.
    if (!walk.run(root.string(), cancel))
        return std::unexpected(std::string(kScanCancelled));
    return walk.finish();
}

}  // namespace brisklane::storage
