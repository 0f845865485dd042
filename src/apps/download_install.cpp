/*
 * Replaces an installed application with a version downloaded from its publisher, or opens the
 * address in the browser when that cannot be done here. The installed bundle is checked first, and
 * its identifier and signing team become the standard the download must meet. The download is
 * unpacked or mounted in a temporary workspace, verified, copied beside the installed bundle and
 * verified again. Only then does the old bundle go to the Trash and the copy take its name by a
 * rename. Failures before that swap leave the installed bundle where it was.
 */
#include "apps/download_install.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <variant>
#include <vector>

#include "apps/download_contents.h"
#include "apps/update_tools.h"
#include "core/app_paths.h"
#include "core/file_names.h"
#include "core/https_client.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "safety/clean_engine.h"
#include "safety/cleanup_session.h"
#include "safety/sizes.h"
#include "safety/trash.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// 1200 seconds gives the whole download 20 minutes.
constexpr std::uint32_t kDownloadSecs = 1200;
constexpr std::uint64_t kDownloadMaxBytes = 2'500'000'000;
// Serves both as the type of the cleanup session and as the category of the entry in it.
constexpr std::string_view kCleanupType = "app_update";

constexpr std::string_view kNoDownloadLink =
    "This app doesn't publish a download link. Open it and use its own Check for Updates.";
constexpr std::string_view kNoHome = "Couldn't find your home folder.";
constexpr std::string_view kNoBundleId = "This app has no bundle identifier, so it can't be matched to its update.";
constexpr std::string_view kNotSigned =
    "The installed app isn't signed by a known developer, so its update can't be verified. Use the app's own updater.";
constexpr std::string_view kRunning = "Quit the app first, then press Update again.";
constexpr std::string_view kNotInDownload = "The download doesn't contain this app, so nothing was changed.";
constexpr std::string_view kBadSignature = "The downloaded app's signature is invalid, so nothing was changed.";
constexpr std::string_view kGatekeeper = "macOS Gatekeeper didn't accept the downloaded app, so nothing was changed.";
constexpr std::string_view kOtherDeveloper =
    "The downloaded app is signed by a different developer than the installed one, so nothing was changed.";
constexpr std::string_view kUnreadableArchive = "The download isn't a zip archive Brisklane can read, so nothing was changed.";
constexpr std::string_view kEscapingEntry =
    "The download holds files that would land outside its folder, so nothing was changed.";
constexpr std::string_view kLinkLeadingOut = "The download holds a link that leads outside it, so nothing was changed.";
constexpr std::string_view kStagedNotPlain = "The copy made for the update isn't a plain folder, so nothing was changed.";
// Unlike the texts above, this one is returned as a success, not as an error.
constexpr std::string_view kOpenedInBrowser = "This download can't be installed here, so it was opened in your browser.";

// The installed application as the checks found it.
struct Installed {
    fs::path bundle;
    // The staged copy is made in this folder, next to the bundle.
    fs::path parent;
    // Selects the app inside the download and is compared again on the staged copy.
    std::string bundle_id;
    // The signing team that both the downloaded app and its staged copy must share.
    std::string team;
};

// The download is for the browser, once the temporary folder is gone.
struct HandToBrowser {};
using Answer = std::expected<std::string, std::string>;
using FolderOutcome = std::variant<Answer, HandToBrowser>;

// The result converts to an expected of whatever value type the caller returns, so one helper
// serves functions with different results.
std::unexpected<std::string> fail(std::string_view text)
{
    return std::unexpected(std::string(text));
}

void remove_quietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);  // a leftover here costs space, never correctness
}

// The temporary folder of one installation, with the image mounted on it, if any: both are gone
// when this object is, whichever way the installation ended.
class Workspace {
public:
    // Takes ownership of `dir`: the folder and its contents are deleted by the destructor.
    explicit Workspace(fs::path dir) : dir_(std::move(dir)) {}
    // A copy would detach the same mount and delete the same folder a second time.
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace()
    {
        // Detaching has to come before the removal, because the image is mounted on a folder
        // inside dir_ and remove_all would otherwise descend into it. The result is dropped, as a
        // destructor has no caller to report to.
        if (mount_)
            (void)run_update_tool("hdiutil", {"detach", "-force", mount_->string()}, kDetachSecs);
        remove_quietly(dir_);
    }
    const fs::path& dir() const { return dir_; }
    // To be called only after a successful attach, since a remembered mount is what makes the
    // destructor run the detach.
    void remember_mount(const fs::path& mount) { mount_ = mount; }

private:
    fs::path dir_;
    std::optional<fs::path> mount_;
};

// Components compared one by one, empty and "." ones skipped, so "/Applications/" is the folder
// "/Applications".
bool same_folder(const fs::path& a, const fs::path& b)
{
    // The comparison is purely textual: links are not resolved and ".." stays a part of its own.
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const fs::path& part : p)
            if (!part.empty() && part != ".")
                out.push_back(part);
        return out;
    };
    return parts(a) == parts(b);
}

bool is_bundle_name(std::string_view name)
{
    // The extension must be exactly "app" in lower case, and something must stand before it.
    return core::name_extension(name) == std::optional<std::string_view>("app") && !core::name_stem(name).empty();
}

// Whether the installer may replace `bundle`: a bundle directly inside one of the Applications
// folders, where users expect applications and where the staged copy can sit beside it.
bool is_replaceable(const fs::path& bundle, const fs::path& home, const SystemRoots& roots)
{
    if (!is_bundle_name(bundle.filename().string()))
        return false;
    const fs::path parent = bundle.parent_path();
    // The parent must be one of the two folders itself; a bundle in a subfolder such as
    // "/Applications/Tools" is not replaceable and ends up with the browser.
    if (!same_folder(parent, roots.applications) && !same_folder(parent, home / "Applications"))
        return false;
    std::error_code ec;
    // With the error code overload, a bundle that is missing or cannot be examined gives false
    // instead of throwing.
    return fs::is_directory(bundle, ec);
}

bool is_running(const fs::path& bundle)
{
    // With -f, pgrep matches the pattern against the full command line, which is where the path of
    // the bundle's executable appears.
    const core::Command command{.program = "pgrep", .args = {"-f", running_app_pattern(bundle.string())}};
    const auto ran = core::run_command(command, kRunningCheckSecs);
    return ran && ran->wait_status == 0;  // a missing pgrep counts as not running
}

// Runs on the app in the download and again on the staged copy. The signature has to verify before
// the team read from it means anything, so the team comparison comes last.
std::expected<void, std::string> verify_signed_like(const fs::path& app, const Installed& installed)
{
    if (!run_update_tool("codesign", {"--verify", "--deep", "--strict", app.string()}, kVerifySecs))
        return fail(kBadSignature);
    if (!run_update_tool("spctl", {"--assess", "--type", "execute", app.string()}, kVerifySecs))
        return fail(kGatekeeper);
    // An app without a team yields an empty optional, which is unequal to any team and so is
    // refused as well.
    if (code_signing_team_id(app) != installed.team)
        return fail(kOtherDeveloper);
    return {};
}

// For "/Applications/Foo.app" this gives "/Applications/.brisklane-staged-Foo.app". The leading
// dot hides the copy in Finder while it is being made. A name that is not valid UTF-8 is replaced
// by "app.app"; the final rename still uses the bundle's real name.
fs::path staged_path(const Installed& installed)
{
    std::string name = installed.bundle.filename().string();
    if (!core::is_valid_utf8(name))
        name = "app.app";
    return installed.parent / (".brisklane-staged-" + name);
}

// Copies the app into the folder of the installed bundle, so that the final step is a rename
// within one folder. The workspace may be on another volume, and rename cannot cross volumes.
std::expected<fs::path, std::string> stage(const fs::path& app, const Installed& installed)
{
    const fs::path staged = staged_path(installed);
    // ditto merges into an existing folder, so a copy left by an interrupted run would mix its
    // files with the new ones.
    remove_quietly(staged);
    if (!run_update_tool("ditto", {app.string(), staged.string()}, kCopySecs)) {
        // A failed copy may have written part of the bundle, which must not stay in the
        // Applications folder.
        remove_quietly(staged);
        return std::unexpected("Brisklane can't write to " + core::path_text(installed.parent)
                               + ", so nothing was changed. Use the app's own updater.");
    }
    return staged;
}

// The copy that will really be put in place is checked once more: what ditto wrote, or what
// someone changed beside the installed bundle since the first check, is what runs later.
std::expected<void, std::string> verify_staged(const fs::path& staged, const Installed& installed)
{
    // A link here would put the link in place of the app, and the checks below would follow it.
    if (!is_plain_folder(staged))
        return fail(kStagedNotPlain);
    if (first_link_leading_out(staged))
        return fail(kLinkLeadingOut);
    // A missing identifier compares unequal too, so an unreadable Info.plist ends here.
    if (app_bundle_id_at(staged) != installed.bundle_id)
        return fail(kNotInDownload);
    return verify_signed_like(staged, installed);
}

// Writes a cleanup session with one entry that ties the name in the Trash to the original path.
// The sizes are passed in because the bundle has already left its place by now. A failed write is
// only logged, as the swap can no longer be called off at this point.
void record_replaced_bundle(const Installed& installed, const std::string& trashed_name, std::uint64_t size,
                            std::uint64_t length)
{
    safety::DeletedFile entry{.original_path = core::path_text(installed.bundle), .size = size,
        .category = std::string(kCleanupType), .trashed_name = trashed_name, .length = length};
    const auto session = safety::new_cleanup_session(kCleanupType, {entry});
    if (auto written = safety::write_session_manifest(session); !written)
        std::cerr << "[updates] could not record the replaced version of " << entry.original_path << ": "
                  << written.error() << '\n';
}

// Returns 0 or an errno value. A hook, when set, takes the place of the real rename and must
// follow the same convention.
int rename_staged(const fs::path& from, const fs::path& to, const DownloadInstallHooks& hooks)
{
    if (hooks.rename_staged)
        return hooks.rename_staged(from, to);
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Takes over `staged`: it is either renamed into place or removed, whatever the outcome. The old
// bundle must leave first, because rename cannot put a folder over a non-empty one.
Answer swap_in(const fs::path& staged, const Installed& installed, const DownloadInstallHooks& hooks)
{
    // Both sizes are measured before the bundle is moved, since afterwards this path is empty or
    // holds the new version.
    const std::uint64_t size = safety::path_reclaimable_size(installed.bundle);
    const std::uint64_t length = safety::apparent_size(installed.bundle);
    auto trashed = safety::trash_item_safely(installed.bundle);
    if (!trashed) {
        // The old bundle could not be moved to the Trash, so the update stops and only the copy is
        // cleaned up.
        remove_quietly(staged);
        return std::unexpected(trashed.error());
    }
    if (const int error = rename_staged(staged, installed.bundle, hooks); error != 0) {
        const auto trash = safety::home_trash_dir();
        // `trashed` holds the name the item got in the Trash, which can differ from the bundle's
        // own, so the way back is built from it and not from the bundle's file name.
        const bool restored = trash && std::rename((*trash / *trashed).c_str(), installed.bundle.c_str()) == 0;
        remove_quietly(staged);
        const std::string reason = platform::os_error_text(error);
        if (restored)
            return std::unexpected("Couldn't finish the update (" + reason + "). The previous version was restored.");
        // Recorded only when putting the bundle back failed: after a successful restore there is
        // nothing in the Trash for the entry to refer to.
        record_replaced_bundle(installed, *trashed, size, length);
        return std::unexpected("Couldn't finish the update (" + reason + "). The previous version could not be put back: it is in the Trash as \""
                               + *trashed + "\" and can be restored from History.");
    }
    record_replaced_bundle(installed, *trashed, size, length);
    // Read from the bundle now in place. When it names no version, the message just says "Updated"
    // without a number.
    const auto version = app_short_version_at(installed.bundle);
    return std::string("Updated") + (version ? " to " + *version : "") + ". The previous version is in the Trash.";
}

// Expands the archive into `unpacked`, having read its names first: no entry may be written
// outside the folder, and no link in what came out may lead out of it, whatever the expander
// would make of them.
std::expected<void, std::string> expand_zip(const fs::path& download, const fs::path& unpacked)
{
    const auto entries = read_zip_entries(download);
    if (!entries)
        return fail(kUnreadableArchive);
    if (first_escaping_entry(*entries))
        return fail(kEscapingEntry);
    if (auto expanded = run_update_tool("ditto", {"-x", "-k", download.string(), unpacked.string()}, kCopySecs); !expanded)
        return expanded;
    // Entry names could be judged before expansion, but ZipEntry carries no link targets, so the
    // links themselves can be followed only once they are on disk.
    if (first_link_leading_out(unpacked))
        return fail(kLinkLeadingOut);
    return {};
}

// Does everything that needs the temporary folder: download, unpack or mount, find, verify, stage,
// swap. Each failure returns at once and leaves the workspace to its destructor; only the staged
// copy, which lies outside the workspace, needs explicit removal.
FolderOutcome install_in(Workspace& workspace, const Installed& installed, std::string_view url, DownloadKind kind,
                         const UpdateSettings& settings, const DownloadInstallHooks& hooks)
{
    const fs::path download = workspace.dir() / (kind == DownloadKind::Zip ? "download.zip" : "download.dmg");
    if (auto got = core::https_download(url, download, {.timeout = std::chrono::seconds(kDownloadSecs), .max_bytes = kDownloadMaxBytes},
                                        settings.trust);
        !got)
        return Answer(std::unexpected("The download didn't finish. " + got.error()));
    const fs::path unpacked = workspace.dir() / "unpacked";
    // The one folder serves both kinds: ditto expands a zip into it, and hdiutil uses it as the
    // mount point for an image.
    if (::mkdir(unpacked.c_str(), 0777) != 0)
        return Answer(std::unexpected(platform::os_error_text(errno)));
    if (kind == DownloadKind::Zip) {
        if (auto expanded = expand_zip(download, unpacked); !expanded)
            return Answer(std::unexpected(expanded.error()));
    } else {
        // An image that cannot be attached goes to the browser, whereas a zip that cannot be
        // expanded is reported as an error.
        if (!run_update_tool("hdiutil",
                {"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint", unpacked.string(), download.string()},
                kImageSecs))
            return HandToBrowser{};
        // From here on the workspace detaches the image on every way out, including the error
        // returns below.
        workspace.remember_mount(unpacked);
    }
    // Unlike an expanded zip, a mounted image has not been searched for links as a whole. Only the
    // app found in it is, so a link to /Applications beside the app does not stop the update.
    const auto app = find_app_in_download(unpacked, installed.bundle_id);
    if (!app)
        return Answer(fail(kNotInDownload));
    // The app must be whole in itself: a link out of it would lead the installed copy elsewhere.
    if (first_link_leading_out(*app))
        return Answer(fail(kLinkLeadingOut));
    if (auto verified = verify_signed_like(*app, installed); !verified)
        return Answer(std::unexpected(verified.error()));
    auto staged = stage(*app, installed);
    if (!staged)
        return Answer(std::unexpected(staged.error()));
    if (auto verified = verify_staged(*staged, installed); !verified) {
        remove_quietly(*staged);
        return Answer(std::unexpected(verified.error()));
    }
    // The copy now belongs to swap_in, which also cleans it up on failure.
    return swap_in(*staged, installed, hooks);
}

Answer hand_to_browser(std::string_view url)
{
    if (auto opened = open_address(url); !opened)
        return std::unexpected(opened.error());
    return std::string(kOpenedInBrowser);
}

// Collects what the download will be compared with, and refuses when there is nothing to compare.
// The running check comes last, so the user is asked to quit the app only if it has an identifier
// and a signing team.
std::expected<Installed, std::string> check_installed(const fs::path& bundle)
{
    Installed installed{.bundle = bundle, .parent = bundle.parent_path()};
    auto bundle_id = app_bundle_id_at(bundle);
    if (!bundle_id)
        return fail(kNoBundleId);
    installed.bundle_id = std::move(*bundle_id);
    auto team = code_signing_team_id(bundle);
    if (!team)
        return fail(kNotSigned);
    installed.team = std::move(*team);
    if (is_running(bundle))
        return fail(kRunning);
    return installed;
}

}  // namespace

// Judges by the path alone: the query and fragment are cut off and case is ignored, so
// "App.DMG?v=2#top" is read as "app.dmg" and is a disk image. Without '?' or '#' the search gives
// npos and the whole address is used.
DownloadKind download_kind(std::string_view url)
{
    const std::string path = core::ascii_lower(url.substr(0, url.find_first_of("?#")));
    if (path.size() > 3 && path.ends_with(".zip"))
        return DownloadKind::Zip;
    if (path.size() > 3 && path.ends_with(".dmg"))
        return DownloadKind::DiskImage;
    return DownloadKind::Unsupported;
}

// Builds a regular expression that matches the path literally by putting a backslash before every
// character other than ASCII letters, digits, '/' and ' '. "/Applications/My App-2.app" becomes
// "/Applications/My App\-2\.app/Contents/MacOS/".
std::string running_app_pattern(std::string_view bundle)
{
    std::string pattern;
    for (const char c : std::string(bundle) + "/Contents/MacOS/") {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == ' ';
        if (!plain)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::expected<fs::path, std::string> make_update_temp_dir(const fs::path& parent)
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and `name`
    // holds the real path afterwards.
    std::string name = (parent / "brisklane-update-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
        return std::unexpected("Couldn't create a temporary folder: " + platform::os_error_text(errno));
    return fs::path(name);
}

// Looks in the top folder first and then one level down, so an app at the top wins over one in a
// subfolder. Folders with the extension "app" are not entered, which keeps helper apps inside
// another bundle from being found. Links to folders or to apps are passed over.
std::optional<fs::path> find_app_in_download(const fs::path& unpacked, std::string_view bundle_id)
{
    std::vector<fs::path> folders{unpacked};
    for (const std::string& name : core::list_names(unpacked))
        if (core::name_extension(name) != std::optional<std::string_view>("app") && is_plain_folder(unpacked / name))
            folders.push_back(unpacked / name);
    for (const fs::path& folder : folders)
        for (const std::string& name : core::list_names(folder))
            if (is_bundle_name(name) && is_plain_folder(folder / name) && app_bundle_id_at(folder / name) == bundle_id)
                return folder / name;
    return std::nullopt;
}

// The order of the checks decides the answer: an address that is not https is refused, a format
// other than zip or dmg goes to the browser, and so does a bundle that is unknown or outside the
// Applications folders. Only what passes these is inspected and downloaded.
std::expected<std::string, std::string> install_download_update(std::string_view url, const std::optional<std::string>& bundle,
                                                                 const SystemRoots& roots, const UpdateSettings& settings,
                                                                 const DownloadInstallHooks& hooks)
{
    if (url.size() <= 7 || !url.starts_with("https://"))
        return fail(kNoDownloadLink);
    const DownloadKind kind = download_kind(url);
    if (kind == DownloadKind::Unsupported)
        return hand_to_browser(url);
    const auto home = core::home_dir();
    if (!home)
        return fail(kNoHome);
    if (!bundle || !is_replaceable(*bundle, *home, roots))
        return hand_to_browser(url);
    auto installed = check_installed(*bundle);
    if (!installed)
        return std::unexpected(installed.error());

    std::error_code ec;
    // An empty temp_parent in the settings selects the system's temporary folder.
    const fs::path parent = settings.temp_parent.empty() ? fs::temp_directory_path(ec) : settings.temp_parent;
    auto dir = make_update_temp_dir(parent);
    if (!dir)
        return std::unexpected(dir.error());
    FolderOutcome outcome;
    {
        // The inner scope destroys the workspace before the outcome is acted on, so the image is
        // detached and the folder removed by the time the browser opens.
        Workspace workspace(std::move(*dir));
        outcome = install_in(workspace, *installed, url, kind, settings, hooks);
    }
    if (std::holds_alternative<HandToBrowser>(outcome))
        return hand_to_browser(url);
    return std::get<Answer>(outcome);
}

}  // namespace brisklane::apps
