#pragma once  // src/junk/desktop_entries.h: the applications a Linux desktop lists, from their .desktop files

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "junk/app_discovery.h"
#include "junk/folder_listings.h"
#include "platform/linux_home_folders.h"

namespace brisklane::junk {

// The identity in one desktop entry file, or nothing when it is no application ("Type" other
// than Application), is marked Hidden (the user deleted it), cannot be read, or names no
// program. `bundle_id` and `bundle_stem` are the desktop file id (the file name without
// ".desktop"), `name` the untranslated "Name" (the id when blank), `executable` the file name of
// the program "Exec" starts, after "env" and its assignments (the id for a Flatpak launcher).
[[nodiscard]] std::optional<DiscoveredApp> read_desktop_entry(const std::filesystem::path& file);

// Whether a desktop file id belongs to an application another category reads on Linux (the
// browsers, Slack, Discord, Teams, VS Code, the JetBrains IDEs) or to this program; ASCII case
// ignored; an entry ending in "." or "-" is a prefix, any other matches itself or itself
// followed by ".".
[[nodiscard]] bool is_excluded_desktop_id(std::string_view desktop_id);

// The applications of the .desktop files directly in data/applications and each data dir's
// applications folder; an id found in an earlier folder hides the same id later, as the desktop
// does. Excluded ids are left out, and so is every entry after the first that starts the same
// program (an application often ships several). Sorted by id. Blocking.
[[nodiscard]] std::vector<DiscoveredApp> discover_desktop_apps(const platform::LinuxHomeFolders& folders);

// Folders of `cache` named (ASCII case ignored) like an application's desktop file id or its
// executable, names of at least 3 bytes, real folders only: (name as on disk, index into `apps`),
// sorted by name bytes, then index; the later application wins a shared name. `cache` is read
// through the scan's `listings`. Blocking.
[[nodiscard]] std::vector<std::pair<std::string, std::size_t>> owned_linux_cache_folders(
    const std::filesystem::path& cache, const std::vector<DiscoveredApp>& apps, const FolderListings& listings);

}  // namespace brisklane::junk
