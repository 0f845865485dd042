#include "storage/ignored_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>
#include <set>
#include <system_error>

#include "core/app_paths.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "platform/git_index.h"
#include "safety/path_guard.h"
#include "storage/gitignore.h"
#include "storage/large_file.h"
#include "storage/scan_registry.h"

namespace brisklane::storage {
namespace fs = std::filesystem;
namespace {

// The repository search reaches ".git" folders this many levels below a root and lists folders
// one level less deep; ignored folders lie up to this many levels below their repository root.
constexpr int kRepositorySearchDepth = 7;
constexpr int kIgnoredSearchDepth = 7;

bool is_skip_name(std::string_view name)
{
    return std::find(kScanSkipDirNames.begin(), kScanSkipDirNames.end(), name) != kScanSkipDirNames.end();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct Measure {
    std::uint64_t size = 0;
    std::uint64_t files = 0;
    std::optional<std::int64_t> newest;  // modification time, seconds since 1970
    // The folder holds another repository (an entry ".git", or a bare repository's own folder,
    // somewhere at or below it), or the measuring stopped before it saw everything: either way
    // it cannot be offered whole.
    bool not_whole = false;
};

// Sums the regular files below `root` with a stack of folders on the heap; a raised flag stops
// the measuring with `not_whole` set, as does the first repository met.
Measure measure_folder(const fs::path& root, const std::atomic<bool>& cancel)
{
    Measure m;
    std::vector<fs::path> stack{root};
    while (!stack.empty()) {
        const fs::path folder = std::move(stack.back());
        stack.pop_back();
        if (is_cancelled(cancel)) {
            m.not_whole = true;
            break;
        }
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& entry = it->path();
            if (entry.filename() == ".git" || (entry.filename() == "HEAD" && is_repository_folder(folder))) {
                m.not_whole = true;
                return m;
            }
            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                stack.push_back(entry);
            } else if (S_ISREG(st.st_mode)) {
                ++m.files;
                const auto blocks = static_cast<std::uint64_t>(st.st_blocks);
                m.size = saturating_add(m.size, blocks > std::numeric_limits<std::uint64_t>::max() / 512 ? std::numeric_limits<std::uint64_t>::max() : blocks * 512);
                if (st.st_mtime >= 0)
                    m.newest = std::max(m.newest.value_or(0), static_cast<std::int64_t>(st.st_mtime));
            }
        }
    }
    return m;
}

class IgnoredSearch {
public:
    IgnoredSearch(std::uint64_t min_size, const std::atomic<bool>& cancel) : min_size_(min_size), cancel_(cancel) {}

    void find_repositories(const fs::path& folder, int depth, std::vector<fs::path>& out) const
    {
        if (is_cancelled(cancel_))
            return;
        if (holds_git_entry(folder)) {
            out.push_back(folder);
            return;
        }
        if (depth > kRepositorySearchDepth)
            return;
        for (const fs::path& sub : list_subfolders(folder)) {
            const std::string name = sub.filename().native();
            if (core::is_valid_utf8(name) && !name.empty() && (name.starts_with('.') || name == "Library" || is_skip_name(name)))
                continue;
            find_repositories(sub, depth + 1, out);
        }
    }

    // `files` holds the rules of the folders from `repo` down to above `folder` (the rules
    // load_repo_gitignores would find there); the folder's own file is added while its entries
    // are searched, so each ".gitignore" is read once per search, not once per folder below it.
    void find_in_repo(const fs::path& repo, const fs::path& folder, int depth, std::vector<IgnoreFileRules>& files,
                      std::vector<IgnoredFolder>& out)
    {
        if (depth == kIgnoredSearchDepth || is_cancelled(cancel_))
            return;
        auto own = load_ignore_file(folder);
        if (own)
            files.push_back(std::move(*own));
        search_entries(repo, folder, depth, files, out);
        if (own)
            files.pop_back();
    }

private:
    void search_entries(const fs::path& repo, const fs::path& folder, int depth, std::vector<IgnoreFileRules>& files,
                        std::vector<IgnoredFolder>& out)
    {
        const std::int64_t now = std::time(nullptr);
        for (const fs::path& sub : list_subfolders(folder)) {
            const std::string name = sub.filename().native();
            if (core::is_valid_utf8(name) && is_skip_name(name))  // ".git" is the list's first name
                continue;
            // A bare repository has no work tree to clean and is maybe the only copy of its
            // history: it is neither offered nor searched.
            if (is_repository_folder(sub))
                continue;
            if (holds_git_entry(sub)) {
                std::vector<IgnoreFileRules> nested;
                find_in_repo(sub, sub, 0, nested, out);
                continue;
            }
            if (!is_path_ignored(files, sub, true)) {
                find_in_repo(repo, sub, depth + 1, files, out);
                continue;
            }
            if (safety::check_safe_path(sub))
                continue;
            // The rules alone do not make a folder git's to clean: one that holds tracked files
            // (git add -f, or a negated rule) or another repository is not ignored as a whole,
            // so its own ignored folders are looked for instead, as `git clean -X` would.
            if (tracked_.below(repo, sub) != platform::TrackedState::Untracked) {
                find_in_repo(repo, sub, depth + 1, files, out);
                continue;
            }
            const Measure m = measure_folder(sub, cancel_);
            if (m.not_whole) {
                find_in_repo(repo, sub, depth + 1, files, out);
                continue;
            }
            if (m.size < min_size_)
                continue;
            out.push_back(IgnoredFolder{.path = sub.native(),
                                        .name = sub.filename().native(),
                                        .repo = repo.native(),
                                        .repo_name = repo.filename().native(),
                                        .size = m.size,
                                        .file_count = m.files,
                                        .age_days = age_in_days(m.newest, now)});
        }
    }

    std::uint64_t min_size_;
    const std::atomic<bool>& cancel_;
    platform::TrackedFiles tracked_;
};

// A folder as it lies on disk, whatever path reached it; nothing when its status cannot be read.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// Keeps the first of the paths that name one folder: a root that is a link (~/dev -> ~/Developer)
// or lies inside another root's repository reaches the same folders by a second path.
template <class T, class PathOf>
void drop_repeated_folders(std::vector<T>& items, PathOf path_of)
{
    std::set<std::pair<dev_t, ino_t>> seen;
    std::set<std::string> seen_paths;  // for what vanished since it was found
    std::erase_if(items, [&](const T& item) {
        const fs::path path(path_of(item));
        if (const auto id = identity(path))
            return !seen.insert(*id).second;
        return !seen_paths.insert(path.native()).second;
    });
}

}  // namespace

void to_json(core::Json& out, const IgnoredFolder& f)
{
    out = {{"path", core::wire_path(f.path)},
           {"name", core::wire_path(f.name)},
           {"repo", core::wire_path(f.repo)},
           {"repo_name", core::wire_path(f.repo_name)},
           {"size", f.size},
           {"file_count", f.file_count},
           {"age_days", f.age_days}};
}

std::vector<fs::path> default_scan_roots(const fs::path& home)
{
    std::error_code ec;
    fs::directory_iterator it(home, ec);
    if (ec)
        return {home};
    std::vector<fs::path> roots;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != "Library")
            roots.push_back(it->path());
    return roots;
}

std::vector<fs::path> list_subfolders(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() == fs::file_type::directory && !type_ec)
            out.push_back(it->path());
    }
    return out;
}

std::vector<IgnoredFolder> find_ignored_folders(const std::vector<fs::path>& roots, std::uint64_t min_size_bytes,
                                                const std::atomic<bool>& cancel)
{
    IgnoredSearch search(min_size_bytes, cancel);
    std::vector<fs::path> repos;
    for (const fs::path& root : roots)
        search.find_repositories(root, 0, repos);
    std::ranges::sort(repos, [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
    drop_repeated_folders(repos, [](const fs::path& p) -> const fs::path& { return p; });

    std::vector<IgnoredFolder> found;
    for (const fs::path& repo : repos) {
        std::vector<IgnoreFileRules> files;
        search.find_in_repo(repo, repo, 0, files, found);
    }
    drop_repeated_folders(found, [](const IgnoredFolder& f) { return f.path; });
    std::ranges::stable_sort(found, [](const IgnoredFolder& a, const IgnoredFolder& b) { return a.size > b.size; });
    std::erase_if(found, [](const IgnoredFolder& f) { return safety::check_safe_path(f.path).has_value(); });
    return found;
}

std::expected<core::Json, std::string> scan_ignored_folders(std::uint64_t min_size_mb, const std::optional<std::vector<std::string>>& paths,
                                                            const std::optional<std::string>& scan_id)
{
    std::vector<fs::path> roots;
    for (const std::string& text : paths.value_or(std::vector<std::string>{}))
        if (!core::is_blank(text))
            roots.push_back(core::expand_tilde(text));
    if (roots.empty()) {
        const auto home = core::home_env();
        if (home && !home->empty() && core::is_valid_utf8(*home))
            roots = default_scan_roots(*home);
    }
    const ScanGuard guard = register_scan(scan_id);  // unregisters however the search ends
    constexpr std::uint64_t kMiB = 1048576;
    const std::uint64_t min_bytes = min_size_mb > std::numeric_limits<std::uint64_t>::max() / kMiB ? std::numeric_limits<std::uint64_t>::max() : min_size_mb * kMiB;
    try {
        return core::Json(find_ignored_folders(roots, min_bytes, *guard.flag()));
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    }
}

}  // namespace brisklane::storage
