#include "storage/file_search.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>

#include "core/app_paths.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "core/text.h"
#include "platform/unique_fd.h"
#include "storage/scan_registry.h"
#include "storage/scanner.h"
#include "storage/walker.h"

namespace brisklane::storage {
namespace {

constexpr std::size_t kCancelCheckEvery = 64;
constexpr std::array<std::string_view, 4> kBulkyFolders = {"Caches", "DerivedData", "node_modules", "CloudStorage"};

bool enters(std::string_view name)
{
    if (name.size() > 1 && name.front() == '.')
        return false;
    return std::find(kBulkyFolders.begin(), kBulkyFolders.end(), name) == kBulkyFolders.end();
}

bool entry_is_folder(int dir_fd, const walker::NameList& names, std::size_t i)
{
    if (names.types[i] != DT_UNKNOWN)
        return names.types[i] == DT_DIR;
    const auto s = walker::status_at(dir_fd, names.c_str(i));
    return s && s->is_dir();
}

FileItem match_row(int dir_fd, std::string path, std::string_view name, bool is_dir)
{
    const auto s = walker::status_at(dir_fd, std::string(name).c_str());
    FileItem item;
    item.category = is_dir ? FileCategory::Directory : classify_file(path);
    item.path = std::move(path);
    item.name = std::string(name);
    item.is_dir = is_dir;
    if (s) {
        item.size = s->size;
        if (s->modified_seconds >= 0)
            item.modified = static_cast<std::uint64_t>(s->modified_seconds);
    }
    return item;
}

// Opens the folders of the walk one component at a time, each relative to the folder before it
// and never through a symbolic link, so a folder swapped for a link after it was listed is not
// followed out of the home folder. The chain of the last folder opened is kept: the walk is
// breadth first, so the next folder mostly shares all but its last component.
class FolderOpener {
public:
    explicit FolderOpener(std::string home) : home_(std::move(home)) {}

    // The open folder at `path` (the home folder or below it), or -1. Valid until the next call.
    int open(std::string_view path)
    {
        if (!home_fd_) {
            // The home folder itself is the root the user named; a link there is followed.
            home_fd_ = platform::UniqueFd(::open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!home_fd_)
                return -1;
        }
        const std::vector<std::string_view> names = safety::path_components(path.substr(std::min(home_.size(), path.size())));
        std::size_t kept = 0;
        while (kept < chain_.size() && kept < names.size() && chain_[kept].first == names[kept])
            ++kept;
        chain_.resize(kept);
        for (std::size_t i = kept; i < names.size(); ++i) {
            const int parent = chain_.empty() ? home_fd_.get() : chain_.back().second.get();
            const std::string name(names[i]);
            platform::UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd)
                return -1;
            chain_.emplace_back(name, std::move(fd));
        }
        return chain_.empty() ? home_fd_.get() : chain_.back().second.get();
    }

private:
    std::string home_;
    platform::UniqueFd home_fd_;
    std::vector<std::pair<std::string, platform::UniqueFd>> chain_;
};

}  // namespace

std::vector<FileItem> search_home_files(const std::filesystem::path& home, std::string_view query,
    const std::atomic<bool>& cancel, const OfferCheck& may_offer)
{
    const std::string needle = core::ascii_lower(core::trim_white_space(query));
    std::vector<FileItem> rows;
    if (needle.empty())
        return rows;
    const auto list = safety::user_protected_paths();
    const std::vector<std::string> protected_list = list && *list ? **list : std::vector<std::string>{};

    std::deque<std::string> queue{home.string()};
    FolderOpener opener(home.string());
    std::size_t folders_taken = 0;
    while (!queue.empty() && rows.size() < kSearchRowLimit) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        if (++folders_taken % kCancelCheckEvery == 0 && is_cancelled(cancel))
            break;
        const int fd = opener.open(folder);
        if (fd < 0)
            continue;
        walker::NameList names;
        walker::read_names(fd, names);
        for (std::size_t i = 0; i < names.size() && rows.size() < kSearchRowLimit; ++i) {
            const std::string_view name = names.name(i);
            std::string path = folder;
            append_path_component(path, name);
            if (!protected_list.empty() && path_starts_with_any(safety::normalize_path(path).string(), protected_list))
                continue;
            const bool is_dir = entry_is_folder(fd, names, i);
            if (core::ascii_lower(name).find(needle) != std::string::npos)
                rows.push_back(match_row(fd, path, name, is_dir));
            if (is_dir && enters(name))
                queue.push_back(std::move(path));
        }
    }
    std::erase_if(rows, [&](const FileItem& row) { return !may_offer(row.path); });
    return rows;
}

std::expected<std::vector<FileItem>, std::string> search_files(std::string_view query, const std::optional<std::string>& scan_id)
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string("Could not determine home directory"));
    std::vector<FileItem> rows;
    try {
        const ScanGuard guard = register_scan(scan_id);
        rows = search_home_files(*home, query, *guard.flag());
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Task join error: ") + e.what());
    }
    return rows;
}

}  // namespace brisklane::storage
