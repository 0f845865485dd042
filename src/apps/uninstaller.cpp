/*
 * Removes an application together with chosen leftovers, and inspects a bundle beforehand.
 * uninstall_app_completely runs check_app and check_leftover over the whole request before it
 * builds the target list, so one refused path means that nothing is removed. Both checks rely on
 * lies_within_any, which tests a path as written and again as it lies on disk. inspect_app_bundle
 * only gathers details and does not apply these checks, so a leftover it reports can still be
 * refused later.
 */
#include "apps/uninstaller.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>

#include "apps/app_icon.h"
#include "apps/bundles.h"
#include "apps/leftovers.h"
#include "safety/clean_engine.h"
#include "safety/dry_run.h"
#include "core/file_names.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"
#include "core/app_paths.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

using Refusal = std::expected<void, std::string>;

bool has_parent_step(const fs::path& path)
{
    // Compares whole components, so a name like "a..b" is allowed. The raw path has to be tested,
    // since normalizing would fold the ".." away before anyone saw it.
    return std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; });
}

// Whether `path` lies inside `root` (strictly: below it, not the root itself), comparing the
// lexical components of both.
bool lies_within(const fs::path& path, const fs::path& root, bool strictly)
{
    const fs::path p = safety::normalize_path(path);
    const fs::path r = safety::normalize_path(root);
    // Walks both paths side by side. "/Applications/Foo.app" passes the root "/Applications",
    // while "/Applications2/Foo.app" fails at the second component, where a plain text prefix
    // would have matched. When the root is used up, anything left in `pi` means the path lies
    // below it.
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi)
        if (pi == p.end() || *pi != *ri)
            return false;
    return !strictly || pi != p.end();
}

// `path` with the folders leading to it resolved on disk, or the path itself where nothing resolves.
fs::path on_disk(const fs::path& path)
{
    return safety::resolve_real_path(path).value_or(path);
}

// A root resolved whole, since a root that is itself a link is still the root.
fs::path root_on_disk(const fs::path& root)
{
    std::error_code ec;
    // The weak form accepts a root that does not exist yet: the existing front part is resolved
    // and the rest is appended.
    fs::path resolved = fs::weakly_canonical(root, ec);
    return ec ? root : resolved;
}

// Inside one of `roots` both as written and as it lies on disk.
bool lies_within_any(const fs::path& path, const std::vector<fs::path>& roots, bool strictly)
{
    const auto written = [&](const fs::path& root) { return lies_within(path, root, strictly); };
    if (!std::ranges::any_of(roots, written))
        return false;
    // Only the folders leading to the path are resolved, so a link as the last component is judged
    // by where the link itself lies, not by its target. The roots are resolved too, or a linked
    // root would reject its own contents. The written and the resolved test may be met by
    // different roots.
    const fs::path real = on_disk(path);
    return std::ranges::any_of(roots, [&](const fs::path& root) { return lies_within(real, root_on_disk(root), strictly); });
}

[[nodiscard]] Refusal check_app(const std::string& app, const SystemRoots& roots)
{
    if (app.empty() || app.front() != '/')
        return std::unexpected("App path must be absolute: " + core::lossy_utf8(app));
    if (has_parent_step(app))
        return std::unexpected("App path must not contain '..': " + core::lossy_utf8(app));
    if (!has_app_extension_ci(app))
        return std::unexpected("App path must end in .app: " + core::lossy_utf8(app));
    // check_safe_path answers with a value when it objects, so a true result here means refusal.
    if (safety::check_safe_path(app))
        return std::unexpected("Refusing to uninstall protected app: " + core::lossy_utf8(app));
    // Not strict, unlike the test for leftovers; the extension check above already demands a last
    // component ending in .app.
    if (!lies_within_any(app, application_roots(roots), false))
        return std::unexpected("App path must reside in an Applications folder: " + core::lossy_utf8(app));
    const auto info = read_info_plist(app);
    // A bundle whose information cannot be read is not refused for that; the check goes on with an
    // empty identifier.
    if (is_apple_bundle(app, info ? info->bundle_id : std::string()))
        return std::unexpected("Refusing to uninstall system app: " + core::lossy_utf8(app));
    return {};
}

// The entry of one of `roots` that holds `path`: its first component below the root it lies in.
std::optional<fs::path> entry_of(const fs::path& path, const std::vector<fs::path>& roots)
{
    const fs::path normal = safety::normalize_path(path);
    for (const fs::path& root : roots) {
        if (!lies_within(normal, root, true))
            continue;
        const fs::path normal_root = safety::normalize_path(root);
        auto part = normal.begin();
        // Skips as many components as the root has. For the root "/a/b" and the path "/a/b/c/d"
        // that is three ("/", "a", "b"), which lands on "c". The strict test above guarantees that
        // a component is left to return.
        std::advance(part, std::distance(normal_root.begin(), normal_root.end()));
        return *part;
    }
    return std::nullopt;
}

[[nodiscard]] Refusal check_leftover(const std::string& leftover, const std::vector<fs::path>& allowed)
{
    if (leftover.empty() || leftover.front() != '/')
        return std::unexpected("Leftover path must be absolute: " + core::lossy_utf8(leftover));
    if (has_parent_step(leftover))
        return std::unexpected("Leftover path must not contain '..': " + core::lossy_utf8(leftover));
    if (!lies_within_any(leftover, allowed, true))
        return std::unexpected("Refusing to delete leftover outside known Library subdirectories: " + core::lossy_utf8(leftover));
    // Apple's own entries are never an application's leftovers, in the user's folders either:
    // com.apple.finder.plist in Preferences is the Finder's.
    const auto entry = entry_of(leftover, allowed);
    // The entry directly below the root is tested, not the last component, so a file deep inside
    // an Apple-named folder is refused as well.
    if (entry && is_apple_bundle_id(core::path_text(*entry)))
        return std::unexpected("Refusing to delete Apple system item: " + core::lossy_utf8(leftover));
    if (safety::check_safe_path(leftover))
        return std::unexpected("Refusing to delete protected leftover: " + core::lossy_utf8(leftover));
    return {};
}

}  // namespace

std::vector<fs::path> allowed_leftover_roots(const fs::path& home, const SystemRoots& roots)
{
    std::vector<fs::path> allowed = leftover_library_dirs(home);
    for (const LeftoverDir& dir : leftover_launch_dirs(home, roots))
        allowed.push_back(dir.path);
    return allowed;
}

std::expected<core::Json, std::string> uninstall_app_completely(const UninstallRequest& request, const SystemRoots& roots)
{
    // When the application stays, its path is neither checked here nor added to the targets below,
    // so it has no effect on the result.
    if (request.trash_app)
        if (auto checked = check_app(request.app_path, roots); !checked)
            return std::unexpected(checked.error());
    const auto home = utf8_home();
    if (!home)
        return std::unexpected(std::string(core::kHomeNotSetError));
    const std::vector<fs::path> allowed = allowed_leftover_roots(*home, roots);
    // All leftovers are checked before any is removed; checking and removing in one loop would
    // leave a half-done uninstall at the first refusal.
    for (const std::string& leftover : request.leftover_paths)
        if (auto checked = check_leftover(leftover, allowed); !checked)
            return std::unexpected(checked.error());

    // The application goes last, after its leftovers.
    std::vector<std::string> targets = request.leftover_paths;
    if (request.trash_app)
        targets.push_back(request.app_path);
    // The preview comes after the checks, so a dry run is refused for the same reasons as a real
    // one. It is given the full list, including paths that no longer exist.
    if (request.dry_run)
        return safety::dry_run_preview(targets);
    // A target that has already gone counts as done rather than as an error, so repeating a
    // finished request does not fail on missing paths.
    std::erase_if(targets, [](const std::string& path) { return !core::path_exists(path); });
    const safety::CleanOutcome outcome = safety::clean_paths(targets, "uninstaller");
    if (outcome.message)
        return std::unexpected(*outcome.message);
    return core::Json::object();
}

void to_json(core::Json& out, const AppInspection& inspection)
{
    out = core::Json::object();
    out["app"] = inspection.app;
    out["leftovers"] = core::Json::array();
    for (const std::string& leftover : inspection.leftovers)
        out["leftovers"].push_back(core::wire_path(leftover));
    out["leftovers_bytes"] = inspection.leftovers_bytes;
    out["receipts"] = inspection.receipts;
    out["protected"] = inspection.is_protected;
}

std::expected<AppInspection, std::string> inspect_app_bundle(const fs::path& path, const SystemRoots& roots)
{
    std::error_code ec;
    // The checks below look at the resolved path, so a link with another name that points to an
    // .app folder is accepted, and a link named .app that points elsewhere is not.
    const fs::path real = fs::canonical(path, ec);
    if (ec)
        return std::unexpected(std::string("That item no longer exists."));
    if (!has_app_extension_exact(real) || !fs::is_directory(real, ec))
        return std::unexpected(std::string("Drop an application (.app) to inspect it."));
    auto app = read_app_info(real);
    if (!app)
        return std::unexpected(std::string("Couldn't read that application."));
    AppInspection inspection;
    app->icon_png = app_icon_png(real);
    inspection.is_protected = is_apple_bundle(real, app->bundle_id);
    // With neither an identifier nor a name there is nothing to search by, and the leftovers stay
    // empty.
    if (!app->bundle_id.empty() || !app->name.empty())
        for (AppLeftover& leftover :
             find_app_leftovers(app->bundle_id, app->name, other_installed_apps(app->bundle_id, app->name, roots), roots))
            inspection.leftovers.push_back(std::move(leftover.path));
    // Sums the list filled just above, so it has to come after the search.
    inspection.leftovers_bytes = leftovers_total_size(inspection.leftovers);
    if (!app->bundle_id.empty())
        inspection.receipts = read_pkg_receipts(app->bundle_id);
    // Moved last, because the identifier and the name are still read from `app` in the steps
    // above.
    inspection.app = std::move(*app);
    return inspection;
}

}  // namespace brisklane::apps
