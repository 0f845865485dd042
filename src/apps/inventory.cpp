/*
 * Builds records of the installed applications from their bundles on disk. A single walk of the
 * application folders supplies the candidates for both the full listing and the identity listing,
 * so the two consider the same bundles. The full listing reads bundles in parallel, then filters
 * and sorts them on the calling thread; the variant with icons starts from that result, drops
 * protected paths and adds the pictures. A detail that can't be read becomes an empty or zero
 * field rather than an error.
 */
#include "apps/inventory.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <utility>

#include <tbb/parallel_for.h>

#include "apps/app_icon.h"
#include "apps/bundles.h"
#include "apps/last_used.h"
#include "core/byte_sum.h"
#include "core/file_names.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t now_unix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

using SeenFiles = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// Recurses with lstat, so a link can neither lead the walk out of the tree nor round in a circle.
// `seen` is shared by the whole recursion, which lets it recognise a file linked from two
// different folders.
std::uint64_t tree_bytes(const fs::path& path, SeenFiles& seen)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode)) {
        // Files with a single link can't be met twice and stay out of the set, which keeps it
        // small.
        if (st.st_nlink >= 2 && !seen.emplace(st.st_dev, st.st_ino).second)
            return 0;
        // st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes; a sparse file counts by
        // what is allocated, not by its length.
        return core::saturating_mul(static_cast<std::uint64_t>(st.st_blocks), 512);
    }
    if (!S_ISDIR(st.st_mode))
        return 0;
    std::uint64_t total = 0;
    for (const std::string& name : core::list_names(path))
        total = core::saturating_add(total, tree_bytes(path / name, seen));
    return total;
}

bool is_directory_followed(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The walk's candidates in the order found, each path once.
std::vector<fs::path> candidate_bundles(const SystemRoots& roots)
{
    std::vector<fs::path> found;
    std::set<fs::path> seen;
    // The set only answers whether a path was met before; the vector keeps the walk order, which
    // the set would lose.
    const auto take = [&](fs::path path) {
        if (seen.insert(path).second)
            found.push_back(std::move(path));
    };
    for (const fs::path& root : application_roots(roots)) {
        for (const std::string& name : core::list_names(root)) {
            const fs::path entry = root / name;
            // Any letter case passes here, and the callers narrow it to the exact extension later.
            // A match is not searched for further bundles inside it.
            if (has_app_extension_ci(entry)) {
                take(entry);
                continue;
            }
            if (!is_directory_followed(entry))
                continue;
            for (const std::string& inner : core::list_names(entry))
                if (has_app_extension_ci(entry / inner))
                    take(entry / inner);
        }
    }
    return found;
}

// A failed lstat or a time before 1970 leaves `modified` empty. A time in the future is kept, but
// the age stays 0. Partial days are cut off: 172799 seconds are 1 day.
void set_times(InstalledApp& app, const fs::path& bundle, std::int64_t now)
{
    struct stat st {};
    if (::lstat(bundle.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0)
        return;
    app.modified = st.st_mtim.tv_sec;
    if (*app.modified <= now)
        app.age_days = static_cast<std::uint64_t>((now - *app.modified) / kSecondsPerDay);
}

// Shared by the full record and the identity listing, so both give a bundle the same name. The
// path keeps its exact bytes, while the fallback name is made valid UTF-8.
AppIdentity identity_of(const fs::path& bundle, const std::optional<InfoPlist>& info)
{
    AppIdentity identity{bundle.native(), "", core::lossy_utf8(core::name_stem(bundle.filename().native()))};
    if (info) {
        identity.bundle_id = info->bundle_id;
        if (info->name)
            identity.name = *info->name;
    }
    return identity;
}

}  // namespace

void to_json(core::Json& out, const InstalledApp& app)
{
    // An empty optional becomes a default-constructed Json, so the key is present either way.
    const auto optional = [](const auto& value) { return value ? core::Json(*value) : core::Json(); };
    out = core::Json::object();
    out["path"] = core::wire_path(app.path);
    out["name"] = app.name;
    out["bundle_id"] = app.bundle_id;
    out["version"] = optional(app.version);
    out["icon_path"] = app.icon_path ? core::Json(core::wire_path(*app.icon_path)) : core::Json();
    if (app.icon_png)
        out["icon_png"] = *app.icon_png;
    out["app_size"] = app.app_size;
    out["modified"] = optional(app.modified);
    out["age_days"] = app.age_days;
    out["last_used"] = optional(app.last_used);
    out["days_since_used"] = optional(app.days_since_used);
}

std::uint64_t bundle_disk_size(const fs::path& bundle)
{
    // The set is new for each call, so a file linked from two bundles counts once in each of them.
    SeenFiles seen;
    return tree_bytes(bundle, seen);
}

std::optional<InstalledApp> read_app_info(const fs::path& bundle)
{
    if (!has_app_extension_exact(bundle) || !is_directory_followed(bundle))
        return std::nullopt;
    const auto info = read_info_plist(bundle);
    const AppIdentity identity = identity_of(bundle, info);
    InstalledApp app;
    app.path = identity.path;
    app.name = identity.name;
    app.bundle_id = identity.bundle_id;
    if (info)
        app.version = info->version;
    if (auto icon = bundle_icon_path(bundle, info ? info->icon_file : std::nullopt))
        app.icon_path = icon->native();
    app.app_size = bundle_disk_size(bundle);
    // One reading of the clock serves both the age and the days since use.
    const std::int64_t now = now_unix();
    set_times(app, bundle, now);
    app.last_used = bundle_last_used(bundle);
    // A last use at or after `now` counts as 0 days; a negative day count would turn into a huge
    // unsigned one.
    if (app.last_used)
        app.days_since_used = *app.last_used < now ? static_cast<std::uint64_t>((now - *app.last_used) / kSecondsPerDay) : 0;
    return app;
}

std::vector<InstalledApp> list_installed_apps(const SystemRoots& roots)
{
    const std::vector<fs::path> bundles = candidate_bundles(roots);
    // Sized beforehand so that each task writes only the slot of its own index. That needs no lock
    // and keeps the walk order, whichever task ends first.
    std::vector<std::optional<InstalledApp>> read(bundles.size());
    tbb::parallel_for(std::size_t{0}, bundles.size(), [&](std::size_t i) { read[i] = read_app_info(bundles[i]); });

    std::vector<std::pair<std::string, InstalledApp>> keyed;
    // The lowercased key is made before emplace_back moves the record, so the name is still there
    // to read. Making it here also spares the sort from lowercasing in every comparison.
    for (std::size_t i = 0; i < bundles.size(); ++i)
        if (read[i] && !is_apple_bundle(bundles[i], read[i]->bundle_id))
            keyed.emplace_back(core::unicode_lower(read[i]->name), std::move(*read[i]));
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, InstalledApp>::first);

    std::vector<InstalledApp> apps;
    apps.reserve(keyed.size());
    for (auto& [key, app] : keyed)
        apps.push_back(std::move(app));
    return apps;
}

std::vector<AppIdentity> installed_app_identities(const SystemRoots& roots)
{
    std::vector<AppIdentity> identities;
    // The same two conditions as in read_app_info, so both listings accept the same bundles.
    for (const fs::path& bundle : candidate_bundles(roots))
        if (has_app_extension_exact(bundle) && is_directory_followed(bundle))
            identities.push_back(identity_of(bundle, read_info_plist(bundle)));
    return identities;
}

std::vector<InstalledApp> installed_apps_with_icons(const SystemRoots& roots)
{
    std::vector<InstalledApp> apps = list_installed_apps(roots);
    // A value from check_safe_path means the path is refused. Filtering first saves the icon work
    // for bundles that won't be shown.
    std::erase_if(apps, [](const InstalledApp& app) { return safety::check_safe_path(app.path).has_value(); });
    for (InstalledApp& app : apps)
        app.icon_png = app_icon_png(app.path);
    return apps;
}

}  // namespace brisklane::apps
