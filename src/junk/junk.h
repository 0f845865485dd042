#pragma once  // src/junk/junk.h: the records every junk finding is expressed in, and their filters

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::junk {

// Every junk category the program knows, in its declared order. The system junk scan produces
// fifteen of them; the developer ids (DockerJunk to RustJunk) belong to the developer junk scan.
enum class JunkCategoryId {
    UserCaches,
    UserLogs,
    DownloadJunk,
    LanguagePacks,
    XcodeJunk,
    IosBackups,
    BrowserCaches,
    MailDownloads,
    DockerJunk,
    NodeJunk,
    XcodeDevJunk,
    PythonJunk,
    HomebrewJunk,
    RustJunk,
    OldLargeFolders,
    Trash,
    LargeDownloads,
    EmptyItems,
    DeveloperCaches,
    AppCaches,
    InstalledAppCaches,
};

// The kebab-case text the web UI knows the id by ("user-caches", "rust-junk", ...).
[[nodiscard]] std::string_view category_id_text(JunkCategoryId id);
// The fixed label ("User Caches"; "Build Artifacts" for RustJunk).
[[nodiscard]] std::string_view category_label(JunkCategoryId id);

// One removable file or folder. Paths and names keep the bytes they have on disk; the reply
// writes them in the wire form (core/wire_path.h), so a name that is not UTF-8 is listed and
// cleaned like any other.
struct JunkItem {
    std::filesystem::path path;         // what the web UI sends back for cleaning
    std::string name;                   // row title, usually file_name_of(path)
    std::uint64_t size = 0;             // bytes removing the item frees
    std::string description;
    bool safe_default = false;          // preselected
    std::vector<std::filesystem::path> targets;  // what is really removed when it differs from `path`
    bool running = false;               // belongs to an application running at scan time
};

// One row group of the junk list.
struct JunkCategory {
    JunkCategoryId id = JunkCategoryId::UserCaches;
    std::string label;
    std::string description;
    std::uint64_t total_size = 0;  // saturating sum of the items' sizes
    bool safe_default = false;
    std::vector<JunkItem> items;
};

// The builder of every system category: drops the items whose `path` lies inside or contains one
// of the user's Protected Folders (targets are not tested here), keeps the survivors' order and
// sums their sizes with saturation. Reads the Protected Folders list; blocking only for that.
[[nodiscard]] JunkCategory new_junk_category(JunkCategoryId id, std::string_view label, std::string_view description,
                                             bool safe_default, std::vector<JunkItem> items);

// The last component of `path`, its bytes as they are; the whole path when it has no last name
// ("", "/", ending in ".."). "a/." gives "a".
[[nodiscard]] std::string file_name_of(const std::filesystem::path& path);

// The same as text for a sentence (a row's description): invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string file_name_lossy(const std::filesystem::path& path);

// What removing the item really removes: its targets in order, or its own path alone, each with
// its exact bytes (what the clean engine takes).
[[nodiscard]] std::vector<std::string> junk_item_target_paths(const JunkItem& item);

// Keeps in every category only the items whose path and every target path check_safe_path
// accepts; a category that lost an item has its total summed again. Categories are never dropped
// or reordered. Blocking (the guard resolves paths on disk).
[[nodiscard]] std::vector<JunkCategory> retain_removable_items(std::vector<JunkCategory> categories);

// Lists every removable path once across the categories: drops each item whose removal paths
// (junk_item_target_paths) all lie strictly inside a removal path of some item, or equal one of
// an item listed earlier (category order, then item order). Outer rows stay, so nothing is
// offered twice and no total counts a byte twice. A category that lost an item has its total
// summed again; categories are never dropped or reordered. Paths compare lexically by
// components (AsWritten: no file-system access) or as they lie on disk, the links of the
// parent followed where they resolve and an existing file known by its device and inode
// (Resolved: two spellings of one place through a linked folder or a bind mount are one path;
// a path that is a link is the link's own place, not its target's).
enum class PathForm { AsWritten, Resolved };
[[nodiscard]] std::vector<JunkCategory> drop_covered_items(std::vector<JunkCategory> categories,
                                                           PathForm form = PathForm::AsWritten);

// The saturating sum of the items' sizes.
[[nodiscard]] std::uint64_t total_item_size(const std::vector<JunkItem>& items);

// The reply form: an array of objects with keys id, label, description, total_size,
// safe_default, items; each item path, name, size, description, safe_default, then targets only
// when not empty and running only when true. Paths, targets and names are in the wire form
// (core::wire_path): valid UTF-8 as it is, other bytes escaped. Does not fail.
[[nodiscard]] core::Json junk_categories_json(const std::vector<JunkCategory>& categories);

}  // namespace brisklane::junk
