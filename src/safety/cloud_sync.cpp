#include "safety/cloud_sync.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/file_read.h"
#include "core/json.h"
#include "safety/path_guard.h"
#include "core/text.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

struct ProviderNames {
    CloudProvider provider;
    std::vector<std::string_view> equal;
    std::vector<std::string_view> prefixes;
};

const std::vector<ProviderNames>& provider_table()
{
    static const std::vector<ProviderNames> table = {
        {CloudProvider::Dropbox, {"dropbox"}, {"dropbox ("}},
        {CloudProvider::OneDrive, {"onedrive"}, {"onedrive - ", "onedrive-"}},
        {CloudProvider::GoogleDrive, {"google drive"}, {}},
        {CloudProvider::Box, {"box", "box sync"}, {}},
        {CloudProvider::Mega, {"mega", "megasync"}, {}},
        {CloudProvider::PCloud, {"pcloud", "pclouddrive", "pcloud drive"}, {}},
        {CloudProvider::ProtonDrive, {"proton drive"}, {}},
        {CloudProvider::Nextcloud, {"nextcloud"}, {}},
    };
    return table;
}

bool lstat_is(const fs::path& path, mode_t kind)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The Google Drive desktop client marks the root of every synced folder with this file.
constexpr std::string_view kGoogleDriveMarker = ".849C9593-D756-4E56-8D6E-42412F2A707B";

// A sync marker inside the folder `dir` itself.
bool holds_sync_marker(const fs::path& dir)
{
    return lstat_is(dir / ".dropbox.cache", S_IFDIR) || lstat_is(dir / kGoogleDriveMarker, S_IFREG);
}

// The first component of `path` below `home`, when `path` lies strictly inside it.
std::optional<std::string> first_component_below(const fs::path& path, const fs::path& home)
{
    if (!path_starts_with_ci(path, home))
        return std::nullopt;
    const auto home_parts = std::distance(home.begin(), home.end());
    auto it = path.begin();
    std::advance(it, std::min<std::ptrdiff_t>(home_parts, std::distance(path.begin(), path.end())));
    if (it == path.end())
        return std::nullopt;
    return it->string();
}

bool is_google_drive_volume(const fs::path& path)
{
    auto it = path.begin();
    if (it == path.end() || *it != "/")
        return false;
    if (++it == path.end() || core::ascii_lower(it->string()) != "volumes")
        return false;
    if (++it == path.end())
        return false;
    const std::string volume = core::ascii_lower(it->string());
    return volume.size() >= 11 && volume.starts_with("googledrive");
}

// The tests by name alone: a cloud folder of a home, a provider's folder in it, a Drive volume.
bool named_sync_root(const fs::path& path, const std::vector<fs::path>& homes)
{
    for (const fs::path& home : homes) {
        if (path_starts_with_ci(path, home / "Library" / "CloudStorage"))
            return true;
        const auto first = first_component_below(path, home);
        if (first && *first != "." && *first != ".." && cloud_provider_for_folder(*first))
            return true;
    }
    return is_google_drive_volume(path);
}

bool has_dot_dot(const fs::path& path)
{
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// The file names one folder per account in a few hundred bytes.
constexpr std::uint64_t kMaxDropboxInfoBytes = 64 * 1024;

}  // namespace

std::string_view cloud_provider_name(CloudProvider provider)
{
    switch (provider) {
    case CloudProvider::Dropbox: return "Dropbox";
    case CloudProvider::OneDrive: return "OneDrive";
    case CloudProvider::GoogleDrive: return "Google Drive";
    case CloudProvider::Box: return "Box";
    case CloudProvider::Mega: return "MEGA";
    case CloudProvider::PCloud: return "pCloud";
    case CloudProvider::ProtonDrive: return "Proton Drive";
    case CloudProvider::Nextcloud: return "Nextcloud";
    }
    return "";
}

std::optional<CloudProvider> cloud_provider_for_folder(std::string_view folder_name)
{
    if (folder_name.empty())
        return std::nullopt;
    const std::string name = core::ascii_lower(folder_name);
    for (const ProviderNames& row : provider_table()) {
        if (std::find(row.equal.begin(), row.equal.end(), name) != row.equal.end())
            return row.provider;
        for (std::string_view prefix : row.prefixes)
            if (name.starts_with(prefix))
                return row.provider;
    }
    return std::nullopt;
}

std::vector<std::string> dropbox_roots(const fs::path& home)
{
    std::vector<std::string> roots;
    auto text = core::read_outside_file(home / ".dropbox" / "info.json", kMaxDropboxInfoBytes);
    if (!text)
        return roots;
    auto json = core::parse_json_strict(*text);
    if (!json || !json->is_object())
        return roots;
    for (const auto& [key, account] : json->items()) {
        if (!account.is_object())
            continue;
        const auto path = account.find("path");
        if (path == account.end() || !path->is_string())
            continue;
        const std::string root = path->get<std::string>();
        if (!root.empty() && root.front() == '/' && !has_dot_dot(root) && lstat_is(root, S_IFDIR))
            roots.push_back(root);
    }
    return roots;
}

bool is_in_cloud_sync_folder(const fs::path& path)
{
    const GuardContext context = read_guard_context();
    const fs::path normal = normalize_path(path);
    return CloudSyncCheck(context).contains(normal, resolve_real_path(normal));
}

CloudSyncCheck::CloudSyncCheck(const GuardContext& context) : context_(context)
{
    for (const fs::path& home : context_.homes) {
        for (const std::string& root : dropbox_roots(home)) {
            std::error_code ec;
            const fs::path lexical = normalize_path(root);
            fs::path canonical = fs::canonical(root, ec);
            dropbox_roots_.push_back(lexical);
            dropbox_roots_.push_back(ec ? lexical : std::move(canonical));
        }
    }
}

bool CloudSyncCheck::contains(const fs::path& normal, const std::optional<fs::path>& real)
{
    if (root_test(normal, context_.homes))
        return true;
    // The same path against the same homes gives the same answer; the marker search is the costly part.
    if (real && (*real != normal || context_.canonical_homes != context_.homes) && root_test(*real, context_.canonical_homes))
        return true;
    for (const fs::path& root : dropbox_roots_)
        for (const fs::path* candidate : {&normal, real ? &*real : nullptr})
            if (candidate != nullptr && path_starts_with_ci(*candidate, root))
                return true;
    return false;
}

bool CloudSyncCheck::root_test(const fs::path& path, const std::vector<fs::path>& homes)
{
    return named_sync_root(path, homes) || marked(path);
}

// A sync marker inside `path` or one of its ancestors, the root left out. What lies above the
// path is the same for every item of a folder, so each folder is looked at once.
bool CloudSyncCheck::marked(const fs::path& path)
{
    if (path.empty() || path == path.root_path())
        return false;
    if (holds_sync_marker(path))
        return true;
    const fs::path parent = path.parent_path();
    if (parent == path)
        return false;
    if (const auto known = marked_folders_.find(parent.native()); known != marked_folders_.end())
        return known->second;
    const bool found = marked(parent);
    marked_folders_[parent.native()] = found;
    return found;
}

}  // namespace brisklane::safety
