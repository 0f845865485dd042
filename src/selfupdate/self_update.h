#pragma once  // src/selfupdate/self_update.h: checking for, fetching and installing the application's own update

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/https_client.h"
#include "selfupdate/release_manifest.h"

namespace brisklane::selfupdate {

struct SelfUpdateSettings {
    std::string endpoint;         // https address of the release manifest
    std::string pubkey;           // base64 of the minisign public-key file
    std::string current_version;  // only strictly newer releases are offered
    std::string platform_key = std::string(current_platform_key());
    core::HttpsTrust trust;       // tests name their own authority; production uses the system's
    std::uint64_t max_manifest_bytes = 1 << 20;
    std::uint64_t max_package_bytes = std::uint64_t{512} << 20;
    std::uint32_t check_timeout_secs = 20;
    std::uint32_t download_timeout_secs = 20 * 60;
    // The private download folder is made here (the system's temporary folder when empty).
    std::filesystem::path temp_parent;
    // The executable the update replaces; its folder receives the staged copy.
    std::filesystem::path install_target;
};

// A newer release found by check_for_update.
struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;
    ReleaseManifest release;
};

// Fetches the manifest and answers the release for this platform when its version is strictly
// newer than `current_version`, nothing when it is not. A release is offered only when its
// signature's trusted comment (checked against the configured key) names the manifest's version
// and the file its address ends in: a manifest that offers an old signed package under a new
// version fails with "The update was signed as version <signed> but is offered as <stated>".
// Fails too with the transfer's sentence or the manifest's fault. Blocking.
[[nodiscard]] std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(
    const SelfUpdateSettings& settings);

// What a download-and-install reports as it goes, on the calling thread.
struct InstallEvents {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
    std::function<void()> finished;  // the package is here; verifying and installing follow
};

// Checks `update`'s trusted comment again as check_for_update does, before anything is fetched.
// Downloads `update`'s package to a private file (0600 in a fresh 0700 folder), refuses it
// unless its size is within the bound (and equal to the size the manifest states) and its
// minisign signature verifies against the configured key (same key id, file signature and
// trusted-comment signature), and only then stages a copy beside `install_target` (mode 0755)
// and renames it over the target, keeping the replaced file as "<name>.previous". Nothing
// from the package is run or unpacked; a refused package leaves the target untouched. The
// download folder is gone when the call returns. Blocking.
[[nodiscard]] std::expected<void, std::string> download_and_install(const SelfUpdateSettings& settings,
    const AvailableUpdate& update, const InstallEvents& events = {});

// The swap alone, for a package already verified: the staged copy beside `target`, then the
// rename. Fails with "Couldn't install the update: <system error>". Blocking.
[[nodiscard]] std::expected<void, std::string> install_verified_package(const std::filesystem::path& package,
    const std::filesystem::path& target);

}  // namespace brisklane::selfupdate
