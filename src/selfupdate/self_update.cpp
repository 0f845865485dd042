/*
 * Finds a newer release and puts it in place of the installed file. check_for_update fetches the
 * manifest and gives an error, an empty optional when nothing newer is offered, or an update whose
 * signed comment agrees with the manifest. download_and_install repeats that check on the update
 * it is handed, downloads the package into a temporary folder, and compares its size and verifies
 * its signature before install_verified_package touches the target. That last step writes a full
 * copy beside the target and renames it over the old file.
 */
#include "selfupdate/self_update.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "core/private_folder.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "selfupdate/minisign.h"

namespace brisklane::selfupdate {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> install_failure(int error)
{
    return std::unexpected("Couldn't install the update: " + platform::os_error_text(error));
}

// Copies every byte of `from` into the open `out`.
bool copy_into(int out, const fs::path& from, int& error)
{
    platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) {
        error = errno;
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0)
            return true;
        if (auto written = platform::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written) {
            error = written.error();
            return false;
        }
    }
}

// The key and the signature of a release whose trusted comment checked out.
struct VouchedRelease {
    MinisignPublicKey key;
    MinisignSignature signature;
};

// The manifest is not signed: its version and address alone could offer an old, genuinely signed
// package as a new release. So the release must be what its signed trusted comment names: the
// manifest's version exactly, newer than the running one, and the file the address ends in.
std::expected<VouchedRelease, std::string> check_signed_release(const ReleaseManifest& release,
    const SelfUpdateSettings& settings)
{
    const auto current = parse_version(settings.current_version);
    if (!current)
        return std::unexpected("The running version does not read: " + settings.current_version);
    auto key = decode_configured_key(settings.pubkey);
    if (!key)
        return std::unexpected(key.error());
    auto signature = parse_signature(release.signature);
    if (!signature)
        return std::unexpected(signature.error());
    // The comment is only text until this check succeeds, so nothing may be read from it earlier.
    if (auto comment = verify_trusted_comment(*signature, *key); !comment)
        return std::unexpected(comment.error());
    auto vouched = parse_signed_release(signature->trusted_comment);
    if (!vouched)
        return std::unexpected(vouched.error());
    // Compared as text, so "v1.4.0" against "1.4.0" is refused although both read as the same
    // version.
    if (vouched->version != release.version)
        return std::unexpected("The update was signed as version " + vouched->version + " but is offered as "
                               + release.version);
    // Equal counts as not newer, and build parts do not matter: "1.4.0+2" is refused while "1.4.0"
    // is running.
    const auto version = parse_version(vouched->version);
    if (!version || compare_versions(*version, *current) <= 0)
        return std::unexpected("The update was signed as version " + vouched->version + ", which is not newer than "
                               + settings.current_version);
    const std::string_view offered_file = package_file_name(release.url);
    if (vouched->file != offered_file)
        return std::unexpected("The update was signed as the file " + vouched->file + " but is offered as "
                               + std::string(offered_file));
    return VouchedRelease{*key, std::move(*signature)};
}

}  // namespace

std::expected<std::optional<AvailableUpdate>, std::string> check_for_update(const SelfUpdateSettings& settings)
{
    const auto current = parse_version(settings.current_version);
    if (!current)
        return std::unexpected("The running version does not read: " + settings.current_version);
    auto body = core::https_get(settings.endpoint,
        {.timeout = std::chrono::seconds(settings.check_timeout_secs), .max_bytes = settings.max_manifest_bytes}, settings.trust);
    if (!body)
        return std::unexpected(body.error());
    auto manifest = parse_manifest(*body, settings.platform_key);
    if (!manifest)
        return std::unexpected(manifest.error());
    // An equal or older release is never offered: a replayed old manifest must not downgrade.
    if (compare_versions(*parse_version(manifest->version), *current) <= 0)
        return std::optional<AvailableUpdate>();
    // Only success matters here; the key and signature are dropped because download_and_install
    // derives them again. Releases that are not newer have already returned, so their signatures
    // are not looked at.
    if (auto vouched = check_signed_release(*manifest, settings); !vouched)
        return std::unexpected(vouched.error());
    // Braces evaluate in order, so the version and notes are copied before the manifest that holds
    // them is moved.
    AvailableUpdate update{manifest->version, manifest->notes, std::move(*manifest)};
    return std::optional<AvailableUpdate>(std::move(update));
}

std::expected<void, std::string> download_and_install(const SelfUpdateSettings& settings,
    const AvailableUpdate& update, const InstallEvents& events)
{
    // Everything that can be refused without the package is refused before it is fetched.
    auto vouched = check_signed_release(update.release, settings);
    if (!vouched)
        return std::unexpected(vouched.error());
    // The stated size becomes the download's limit, and the configured maximum stands in when
    // there is none. With a maximum of 500, a size of 123 limits the download to 123 and a size of
    // 600 is refused.
    const std::uint64_t stated = update.release.size_bytes.value_or(settings.max_package_bytes);
    if (stated > settings.max_package_bytes)
        return std::unexpected(std::string("The update is larger than any release may be"));

    std::error_code ec;
    const fs::path parent = settings.temp_parent.empty() ? fs::temp_directory_path(ec) : settings.temp_parent;
    const core::PrivateFolder folder(parent, "brisklane-self-update-");
    if (folder.path().empty())
        return std::unexpected("Couldn't create a temporary folder: " + platform::os_error_text(folder.error()));
    const fs::path package = folder.path() / "package";
    core::DownloadProgress progress{.on_start = events.started, .on_chunk = events.progress};
    auto fetched = core::https_download(update.release.url, package,
        {.timeout = std::chrono::seconds(settings.download_timeout_secs), .max_bytes = stated}, settings.trust, progress);
    if (!fetched)
        return std::unexpected("Couldn't download the update: " + fetched.error());
    // This reports the end of the download only: size and signature are still unchecked, and the
    // installation can still fail.
    if (events.finished)
        events.finished();
    const auto size = fs::file_size(package, ec);
    if (ec || (update.release.size_bytes && size != *update.release.size_bytes))
        return std::unexpected(std::string("The update's size differs from its manifest"));

    if (auto verified = verify_file(package, vouched->signature, vouched->key); !verified)
        return std::unexpected(verified.error());
    return install_verified_package(package, settings.install_target);
}

// Checks no signature itself, so the caller must have verified `package` first, as
// download_and_install does. On failure the staged copy is unlinked and the target name still
// leads to the old file.
std::expected<void, std::string> install_verified_package(const fs::path& package, const fs::path& target)
{
    const fs::path folder = target.parent_path();
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    std::string pattern = (folder / fmt::format(".{}.update-XXXXXX", target.filename().string())).string();
    // The staged file lies in the target's own folder because rename cannot cross file systems.
    // mkostemp writes the chosen name over the X's in `pattern`, so the path is taken from it only
    // afterwards.
    platform::UniqueFd staged(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!staged)
        return install_failure(errno);
    const fs::path staged_path = pattern;
    int error = 0;
    const bool written = copy_into(staged.get(), package, error);
    // mkostemp creates the file with mode 0600, so it needs 0755 to be executable. The fsync comes
    // before the rename so that a crash cannot leave the target name on contents that were not yet
    // written out.
    if (written && (::fchmod(staged.get(), 0755) != 0 || ::fsync(staged.get()) != 0))
        error = errno;
    if (!written || error != 0) {
        ::unlink(staged_path.c_str());
        return install_failure(error);
    }

    // The replaced file stays as "<name>.previous", so a broken release can be put back by hand.
    const fs::path previous = folder / (target.filename().string() + ".previous");
    ::unlink(previous.c_str());
    // A hard link gives the old file a second name while the target name stays in place. link
    // fails on an existing name, hence the unlink before it. ENOENT is accepted because a first
    // installation has no target to keep.
    if (::link(target.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        ::unlink(staged_path.c_str());
        return install_failure(error);
    }
    if (::rename(staged_path.c_str(), target.c_str()) != 0) {
        // errno is saved before the unlink, which could overwrite it.
        error = errno;
        ::unlink(staged_path.c_str());
        return install_failure(error);
    }
    // Syncing the folder makes the rename itself last through a crash. Failure here is not
    // reported, since the new file is already in place.
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    return {};
}

}  // namespace brisklane::selfupdate
