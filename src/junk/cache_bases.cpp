/*
 * Decides whether the entries of a cache folder may be offered as caches. The base is first
 * resolved through its links, and the resolved path must then pass two tests: the path guard does
 * not refuse it, and it neither equals, contains nor lies inside one of the user's own folders.
 * Both cache folders of a scan go through the same tests with the same guard context.
 */
#include "junk/cache_bases.h"

#include <array>
#include <string_view>
#include <system_error>
#include <vector>

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

using Kind = safety::ProtectedReason::Kind;

// The home's folders of the user's own files, beside the translated ones user-dirs.dirs names.
constexpr std::array<std::string_view, 9> kDocumentFolders{"Desktop", "Documents", "Downloads", "Music", "Pictures",
                                                           "Movies", "Videos", "Public", "Templates"};

fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist. On an error the path is judged as
    // given, so a failed resolve does not skip the tests.
    fs::path real = fs::weakly_canonical(path, ec);
    return (ec ? path : real).lexically_normal();
}

// The guard protects ~/.cache and ~/Library/Caches themselves (they never go whole), which is
// no reason to refuse their entries; it is for every other standard folder (~/.config, say).
bool is_a_cache_folder_itself(const fs::path& real, const safety::GuardContext& guard)
{
    for (const fs::path& home : guard.canonical_homes)
        for (std::string_view cache : {".cache", "Library/Caches"})
            if (real == (home / cache).lexically_normal())
                return true;
    return false;
}

bool guard_refuses(const fs::path& real, const safety::GuardContext& guard)
{
    const auto reason = safety::judge_path(real, guard).reason;
    // The waiver needs both conditions: a cache folder refused for a different kind of reason
    // stays refused.
    return reason && !(reason->kind == Kind::HomeFolder && is_a_cache_folder_itself(real, guard));
}

bool within_or_around_a_user_folder(const fs::path& real, const platform::LinuxHomeFolders& folders)
{
    std::vector<fs::path> user_folders = folders.user_dirs;
    for (std::string_view name : kDocumentFolders)
        user_folders.push_back(folders.home / name);
    for (const fs::path& folder : user_folders) {
        const fs::path user = resolved(folder);
        // Both directions count. With /home/a/Documents as the user folder, /home/a/Documents/x
        // lies inside it and /home/a lies above it, and either one is refused.
        if (safety::path_starts_with_ci(real, user) || safety::path_starts_with_ci(user, real))
            return true;
    }
    return false;
}

}  // namespace

bool offers_cache_entries(const fs::path& base, const platform::LinuxHomeFolders& folders, const safety::GuardContext& guard)
{
    const fs::path real = resolved(base);
    return !guard_refuses(real, guard) && !within_or_around_a_user_folder(real, folders);
}

CacheBases judge_cache_bases(const platform::LinuxHomeFolders& folders, const safety::GuardContext& guard)
{
    return CacheBases{.macos = offers_cache_entries(folders.home / "Library/Caches", folders, guard),
                      .linux = offers_cache_entries(folders.cache, folders, guard)};
}

}  // namespace brisklane::junk
