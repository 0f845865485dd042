/*
 * Lists the downloaded iCloud Drive files that could be evicted, evicts requested ones through the
 * `brctl` tool and summarises the folder. A scan registers its id, finds the folder under HOME and
 * hands it to EvictableWalk, which goes depth first over a stack of listings it keeps in memory,
 * then sorts and filters what it gathered. Eviction does not rely on an earlier scan: it takes
 * plain path texts and checks them again just before running the tool. Both sides share the path
 * guard and the dataless test passed in by the caller.
 */
#include "storage/icloud.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/json.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "storage/file_category.h"
#include "storage/scan_registry.h"
#include "storage/scanner.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;


// Both layers of the result must hold a value; if either is missing the list is empty, and
// is_protected then answers false for every path.
std::vector<std::string> protected_list()
{
    const auto list = safety::user_protected_paths();
    return list && *list ? **list : std::vector<std::string>{};
}

bool is_protected(const std::string& path, const std::vector<std::string>& list)
{
    // Testing for an empty list first spares normalizing a path per entry when the user protects
    // nothing.
    return !list.empty() && path_starts_with_any(safety::normalize_path(path).string(), list);
}

// A download placeholder names the missing file: ".report.pdf.icloud" for "report.pdf".
bool is_listed_download(std::string_view name, const walker::Status& status, bool dataless)
{
    if (name.starts_with('.') && name.ends_with(".icloud"))
        return false;
    return name != ".DS_Store" && !dataless && status.blocks > 0;
}

// Errors that mean the folder a listing named is no longer there as it was.
bool is_gone(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ESTALE;
}

// An empty status means the entry could not be read when its folder was listed; run skips such an
// entry instead of failing the scan.
struct ListedEntry {
    std::string name;
    std::optional<walker::Status> status;
};

// One folder being walked, with its whole listing and the index of the entry to take next. No
// descriptor is kept here, so a deep tree does not use up open files.
struct Frame {
    std::string path;
    walker::FolderId id;
    std::vector<ListedEntry> entries;
    std::size_t next = 0;
};

std::vector<ListedEntry> read_entries(int fd)
{
    walker::NameList names;
    walker::read_names(fd, names);
    std::vector<ListedEntry> entries;
    entries.reserve(names.size());
    // Statuses are read relative to the open folder, so this must finish before the caller closes
    // `fd`.
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back(ListedEntry{std::string(names.name(i)), walker::status_at(fd, names.c_str(i))});
    return entries;
}

// Serves one run: the stack and the result are members, and run moves the result out at the end.
class EvictableWalk {
public:
    EvictableWalk(const std::atomic<bool>& cancel, const DatalessTest& is_dataless)
        : cancel_(cancel), is_dataless_(is_dataless), protected_(protected_list())
    {
    }

    std::expected<std::vector<EvictableFile>, std::string> run(const fs::path& root)
    {
        platform::UniqueFd fd(::openat(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Saved at once because later calls may overwrite errno; it is used when the open itself
        // failed.
        const int error = errno;
        const auto id = fd ? walker::folder_identity(fd.get()) : std::nullopt;
        if (!id) {
            if (!fd && is_gone(error))
                return std::vector<EvictableFile>{};
            return fail(root.string(), fd ? errno : error);
        }
        stack_.push_back(Frame{root.string(), *id, read_entries(fd.get())});
        fd = platform::UniqueFd();
        while (!stack_.empty()) {
            // This reference, and `entry` below, point into stack_. enter may push a frame and
            // move the storage, so neither may be used after that call.
            Frame& frame = stack_.back();
            if (frame.next == frame.entries.size()) {
                stack_.pop_back();
                continue;
            }
            if (is_cancelled(cancel_))
                return std::unexpected(std::string(kScanCancelled));
            // The index advances before the entry is handled, so the parent resumes at the
            // following entry once a subfolder's frame is popped.
            const ListedEntry& entry = frame.entries[frame.next++];
            std::string path = frame.path;
            append_path_component(path, entry.name);
            // Tested before the split into files and folders, so a protected folder is not entered
            // and everything below it is left out too.
            if (!entry.status || is_protected(path, protected_))
                continue;
            if (entry.status->is_regular()) {
                offer(path, entry.name, *entry.status);
            } else if (entry.status->is_dir() && !is_dataless_(path, *entry.status)) {
                // A folder that vanished or repeats an ancestor counts as success here and the
                // walk goes on; cancelling or another open error ends the scan and drops the files
                // gathered so far.
                if (auto entered = enter(std::move(path), walker::folder_id(*entry.status)); !entered)
                    return std::unexpected(entered.error());
            }
        }
        std::stable_sort(files_.begin(), files_.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
        // The guard runs once over the gathered files, and erasing keeps the order the sort gave.
        std::erase_if(files_, [](const EvictableFile& file) { return is_refused_path(file.path); });
        return std::move(files_);
    }

private:
    static std::unexpected<std::string> fail(const std::string& folder, int error)
    {
        return std::unexpected("Cannot read iCloud folder '" + core::lossy_utf8(folder) + "': " + platform::os_error_text(error));
    }

    void offer(const std::string& path, const std::string& name, const walker::Status& status)
    {
        // Blocks count 512 bytes each, so 8 blocks give a size of 4096; the multiplication
        // saturates instead of wrapping round.
        if (is_listed_download(name, status, is_dataless_(path, status)))
            files_.push_back(EvictableFile{path, name, core::saturating_mul(status.blocks, 512)});
    }

    // Walks the folder next, before the rest of its parent's entries.
    std::expected<void, std::string> enter(std::string path, const walker::FolderId& id)
    {
        // At this point the stack holds exactly the folders from the root down to the parent, so a
        // match means a loop. Finished folders are already popped and are not compared.
        for (const Frame& ancestor : stack_)
            if (ancestor.id == id)
                return {};  // a folder that is its own ancestor (a bind mount) is not walked again
        if (is_cancelled(cancel_))
            return std::unexpected(std::string(kScanCancelled));
        const platform::UniqueFd fd(walker::open_listed_folder(path.c_str(), id));
        if (!fd) {
            const int error = errno;
            if (is_gone(error))
                return {};
            return fail(path, error);
        }
        stack_.push_back(Frame{std::move(path), id, read_entries(fd.get())});
        return {};
    }

    // The flag and the test are held by reference and must outlive the walk.
    const std::atomic<bool>& cancel_;
    const DatalessTest& is_dataless_;
    std::vector<std::string> protected_;
    std::vector<Frame> stack_;
    std::vector<EvictableFile> files_;
};

// Compares whole components, so "/a/bc" is not inside "/a/b", and a folder is not inside itself.
// The length test comes first because std::equal would otherwise read past the end of a shorter
// `inner`.
bool is_strictly_inside(std::string_view path, std::string_view folder)
{
    const auto inner = safety::path_components(path);
    const auto outer = safety::path_components(folder);
    return inner.size() > outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// The inside test compares text, so "/a/b/../x" would pass as lying in "/a/b"; refusing ".."
// closes that gap.
bool has_parent_step(std::string_view path)
{
    const auto names = safety::path_components(path);
    return std::find(names.begin(), names.end(), "..") != names.end();
}

// The canonical path the tool may be given, or nothing when one of the checks refuses `path`.
std::optional<std::string> checked_eviction_target(const std::string& path, const fs::path& icloud,
                                                   const DatalessTest& is_dataless)
{
    // A NUL byte would make the text the checks read name another file than the one opened.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || has_parent_step(path)
        || !is_strictly_inside(path, icloud.native()) || is_refused_path(path))
        return std::nullopt;
    // This status covers the last component alone; links in the folders above it are dealt with by
    // the canonical paths below.
    const auto status = walker::status_at(AT_FDCWD, path.c_str());
    if (!status || S_ISLNK(status->mode) || !status->is_regular() || is_dataless(path, *status))
        return std::nullopt;
    std::error_code ec;
    // Both sides are made canonical before they are compared: a linked iCloud folder still matches
    // its own files, while a file reached through a folder link that leads elsewhere is refused.
    const fs::path real_icloud = fs::canonical(icloud, ec);
    if (ec)
        return std::nullopt;
    const fs::path real = fs::canonical(path, ec);
    if (ec || !is_strictly_inside(real.native(), real_icloud.native()) || is_refused_path(real))
        return std::nullopt;
    return real.string();
}

// A wait status of 0 means the tool exited normally with code 0; a non-zero exit or a signal gives
// another value. The path is an argument of its own and starts with "/", so it cannot be read as
// an option.
bool brctl_evict(const std::string& path)
{
    const auto run = core::run_command(core::Command{.program = "brctl", .args = {"evict", path}}, kEvictLimitSecs);
    return run && run->wait_status == 0;
}

}  // namespace

fs::path icloud_drive_folder(const fs::path& home)
{
    return home / "Library/Mobile Documents/com~apple~CloudDocs";
}

std::expected<std::optional<IcloudSummary>, std::string> icloud_summary(const std::optional<std::string>& scan_id,
                                                                        const CloudWalkOptions& options)
{
    // Registered before any other work and held to the end of the function, so the flag given to
    // the walk stays valid throughout.
    const ScanGuard guard = register_scan(scan_id);
    const auto home = core::home_env();
    if (!home)
        return std::optional<IcloudSummary>();
    const fs::path folder = icloud_drive_folder(*home);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::optional<IcloudSummary>();
    auto summary = walk_cloud_folder(folder, true, *guard.flag(), options);
    if (!summary)
        return std::unexpected(summary.error());
    return std::optional(std::move(*summary));
}

void to_json(core::Json& out, const EvictableFile& file)
{
    out = core::Json::object();
    // Keys come out in the order they are set here, since the JSON type is the ordered one.
    out["path"] = core::wire_path(file.path);
    out["name"] = core::wire_path(file.name);
    out["size"] = file.size;
}

void to_json(core::Json& out, const EvictResult& result)
{
    out = core::Json::object();
    out["succeeded"] = result.succeeded;
    out["failed"] = result.failed;
    out["estimated_bytes"] = result.estimated_bytes;
}

std::expected<std::vector<EvictableFile>, std::string> scan_icloud_evictable(const std::optional<std::string>& scan_id,
                                                                            const DatalessTest& is_dataless)
{
    const ScanGuard guard = register_scan(scan_id);
    // Tested before HOME is read, so a scan that is already cancelled reports that rather than a
    // missing HOME.
    if (guard.cancelled())
        return std::unexpected(std::string(kScanCancelled));
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string(core::kHomeNotSetError));
    const fs::path folder = icloud_drive_folder(*home);
    struct stat st {};
    // A plain file in the folder's place passes this test, but run's O_DIRECTORY open then fails
    // with ENOTDIR, which is_gone accepts, so the list is empty as well.
    if (::stat(folder.c_str(), &st) != 0)
        return std::vector<EvictableFile>{};
    return EvictableWalk(*guard.flag(), is_dataless).run(folder);
}

bool is_refused_path(const fs::path& path)
{
    // The guard returns a value when it objects, so having one means refused.
    return safety::check_safe_path(path).has_value();
}

EvictResult evict_icloud_paths(const std::vector<std::string>& paths, const DatalessTest& is_dataless)
{
    EvictResult result;
    std::set<std::string> handled;
    const auto home = core::home_env();
    for (const std::string& path : paths) {
        // A repeated text is skipped without being counted: for A, A, B the two counters add up to
        // 2, not 3.
        if (!handled.insert(path).second)
            continue;
        // Read before the tool runs, because eviction releases the blocks being counted. The
        // amount is added further down, once the tool has succeeded.
        const auto status = walker::status_at(AT_FDCWD, path.c_str());
        const std::uint64_t tentative
            = status && !is_dataless(path, *status) ? core::saturating_mul(status->blocks, 512) : 0;
        // Without HOME there is no folder to check against, so every distinct path counts as
        // failed.
        const auto target = home ? checked_eviction_target(path, icloud_drive_folder(*home), is_dataless) : std::nullopt;
        if (!target || !brctl_evict(*target)) {
            ++result.failed;
            continue;
        }
        ++result.succeeded;
        result.estimated_bytes = core::saturating_add(result.estimated_bytes, tentative);
    }
    return result;
}

}  // namespace brisklane::storage
