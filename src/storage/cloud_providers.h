#pragma once  // src/storage/cloud_providers.h: the folders other cloud services keep in sync here, measured

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/cloud_walk.h"

namespace brisklane::storage {

// The services, in reply order.
enum class CloudProviderKind { Dropbox, GoogleDrive, OneDrive, Box, Mega, PCloud, ProtonDrive, Nextcloud, Other };

// "dropbox", "google_drive", "one_drive", "box", "mega", "p_cloud", "proton_drive", "nextcloud", "other".
[[nodiscard]] std::string_view cloud_provider_kind_text(CloudProviderKind kind);

// The kind of a folder in the system's file-provider folder (Library/CloudStorage): the first of
// the prefixes "dropbox", "googledrive", "onedrive", "box", "mega", "pcloud", "proton",
// "nextcloud" that its name, ASCII lower-cased, begins with; Other for any other name. Pure.
[[nodiscard]] CloudProviderKind file_provider_folder_kind(std::string_view folder_name);

// One service with its synced folders. The application never evicts these files itself: the
// guidance says how the service frees space.
struct CloudProvider {
    CloudProviderKind kind = CloudProviderKind::Other;
    std::string label;
    bool app_installed = false;       // always false for Other
    std::vector<IcloudSummary> roots;  // most local bytes first
    bool can_evict = false;
    std::string guidance;
};

// {"kind":…,"label":…,"app_installed":…,"roots":[…],"can_evict":false,"guidance":…}
void to_json(nlohmann::ordered_json& out, const CloudProvider& provider);

struct CloudProviderSources {
    std::filesystem::path system_applications = "/Applications";  // besides the home folder's Applications
    CloudWalkOptions walk;
};

// scan_cloud_providers {"scanId"?}: the nine services in kind order, each with its roots measured by
// walk_cloud_folder. Roots come from, in this order, the file-provider folder's subfolders, the
// home folder's subfolders that cloud_provider_for_folder recognises, and the Dropbox client's
// sync folders (dropbox_roots); only folders (links not followed), each listing sorted by name
// bytes, and a folder counted once by its canonical path, so the first source to name it decides
// its kind and whether it is a file-provider folder. A service's application counts as installed
// when its bundle is a folder (links followed) in `system_applications` or ~/Applications.
// Fails with "HOME environment variable is not set", "SCAN_CANCELLED" (read before each root and
// inside each walk). Blocking.
[[nodiscard]] std::expected<std::vector<CloudProvider>, std::string> scan_cloud_providers(
    const std::optional<std::string>& scan_id, const CloudProviderSources& sources = {});

}  // namespace brisklane::storage
