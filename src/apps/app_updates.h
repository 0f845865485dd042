#pragma once  // src/apps/app_updates.h: whether a newer version of each installed application exists, and where

#include <vector>

#include "apps/homebrew.h"
#include "apps/inventory.h"
#include "apps/system_roots.h"
#include "apps/update_records.h"
#include "apps/update_settings.h"

namespace brisklane::apps {

// What the whole check knows before it looks at single applications.
struct CheckContext {
    UpdateSources sources;
    std::vector<BrewCask> casks;  // empty unless Homebrew is consulted
    std::uint32_t macos_major = 13;
    std::string country = "us";
};

// The row of one application, from the first source that claims it: a Homebrew cask installing
// a bundle of the same file name (its outdated flag decides), the maker's feed named by
// SUFeedURL (with `maker`), the App Store for a bundle with a store receipt and an identifier
// (with `app_store`), else Unknown. `icon_png` stays empty. Blocking (network).
[[nodiscard]] AppUpdate resolve_app_update(const InstalledApp& app, const CheckContext& context,
                                           const UpdateSettings& settings);

// Every application of the inventory, Apple's left out, resolved in parallel, then the GitHub
// lookup for the rows nobody claimed (with `github`), each row with its icon; sorted by status
// (outdated, current, unknown) and then by lower-cased name. Changes nothing. Never fails: a
// source that cannot be reached leaves its rows as they were. Blocking.
[[nodiscard]] std::vector<AppUpdate> collect_app_updates(const UpdateSources& sources, const SystemRoots& roots,
                                                         const UpdateSettings& settings);

}  // namespace brisklane::apps
