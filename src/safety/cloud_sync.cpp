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

bool lstat_is(const std::string& path, mode_t kind)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The Google Drive desktop client marks the root of every synced folder with this file.
constexpr std::string_view kGoogleDriveMarker = ".849C9593-D756-4E56-8D6E-42412F2A707B";

// `name` in the folder `dir`, as `dir / name` joins them, built as a text: a path made for each
// folder looked at splits itself into components that nothing here reads.
std::string inside(std::string_view dir, std::string_view name)
{
    std::string text(dir);
    if (!text.empty() && text.back() != '/')
        text += '/';
    text += name;
    return text;
}

// A sync marker inside the folder `dir` itself.
bool holds_sync_marker(std::string_view dir)
{
    return lstat_is(inside(dir, ".dropbox.cache"), S_IFDIR) || lstat_is(inside(dir, kGoogleDriveMarker), S_IFREG);
}

// The folder `path` names, as path::parent_path gives it for a normalised text: "/" for a name
// in the root, nothing for a relative name alone.
std::string_view parent_text(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

// The first component of `path` below `home`, as written, when `path` lies strictly inside it.
std::optional<std::string_view> first_component_below(const FoldedPath& path, const FoldedPath& home)
{
    if (!folded_starts_with(path, home) || path.written.size() <= home.written.size())
        return std::nullopt;
    return path.written[home.written.size()];
}

bool is_google_drive_volume(const FoldedPath& path)
{
    if (!path.absolute || path.written.size() < 2 || core::ascii_lower(path.written[0]) != "volumes")
        return false;
    const std::string volume = core::ascii_lower(path.written[1]);
    return volume.size() >= 11 && volume.starts_with("googledrive");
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

CloudSyncCheck::CloudSyncCheck(const GuardContext& context)
    : context_(context), homes_(forms_of(context.homes)), canonical_homes_(forms_of(context.canonical_homes))
{
    for (const fs::path& home : context_.homes) {
        for (const std::string& root : dropbox_roots(home)) {
            std::error_code ec;
            const fs::path lexical = normalize_path(root);
            const fs::path canonical = fs::canonical(root, ec);
            dropbox_roots_.push_back(fold_path(lexical.native()));
            dropbox_roots_.push_back(fold_path(ec ? lexical.native() : canonical.native()));
        }
    }
}

std::vector<CloudSyncCheck::HomeForms> CloudSyncCheck::forms_of(const std::vector<fs::path>& homes)
{
    std::vector<HomeForms> forms;
    for (const fs::path& home : homes)
        forms.push_back({fold_path(home.native()), fold_path((home / "Library" / "CloudStorage").native())});
    return forms;
}

bool CloudSyncCheck::contains(const fs::path& normal, const std::optional<fs::path>& real)
{
    const FoldedPath folded_normal = fold_path(normal.native());
    if (root_test(normal, folded_normal, homes_))
        return true;
    std::optional<FoldedPath> own_real;
    const FoldedPath* folded_real = nullptr;
    if (real)
        folded_real = *real == normal ? &folded_normal : &own_real.emplace(fold_path(real->native()));
    // The same path against the same homes gives the same answer; the marker search is the costly part.
    if (real && (*real != normal || context_.canonical_homes != context_.homes) && root_test(*real, *folded_real, canonical_homes_))
        return true;
    for (const FoldedPath& root : dropbox_roots_)
        if (folded_starts_with(folded_normal, root) || (folded_real != nullptr && folded_starts_with(*folded_real, root)))
            return true;
    return false;
}

// The tests by name alone: a cloud folder of a home, a provider's folder in it, a Drive volume.
bool CloudSyncCheck::named_sync_root(const FoldedPath& path, const std::vector<HomeForms>& homes)
{
    for (const HomeForms& home : homes) {
        if (folded_starts_with(path, home.cloud_storage))
            return true;
        const auto first = first_component_below(path, home.home);
        if (first && *first != "." && *first != ".." && cloud_provider_for_folder(*first))
            return true;
    }
    return is_google_drive_volume(path);
}

bool CloudSyncCheck::root_test(const fs::path& path, const FoldedPath& folded, const std::vector<HomeForms>& homes)
{
    return named_sync_root(folded, homes) || marked(path.native());
}

// A sync marker inside `path` or one of its ancestors, the root left out. What lies above the
// path is the same for every item of a folder, so each folder is looked at once.
bool CloudSyncCheck::marked(std::string_view path)
{
    if (path.empty() || path == "/")
        return false;
    if (holds_sync_marker(path))
        return true;
    const std::string_view parent = parent_text(path);
    if (parent == path)
        return false;
    if (const auto known = marked_folders_.find(parent); known != marked_folders_.end())
        return known->second;
    const bool found = marked(parent);
    marked_folders_.insert_or_assign(std::string(parent), found);
    return found;
}

}  // namespace brisklane::safety
