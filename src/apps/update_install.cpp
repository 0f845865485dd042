/*
 * Routes one update request to the code that can carry it out and turns the outcome into a
 * sentence for the user. install_app_update takes the hold on the bundle path, then switches on
 * the source; the hold lives in that function's frame, so it covers the whole blocking run of the
 * chosen route. The routes written here check their target before they start a tool or open an
 * address, and failures come back as the error side of Answer.
 */
#include "apps/update_install.h"

#include <algorithm>

#include "apps/github_releases.h"
#include "apps/homebrew.h"
#include "apps/update_tools.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"

namespace brisklane::apps {
namespace {

constexpr std::size_t kMaxTokenBytes = 100;
constexpr std::size_t kMaxAppStoreIdDigits = 12;

using Answer = std::expected<std::string, std::string>;

Answer fail(std::string_view text)
{
    return std::unexpected(std::string(text));
}

Answer upgrade_cask(const std::string& token, const SystemRoots& roots)
{
    // The token becomes a plain argument of brew, so it is checked before brew is even looked for.
    if (!is_valid_cask_token(token))
        return fail("Invalid Homebrew package name.");
    const auto brew = find_brew(roots);
    if (!brew)
        return fail("Homebrew isn't installed.");
    // HOMEBREW_NO_AUTO_UPDATE keeps brew from refreshing itself before the upgrade. Standard error
    // is captured because its last line becomes the reason in the failure sentence.
    const core::Command command{.program = brew->string(), .args = {"upgrade", "--cask", token},
        .env = {{"HOMEBREW_NO_AUTO_UPDATE", "1"}}, .stderr_to = core::ErrorOutput::Capture};
    const auto ran = core::run_command(command, kPackageManagerSecs);
    if (!ran) {
        // "An hour" spells out kPackageManagerSecs (3600), so the two have to change together.
        if (ran.error().kind == core::RunFailure::Kind::TimedOut)
            return std::unexpected("Homebrew couldn't update " + token + ": it ran longer than an hour");
        return std::unexpected("Couldn't run Homebrew: " + platform::os_error_text(ran.error().error));
    }
    if (ran->wait_status != 0) {
        const auto line = last_line(core::lossy_utf8(ran->stderr_bytes));
        return std::unexpected("Homebrew couldn't update " + token + ": " + (line && !line->empty() ? *line : "unknown error"));
    }
    return "Updated " + token + " with Homebrew.";
}

Answer update_from_store(const std::string& id, const SystemRoots& roots, const UpdateSettings& settings)
{
    const bool valid = is_valid_app_store_id(id);
    if (valid) {
        // A missing mas and a failed mas upgrade are not reported: both fall through to the store
        // page, where the user can still press Update.
        if (const auto mas = find_mas(roots))
            if (run_update_tool(mas->string(), {"upgrade", id}, kPackageManagerSecs))
                return std::string("Updated from the App Store.");
    }
    const std::string page =
        valid ? "macappstore://" + settings.endpoints.app_store_web_host + "/app/id" + id : "macappstore://showUpdatesPage";
    if (auto opened = open_address(page); !opened)
        return std::unexpected(opened.error());
    return std::string("Opened the app's App Store page. Press Update there.");
}

Answer open_release_page(const std::string& page, const UpdateSettings& settings)
{
    if (!is_github_release_url(page, settings.endpoints.github_web))
        return fail("This isn't a GitHub release page.");
    if (auto opened = open_address(page); !opened)
        return std::unexpected(opened.error());
    return std::string("Opened the release page on GitHub.");
}

}  // namespace

bool is_valid_cask_token(std::string_view token)
{
    // "-" is in the allowed set below, so a leading one has to be refused separately: "a-b"
    // passes, while "-a" could be read as an option.
    if (token.empty() || token.size() > kMaxTokenBytes || token.starts_with('-'))
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || std::string_view("@._+-").find(c) != std::string_view::npos;
    });
}

bool is_valid_app_store_id(std::string_view id)
{
    // all_of is true for an empty range, so the empty text needs its own test.
    return !id.empty() && id.size() <= kMaxAppStoreIdDigits
        && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<std::string, std::string> install_app_update(const UpdateRequest& request, const SystemRoots& roots,
                                                           const UpdateSettings& settings, UpdateLocks& locks,
                                                           const DownloadInstallHooks& hooks)
{
    // Without a path there is nothing to lock and `hold` stays empty, which is why the next test
    // also asks for request.path. It must stay a named local: it is released only after the route
    // called below has returned.
    const auto hold = request.path ? locks.try_hold(*request.path) : std::optional<UpdateLocks::Hold>();
    if (request.path && !hold)
        return fail("This app is already being updated.");
    switch (request.source) {
    case UpdateSource::Homebrew: return upgrade_cask(request.target, roots);
    case UpdateSource::AppStore: return update_from_store(request.target, roots, settings);
    case UpdateSource::Github: return open_release_page(request.target, settings);
    case UpdateSource::Sparkle: return install_download_update(request.target, request.path, roots, settings, hooks);
    case UpdateSource::Unknown: break;
    }
    return fail("No update source is known for this app.");
}

}  // namespace brisklane::apps
