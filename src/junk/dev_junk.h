#pragma once  // src/junk/dev_junk.h: the developer junk scan: Docker, Node.js, Xcode, Python, Homebrew and build output

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "junk/dev_junk_finders.h"
#include "junk/junk.h"
#include "platform/linux_home_folders.h"

namespace brisklane::junk {

// Where one developer junk scan looks. Tests point them at temporary trees.
struct DevJunkPlaces {
    std::filesystem::path home;
    std::vector<std::filesystem::path> homebrew_prefixes = kHomebrewPrefixes;
    // The home's Linux folders, where the package managers keep on Linux what a Mac keeps in
    // ~/Library (~/.cache/pip, ~/.local/share/pnpm/store); nothing: the XDG defaults below `home`.
    std::optional<platform::LinuxHomeFolders> linux;
};

// A developer category: `items` without those inside or around one of the user's Protected
// Folders, their saturating total, and selected only when it has items and all are selected.
[[nodiscard]] JunkCategory new_developer_junk_category(JunkCategoryId id, std::string_view label, std::string_view description,
                                                       std::vector<JunkItem> items);

// Whether Docker Desktop's back end runs: `pgrep -f com.docker.backend` (at most 5 seconds)
// exited with 0 and printed something. Any other outcome counts as not running. Blocking.
[[nodiscard]] bool docker_desktop_running();

// The six developer categories found in `places`, each fixed location of a Mac's ~/Library also
// read at its Linux counterpart (described with that folder, sorted with the Mac rows, Mac rows
// first on equal sizes), each path listed once across them (an item inside another item's
// folder, or at the same place once the links above it are resolved, is dropped; the first
// stays; an item that is a link is the link's place), without folders of a git work tree whose
// index tracks something at or below them (or that are repositories themselves, or whose index
// cannot be read) and without links inside a work tree, without empty categories, largest total
// first (equal totals in the order docker-junk, node-junk, xcode-dev-junk, python-junk,
// homebrew-junk, rust-junk). `docker_running` adds the note to the virtual disks. Blocking;
// sizes spread over the global data-parallel pool.
[[nodiscard]] std::vector<JunkCategory> find_developer_junk_in(const DevJunkPlaces& places, bool docker_running);

// find_developer_junk_in for HOME, its Linux folders read from the environment (XDG_CACHE_HOME,
// XDG_DATA_HOME), with the running test; fails with "HOME environment variable is not set".
// Shared by the scan command and `jvq`. Blocking.
[[nodiscard]] std::expected<std::vector<JunkCategory>, std::string> find_developer_junk();

// scan_developer_junk: find_developer_junk, then retain_removable_items, in the reply form.
[[nodiscard]] std::expected<core::Json, std::string> scan_developer_junk();

}  // namespace brisklane::junk
