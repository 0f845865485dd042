#pragma once  // src/junk/dev_junk_finders.h: the walks and listings that feed the developer junk scan

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "junk/junk.h"

namespace brisklane::junk {

// Where Homebrew may live, in the order they are tried. Tests pass folders of their own.
inline const std::vector<std::filesystem::path> kHomebrewPrefixes{"/opt/homebrew", "/usr/local"};

// One rule of the build-output table: a folder name recognised beside one of its project markers.
struct BuildOutputRule {
    std::string_view folder;  // the exact folder name (case counts)
    std::vector<std::string_view> markers;  // any one in the parent suffices; "*.x": an entry with extension x, ASCII case ignored
    std::string_view label;    // the ecosystem, in the item's description
    std::string_view command;  // what rebuilds the folder
};

// The 34 rules in table order: the first rule whose folder and markers match decides.
[[nodiscard]] const std::vector<BuildOutputRule>& build_output_rules();

// An item for `path`, or nothing when it cannot be stat-ed (links followed): its name is
// file_name_of, its size what removing it frees. Blocking.
[[nodiscard]] std::optional<JunkItem> junk_item_for_path(const std::filesystem::path& path, std::string_view description,
                                                         bool safe_default);

// Whether `Cargo.toml` or `package.json` can be stat-ed in `folder`, or `target` or
// `node_modules` in it is a folder (links followed).
[[nodiscard]] bool has_project_marker(const std::filesystem::path& folder);

// The folders the project walks start from: the configured names below `home` that are folders,
// then the visible home sub-folders (never "Library") that hold a project marker or whose first
// 200 readable entries include a visible folder holding one. A folder that is already a root's
// (the same device and inode, links followed) is not added again, so a link such as ~/dev ->
// ~/Developer and a bind mount of ~/Projects on ~/work are walked once.
// Order of discovery. Blocking.
[[nodiscard]] std::vector<std::filesystem::path> find_project_roots(const std::filesystem::path& home);

// `node_modules` folders up to 6 levels below the roots (hidden folders entered only for the
// coding tools' folders) of at least 50 MiB, sized in parallel, in path order; each described as
// reinstallable or, without package.json beside it, orphaned. None is selected. Blocking.
[[nodiscard]] std::vector<JunkItem> find_node_modules_items(const std::vector<std::filesystem::path>& roots);

// The entries of Xcode's DerivedData and iOS DeviceSupport folders (a symbolic link too, of 0 B,
// whether or not it leads anywhere) and the archive folders of Archives (links followed), each
// list sized in parallel and ordered by size, appended in that order. Blocking.
[[nodiscard]] std::vector<JunkItem> find_xcode_dev_items(const std::filesystem::path& home);

// `__pycache__` folders up to 5 levels below `home` (not inside node_modules; hidden folders
// entered only for the coding tools' folders), in walk order, selected. Blocking.
[[nodiscard]] std::vector<JunkItem> find_bytecode_caches(const std::filesystem::path& home);

// The Homebrew executable: bin/brew of the first prefix where it can be stat-ed (a link's target
// must exist), or nothing.
[[nodiscard]] std::optional<std::filesystem::path> find_brew(const std::vector<std::filesystem::path>& prefixes = kHomebrewPrefixes);

// The version folders a "brew cleanup -n" output would remove: lines "Would remove: <path>
// (...)" whose path is exactly <prefix>/Cellar|Caskroom/<package>/<version> for one of the
// prefixes, without "..", in output order. No file-system access.
[[nodiscard]] std::vector<std::filesystem::path> parse_brew_cleanup_dry_run(std::string_view output,
                                                                            const std::vector<std::filesystem::path>& prefixes);

// Old package versions through Homebrew's own dry run (run for at most 90 seconds): each a
// folder (links not followed) named after its version, selected, in Homebrew's order. Nothing
// when Homebrew is missing, fails to start or runs out of time. Blocking.
[[nodiscard]] std::vector<JunkItem> find_old_brew_versions(const std::vector<std::filesystem::path>& prefixes = kHomebrewPrefixes);

// Build output up to 9 levels below the roots, recognised by the rule table (a matched folder and
// node_modules are not entered; other hidden folders only for the coding tools' folders), in
// path order, each of at least 20 MiB by what removing it frees or, failing that, by its
// allocated size, and holding no repository (storage::holds_repository: a ".git", or a bare
// repository's folder); named "<project>/<folder>". Selected except virtual environments.
// Blocking.
[[nodiscard]] std::vector<JunkItem> find_build_outputs(const std::vector<std::filesystem::path>& roots);

}  // namespace brisklane::junk
