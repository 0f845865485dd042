#include "platform/git_index.h"

#include <sys/stat.h>

#include <git2.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace brisklane::platform {
namespace fs = std::filesystem;

struct TrackedFiles::Index {
    enum class Kind { NotARepository, Unreadable, Read } kind = Kind::Unreadable;
    std::vector<std::string> paths;  // the entries' paths below the work tree, "/"-separated, sorted bytewise
};

namespace {

bool holds_git_entry(const fs::path& folder)
{
    struct stat st {};
    return ::stat((folder / ".git").c_str(), &st) == 0;
}

struct FreeRepository {
    void operator()(git_repository* repo) const noexcept { git_repository_free(repo); }
};
struct FreeIndex {
    void operator()(git_index* index) const noexcept { git_index_free(index); }
};

// The index's paths, read through the repository so a ".git" file of a linked work tree or a
// submodule leads to the right index.
TrackedFiles::Index read_index(const fs::path& work_tree)
{
    using Kind = TrackedFiles::Index::Kind;
    git_repository* raw_repo = nullptr;
    const int opened = git_repository_open_ext(&raw_repo, work_tree.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    const std::unique_ptr<git_repository, FreeRepository> repo(raw_repo);
    if (opened == GIT_ENOTFOUND)
        return {.kind = Kind::NotARepository};
    // A repository without a work tree has nothing checked out to protect, but a folder inside
    // it is the repository's own data: never say it is free to go.
    if (opened != 0 || git_repository_is_bare(repo.get()))
        return {.kind = Kind::Unreadable};
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo.get()) != 0)
        return {.kind = Kind::Unreadable};
    const std::unique_ptr<git_index, FreeIndex> index(raw_index);
    TrackedFiles::Index out{.kind = Kind::Read};
    const std::size_t count = git_index_entrycount(index.get());
    out.paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (const git_index_entry* entry = git_index_get_byindex(index.get(), i))
            out.paths.emplace_back(entry->path);
    // The index is kept in this order already; sorting again costs little and the search below
    // must not depend on it.
    std::ranges::sort(out.paths);
    return out;
}

// Whether a sorted list holds `prefix` + "/" + anything, or `prefix` itself (a submodule's entry
// or a file where the folder was expected).
bool has_entry_at_or_below(const std::vector<std::string>& sorted, const std::string& prefix)
{
    const std::string folder = prefix + "/";
    const auto at = std::ranges::lower_bound(sorted, prefix);
    if (at != sorted.end() && *at == prefix)
        return true;
    const auto below = std::ranges::lower_bound(sorted, folder);
    return below != sorted.end() && below->starts_with(folder);
}

fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path() : real;
}

}  // namespace

std::optional<fs::path> enclosing_work_tree(const fs::path& folder)
{
    fs::path at = resolved(folder);
    if (at.empty())
        return std::nullopt;
    for (;;) {
        if (holds_git_entry(at))
            return at;
        if (at == at.root_path())
            return std::nullopt;
        at = at.parent_path();
    }
}

TrackedFiles::TrackedFiles()
{
    git_libgit2_init();
}

TrackedFiles::~TrackedFiles()
{
    indexes_.clear();
    git_libgit2_shutdown();
}

const TrackedFiles::Index& TrackedFiles::index_of(const fs::path& work_tree)
{
    auto [at, inserted] = indexes_.try_emplace(work_tree);
    if (inserted)
        at->second = std::make_unique<Index>(read_index(work_tree));
    return *at->second;
}

TrackedState TrackedFiles::below(const fs::path& folder)
{
    const auto work_tree = enclosing_work_tree(folder);
    if (!work_tree)
        return resolved(folder).empty() ? TrackedState::Unknown : TrackedState::Untracked;
    return below(*work_tree, folder);
}

TrackedState TrackedFiles::below(const fs::path& work_tree, const fs::path& folder)
{
    const fs::path root = resolved(work_tree);
    const fs::path real = resolved(folder);
    if (root.empty() || real.empty())
        return TrackedState::Unknown;
    // A folder that is a work tree, or holds one, is somebody's repository: its history goes with it.
    if (real == root || holds_git_entry(real))
        return TrackedState::Tracked;
    const fs::path relative = real.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return TrackedState::Unknown;
    const Index& index = index_of(root);
    switch (index.kind) {
    case Index::Kind::NotARepository:
        return TrackedState::Untracked;
    case Index::Kind::Unreadable:
        return TrackedState::Unknown;
    case Index::Kind::Read:
        break;
    }
    return has_entry_at_or_below(index.paths, relative.generic_string()) ? TrackedState::Tracked : TrackedState::Untracked;
}

}  // namespace brisklane::platform
