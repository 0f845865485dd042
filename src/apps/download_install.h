#pragma once  // src/apps/download_install.h: installing an update the maker publishes as a download

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/system_roots.h"
#include "apps/update_settings.h"

namespace brisklane::apps {

// What a download is, from its address: the path before any "?" or "#", in ASCII lower case,
// ending in ".zip" or ".dmg". Anything else is left to the browser.
enum class DownloadKind { Zip, DiskImage, Unsupported };
[[nodiscard]] DownloadKind download_kind(std::string_view url);

// The pattern that finds a running copy of the bundle with `pgrep -f`: "<bundle>/Contents/MacOS/"
// with a backslash before every character other than ASCII letters, digits, "/" and blank, so
// the path's own characters cannot act as pattern syntax.
[[nodiscard]] std::string running_app_pattern(std::string_view bundle);

// A private folder for one installation: "brisklane-update-XXXXXX" made by mkdtemp in `parent`
// (mode 0700, a name no other program can have prepared). Fails with "Couldn't create a
// temporary folder: <system error>".
[[nodiscard]] std::expected<std::filesystem::path, std::string> make_update_temp_dir(const std::filesystem::path& parent);

// The application with `bundle_id` in an unpacked download: the first bundle ("<name>.app")
// directly in `unpacked`, or directly in one of its folders that are not bundles themselves,
// in listing order. Deeper bundles are not looked at, and neither links to bundles nor links to
// folders are: a download's link can lead anywhere, the installed app included. Blocking.
[[nodiscard]] std::optional<std::filesystem::path> find_app_in_download(const std::filesystem::path& unpacked,
                                                                        std::string_view bundle_id);

// Where tests stand in for the file system at the one step they cannot make fail for real as
// root: the rename that puts the staged copy in place. Returns 0 or an errno value.
struct DownloadInstallHooks {
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename_staged;
};

// Replaces the application at `bundle` with the one in the download at `url`:
// checks (https address, zip or disk image, the bundle directly in an Applications folder,
// its identifier, its signer's team, not running), then in a private temporary folder:
// download, unpack (the archive's names checked first: nothing may land outside the folder,
// and no link that came out may lead out of it) or mount, find the same identifier, make sure
// the app holds no link leading out of it, verify (signature, Gatekeeper, same team), stage a
// copy beside the installed bundle, verify the staged copy again (a plain folder, no link out,
// the same identifier, the same checks), move the installed bundle to the Trash under a recorded cleanup
// session, rename the staged copy into place (putting the old one back should that fail).
// Every failure before the move to the Trash leaves the installed application untouched and
// says so. The temporary folder and any mounted image are gone when the call returns.
// Downloads that cannot be installed here are handed to the browser. Answers the sentence
// shown to the user, or the failure sentence. Blocking.
[[nodiscard]] std::expected<std::string, std::string> install_download_update(
    std::string_view url, const std::optional<std::string>& bundle, const SystemRoots& roots,
    const UpdateSettings& settings, const DownloadInstallHooks& hooks = {});

}  // namespace brisklane::apps
