#pragma once  // src/apps/update_install.h: installing the update one row of the check describes

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "apps/download_install.h"
#include "apps/system_roots.h"
#include "apps/update_records.h"
#include "apps/update_settings.h"

namespace brisklane::apps {

struct UpdateRequest {
    UpdateSource source = UpdateSource::Unknown;
    std::string target;               // the row's target
    std::optional<std::string> path;  // the installed bundle, when known
};

// A cask token Homebrew may be handed: 1 to 100 bytes of digits, lower-case ASCII letters and
// "@._+-", not beginning with "-".
[[nodiscard]] bool is_valid_cask_token(std::string_view token);

// An App Store id: 1 to 12 ASCII digits.
[[nodiscard]] bool is_valid_app_store_id(std::string_view id);

// Installs the update by its source: Homebrew upgrades the cask; the App Store route runs `mas`
// when Homebrew installed it, else opens the store page; GitHub opens the release page; a maker's
// download is verified and swapped in (install_download_update). Only one update of a bundle
// runs at a time: while another holds `path`, the call fails with "This app is already being
// updated.". Answers the sentence shown to the user, or the failure sentence; nothing runs for
// a refused input. Blocking.
[[nodiscard]] std::expected<std::string, std::string> install_app_update(const UpdateRequest& request,
                                                                         const SystemRoots& roots,
                                                                         const UpdateSettings& settings, UpdateLocks& locks,
                                                                         const DownloadInstallHooks& hooks = {});

}  // namespace brisklane::apps
