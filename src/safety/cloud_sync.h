#pragma once  // src/safety/cloud_sync.h: folders a cloud service keeps in sync, where a move to the Trash would delete in the cloud too

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "safety/path_guard.h"

namespace brisklane::safety {

enum class CloudProvider { Dropbox, OneDrive, GoogleDrive, Box, Mega, PCloud, ProtonDrive, Nextcloud };

// "Dropbox", "OneDrive", "Google Drive", "Box", "MEGA", "pCloud", "Proton Drive", "Nextcloud".
[[nodiscard]] std::string_view cloud_provider_name(CloudProvider provider);

// The provider whose sync folder is usually called `folder_name` ("Dropbox", "Dropbox (Team)",
// "OneDrive - Contoso", "Google Drive", ...), compared after ASCII lower-casing; nothing for any
// other name and for the empty name. Pure.
[[nodiscard]] std::optional<CloudProvider> cloud_provider_for_folder(std::string_view folder_name);

// The Dropbox sync folders that `<home>/.dropbox/info.json` names: each member object's string
// `path` that is absolute, has no ".." component and is a folder (not following links), in the
// file's key order and unchanged. A missing or unreadable file, or one that is not a JSON
// object, gives an empty list. Blocking.
[[nodiscard]] std::vector<std::string> dropbox_roots(const std::filesystem::path& home);

// Whether `path` lies in (or is) a folder a cloud service syncs: the home folder's
// Library/CloudStorage, a provider's folder directly in the home folder, a Google Drive volume
// under /Volumes, a folder marked by ".dropbox.cache" or Google Drive's marker file, or a
// Dropbox folder of the account file. Both the path as given and its resolved form are
// tested, against both home folders the path guard knows. Blocking (reads the disk).
[[nodiscard]] bool is_in_cloud_sync_folder(const std::filesystem::path& path);

// The same test for the many paths of one group of moves, on forms already worked out (the
// lexical normal form and where the path lies on disk) with the home folders of `context`: the
// Dropbox account file is read once, and each folder above the paths is looked at for markers
// once, for as long as the object lives. Blocking.
class CloudSyncCheck {
public:
    explicit CloudSyncCheck(const GuardContext& context);
    [[nodiscard]] bool contains(const std::filesystem::path& normal, const std::optional<std::filesystem::path>& real);

private:
    // A home folder and its Library/CloudStorage, folded once for all the paths tested.
    struct HomeForms {
        FoldedPath home;
        FoldedPath cloud_storage;
    };
    [[nodiscard]] static std::vector<HomeForms> forms_of(const std::vector<std::filesystem::path>& homes);
    [[nodiscard]] static bool named_sync_root(const FoldedPath& path, const std::vector<HomeForms>& homes);
    [[nodiscard]] bool marked(std::string_view path);
    [[nodiscard]] bool root_test(const std::filesystem::path& path, const FoldedPath& folded, const std::vector<HomeForms>& homes);

    const GuardContext& context_;
    std::vector<HomeForms> homes_;            // context_.homes
    std::vector<HomeForms> canonical_homes_;  // context_.canonical_homes
    std::vector<FoldedPath> dropbox_roots_;   // each root's lexical and canonical forms
    std::map<std::string, bool, std::less<>> marked_folders_;  // folder -> a marker in it or above it
};

}  // namespace brisklane::safety
