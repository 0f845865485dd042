/*
 * Builds the list of installed applications with their update status. collect_app_updates gathers
 * what all rows share once, resolves the rows in parallel, lets the GitHub pass work on the
 * result, then adds icons and sorts. resolve_app_update stops at the first source that claims an
 * application, even if that source cannot be reached, so a claimed row is not offered to the next
 * one.
 */
#include "apps/app_updates.h"

#include <algorithm>

#include <tbb/parallel_for.h>

#include "apps/app_icon.h"
#include "apps/appcast.h"
#include "apps/bundles.h"
#include "apps/github_releases.h"
#include "apps/update_sources.h"
#include "core/property_list.h"
#include "core/text.h"
#include "core/unicode_case.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// The two keys of a bundle's Info.plist only the update check reads.
struct UpdateKeys {
    std::string bundle_version;  // CFBundleVersion; empty when missing
    // Missing and empty differ: an empty address still claims the row for Sparkle, though nothing
    // is fetched.
    std::optional<std::string> feed_url;  // SUFeedURL
};

std::optional<UpdateKeys> read_update_keys(const fs::path& bundle)
{
    const auto document = core::PlistDocument::read_file(bundle / "Contents/Info.plist");
    if (!document || document->root().kind() != core::PlistNode::Kind::Dictionary)
        return std::nullopt;
    const core::PlistNode root = document->root();
    return UpdateKeys{root.string_member("CFBundleVersion").value_or(""), root.string_member("SUFeedURL")};
}

// Compares the exact file name, such as `Foo.app`, case included. The first matching cask wins,
// and false leaves the row untouched.
bool match_cask(const std::string& file_name, const std::vector<BrewCask>& casks, AppUpdate& row)
{
    for (const BrewCask& cask : casks) {
        if (std::find(cask.apps.begin(), cask.apps.end(), file_name) == cask.apps.end())
            continue;
        row.source = UpdateSource::Homebrew;
        row.status = cask.outdated ? UpdateStatus::Outdated : UpdateStatus::Current;
        row.latest_version = cask.version;
        row.target = cask.token;
        return true;
    }
    return false;
}

// The status of the feed's best item: the short versions compared first, the build numbers
// when those do not compare.
UpdateStatus feed_status(const AppUpdate& row, const std::string& bundle_version, const AppcastItem& best)
{
    // With 2.1 installed and 2.2 in the feed the short versions decide. If they do not compare,
    // the build numbers do, provided the item has one.
    if (best.short_version) {
        const UpdateStatus by_short = status_against(row.installed_version, *best.short_version);
        if (by_short != UpdateStatus::Unknown || !best.version)
            return by_short;
    }
    // Relies on parse_appcast dropping items that have neither version: without a short version,
    // or past the test above, `version` is set.
    return status_against(bundle_version, *best.version);
}

void apply_feed(std::string_view body, const UpdateKeys& keys, std::uint32_t macos_major, AppUpdate& row)
{
    const auto best = best_appcast_item(parse_appcast(body), macos_major);
    // No item fits this system: the row keeps its source but gets no version or target.
    if (!best)
        return;
    row.latest_version = best->short_version ? best->short_version : best->version;
    row.status = feed_status(row, keys.bundle_version, *best);
    // Only an https address becomes the target; with any other the status and the latest version
    // still stand.
    if (best->url && best->url->size() >= 8 && best->url->starts_with("https://"))
        row.target = *best->url;
}

bool has_store_receipt(const fs::path& bundle)
{
    std::error_code ec;
    return fs::exists(bundle / "Contents/_MASReceipt", ec);
}

}  // namespace

AppUpdate resolve_app_update(const InstalledApp& app, const CheckContext& context, const UpdateSettings& settings)
{
    AppUpdate row{.name = app.name, .bundle_id = app.bundle_id, .path = app.path,
        .installed_version = app.version.value_or("")};
    const fs::path bundle(app.path);
    if (match_cask(bundle.filename().string(), context.casks, row))
        return row;

    // Read after the cask lookup, so a bundle claimed by Homebrew costs no plist read.
    const auto keys = read_update_keys(bundle);
    // With `maker` off, an application that names a feed can still be claimed by the App Store
    // below.
    if (keys && context.sources.maker && keys->feed_url) {
        row.source = UpdateSource::Sparkle;
        if (keys->feed_url->empty())
            return row;
        if (auto body = fetch_update_text(*keys->feed_url, kFeedFetchSecs, settings))
            apply_feed(*body, *keys, context.macos_major, row);
        return row;
    }
    if (context.sources.app_store && has_store_receipt(bundle) && !app.bundle_id.empty()) {
        row.source = UpdateSource::AppStore;
        const std::string url = app_store_lookup_url(settings.endpoints.app_store_lookup, app.bundle_id, context.country);
        if (auto answer = fetch_update_text(url, kFeedFetchSecs, settings))
            apply_app_store_answer(*answer, row);
        return row;
    }
    return row;
}

std::vector<AppUpdate> collect_app_updates(const UpdateSources& sources, const SystemRoots& roots,
                                           const UpdateSettings& settings)
{
    std::vector<InstalledApp> apps = list_installed_apps(roots);
    // Filtered before `rows` is sized, because `rows[i]` and `apps[i]` are paired by index until
    // the sort.
    std::erase_if(apps, [](const InstalledApp& app) { return is_apple_bundle(app.path, app.bundle_id); });
    CheckContext context{.sources = sources};
    if (sources.homebrew)
        context.casks = read_brew_casks(roots);
    context.macos_major = macos_major_version();
    context.country = store_country();

    std::vector<AppUpdate> rows(apps.size());
    // Each task writes only its own row and reads the shared context, so no lock is needed.
    // parallel_for returns once all rows are done, so the GitHub pass sees finished ones.
    tbb::parallel_for(std::size_t{0}, apps.size(), [&](std::size_t i) { rows[i] = resolve_app_update(apps[i], context, settings); });
    if (sources.github)
        apply_github_releases(rows, settings);
    // Takes the path from `apps[i]`, so the rows must still be in inventory order here.
    tbb::parallel_for(std::size_t{0}, rows.size(), [&](std::size_t i) { rows[i].icon_png = app_icon_png(apps[i].path); });

    // Lower-cased once per row instead of in every comparison.
    std::vector<std::string> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys[i] = core::unicode_lower(rows[i].name);
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts indices, so rows and keys stay paired. Outdated `Zed` comes before current `arc` and
    // `Bear`, and `arc` before `Bear` because case is ignored; equal names keep their inventory
    // order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(rows[a].status, keys[a]) < std::tie(rows[b].status, keys[b]);
    });
    std::vector<AppUpdate> sorted;
    sorted.reserve(rows.size());
    // `order` holds each index once, so no row is moved from twice.
    for (const std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    return sorted;
}

}  // namespace brisklane::apps
