/*
 * Finds the folders that cloud services keep in sync under the home folder and measures each one,
 * grouped by service. scan_cloud_providers registers the scan and finds the home folder,
 * collect_roots gathers the folders without duplicates, and measure walks those of each service in
 * turn. The kKinds table drives all of it: texts, folder name prefixes, application bundles and
 * the order of the reply. The work runs on the calling thread and stops when the scan's cancel
 * flag is raised.
 */
#include "storage/cloud_providers.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/text.h"
#include "safety/cloud_sync.h"
#include "safety/path_guard.h"
#include "storage/scan_registry.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCommonGuidance
    = "To free space, use the service's own option in Finder (for example Free Up Space, Remove Download or Make Online-Only).";

struct KindRow {
    CloudProviderKind kind;
    std::string_view text;
    std::string_view label;
    std::string_view bundle;  // empty: no application to look for
    std::string_view file_provider_prefix;
    std::string_view guidance;
};

// row_of indexes this table with the enum's value, so the rows must stay in the order of
// CloudProviderKind; measure replies in the same order. The empty prefix and bundle of Other are
// skipped by the lookups.
constexpr std::array<KindRow, 9> kKinds = {{
    {CloudProviderKind::Dropbox, "dropbox", "Dropbox", "Dropbox.app", "dropbox",
     "To free space, right-click a file or folder in Finder and choose Make Online-Only (or Make available online-only)."},
    {CloudProviderKind::GoogleDrive, "google_drive", "Google Drive", "Google Drive.app", "googledrive",
     "To free space, right-click a file or folder in Finder and choose Remove Download, or set Google Drive to Stream files in its preferences."},
    {CloudProviderKind::OneDrive, "one_drive", "OneDrive", "OneDrive.app", "onedrive",
     "To free space, right-click a file or folder in Finder and choose Free Up Space."},
    {CloudProviderKind::Box, "box", "Box", "Box.app", "box", kCommonGuidance},
    {CloudProviderKind::Mega, "mega", "MEGA", "MEGAsync.app", "mega", kCommonGuidance},
    {CloudProviderKind::PCloud, "p_cloud", "pCloud", "pCloud Drive.app", "pcloud", kCommonGuidance},
    {CloudProviderKind::ProtonDrive, "proton_drive", "Proton Drive", "Proton Drive.app", "proton", kCommonGuidance},
    {CloudProviderKind::Nextcloud, "nextcloud", "Nextcloud", "Nextcloud.app", "nextcloud", kCommonGuidance},
    {CloudProviderKind::Other, "other", "Other cloud services", "", "", kCommonGuidance},
}};

const KindRow& row_of(CloudProviderKind kind)
{
    return kKinds[static_cast<std::size_t>(kind)];
}

CloudProviderKind kind_of(safety::CloudProvider provider)
{
    switch (provider) {
    case safety::CloudProvider::Dropbox: return CloudProviderKind::Dropbox;
    case safety::CloudProvider::OneDrive: return CloudProviderKind::OneDrive;
    case safety::CloudProvider::GoogleDrive: return CloudProviderKind::GoogleDrive;
    case safety::CloudProvider::Box: return CloudProviderKind::Box;
    case safety::CloudProvider::Mega: return CloudProviderKind::Mega;
    case safety::CloudProvider::PCloud: return CloudProviderKind::PCloud;
    case safety::CloudProvider::ProtonDrive: return CloudProviderKind::ProtonDrive;
    case safety::CloudProvider::Nextcloud: return CloudProviderKind::Nextcloud;
    }
    // Reached only by a value that no case lists. Without a default label, a compiler can warn
    // when a new provider has no case.
    return CloudProviderKind::Other;
}

struct Root {
    // Kept as it was found, not in canonical form; this is the path that is walked.
    fs::path path;
    CloudProviderKind kind;
    bool file_provider;
};

bool is_folder_here(const fs::path& path, bool follow_links)
{
    // To lstat a link to a folder is a link, so it fails the folder test. A path whose status
    // cannot be read counts as no folder.
    struct stat st {};
    return (follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 && S_ISDIR(st.st_mode);
}

// The subfolders of `folder` (links not followed), sorted by name bytes.
std::vector<fs::path> subfolders(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // A listing error ends the loop without a failure: the folders found up to then are returned,
    // or none when `folder` itself cannot be opened.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_folder_here(it->path(), false))
            out.push_back(it->path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() != b.filename().native() ? a.filename().native() < b.filename().native()
                                                              : a.native() < b.native();
    });
    return out;
}

class RootList {
public:
    void add(fs::path path, CloudProviderKind kind, bool file_provider)
    {
        std::error_code ec;
        // Two paths to one folder share a canonical path: if ~/Library/CloudStorage/Dropbox is in
        // the list, a later ~/Dropbox linking to it is dropped, so its bytes are not counted
        // twice. A path that cannot be resolved stands for itself.
        fs::path canonical = fs::canonical(path, ec);
        if (!seen_.insert(ec ? path : canonical).second)
            return;
        roots_.push_back(Root{std::move(path), kind, file_provider});
    }
    const std::vector<Root>& roots() const { return roots_; }

private:
    std::set<fs::path> seen_;
    std::vector<Root> roots_;
};

RootList collect_roots(const fs::path& home)
{
    RootList list;
    const fs::path cloud_storage = home / "Library/CloudStorage";
    if (is_folder_here(cloud_storage, true))
        for (fs::path& folder : subfolders(cloud_storage))
            list.add(folder, file_provider_folder_kind(folder.filename().native()), true);
    for (fs::path& folder : subfolders(home))
        if (auto provider = safety::cloud_provider_for_folder(folder.filename().native()))
            list.add(folder, kind_of(*provider), false);
    // These folders may lie elsewhere, so the flag is taken from the path: only one below
    // Library/CloudStorage is marked as a file-provider folder.
    for (const std::string& root : safety::dropbox_roots(home))
        list.add(root, CloudProviderKind::Dropbox, safety::path_starts_with_ci(root, cloud_storage));
    return list;
}

bool app_installed(const KindRow& row, const fs::path& home, const fs::path& system_applications)
{
    // Without the empty check, joining an empty bundle name would test the Applications folder
    // itself and could report Other as installed.
    return !row.bundle.empty()
        && (is_folder_here(system_applications / row.bundle, true) || is_folder_here(home / "Applications" / row.bundle, true));
}

std::expected<std::vector<CloudProvider>, std::string> measure(const fs::path& home, const CloudProviderSources& sources,
                                                               const std::atomic<bool>& cancel)
{
    const RootList list = collect_roots(home);
    std::vector<CloudProvider> providers;
    // Each row yields a provider, with an empty root list when no folder was found, so a
    // successful scan has an entry for every service.
    for (const KindRow& row : kKinds) {
        CloudProvider provider{.kind = row.kind, .label = std::string(row.label),
                               .app_installed = app_installed(row, home, sources.system_applications),
                               .guidance = std::string(row.guidance)};
        for (const Root& root : list.roots()) {
            if (root.kind != row.kind)
                continue;
            if (is_cancelled(cancel))
                return std::unexpected(std::string(kScanCancelled));
            auto summary = walk_cloud_folder(root.path, root.file_provider, cancel, sources.walk);
            // One failed walk also drops the providers already measured: the reply is whole or it
            // is an error.
            if (!summary)
                return std::unexpected(summary.error());
            provider.roots.push_back(std::move(*summary));
        }
        // Stable, so roots with equal local bytes stay in the order collect_roots found them.
        std::stable_sort(provider.roots.begin(), provider.roots.end(),
                         [](const IcloudSummary& a, const IcloudSummary& b) { return a.local_bytes > b.local_bytes; });
        providers.push_back(std::move(provider));
    }
    return providers;
}

}  // namespace

std::string_view cloud_provider_kind_text(CloudProviderKind kind)
{
    return row_of(kind).text;
}

CloudProviderKind file_provider_folder_kind(std::string_view folder_name)
{
    // GoogleDrive-work becomes googledrive-work and gives GoogleDrive. Only the start of the name
    // counts, so "dropbox" does not match "box"; no prefix in the table begins another, so row
    // order does not affect the result.
    const std::string lower = core::ascii_lower(folder_name);
    for (const KindRow& row : kKinds)
        if (!row.file_provider_prefix.empty() && lower.starts_with(row.file_provider_prefix))
            return row.kind;
    return CloudProviderKind::Other;
}

void to_json(core::Json& out, const CloudProvider& provider)
{
    out = core::Json::object();
    out["kind"] = cloud_provider_kind_text(provider.kind);
    out["label"] = provider.label;
    out["app_installed"] = provider.app_installed;
    out["roots"] = provider.roots;
    out["can_evict"] = provider.can_evict;
    out["guidance"] = provider.guidance;
}

std::expected<std::vector<CloudProvider>, std::string> scan_cloud_providers(const std::optional<std::string>& scan_id,
                                                                           const CloudProviderSources& sources)
{
    // A named local, so that it lives until measure returns: the walks read the flag obtained from
    // it.
    const ScanGuard guard = register_scan(scan_id);
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string(core::kHomeNotSetError));
    return measure(*home, sources, *guard.flag());
}

}  // namespace brisklane::storage
