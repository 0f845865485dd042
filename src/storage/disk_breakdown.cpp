/*
 * Splits the used space of the boot volume into named categories and turns the result into JSON.
 * get_disk_breakdown first collects what can fail (free space, home folder, device), then measures
 * the folder categories in parallel and asks the disk tool for the system's share. scale_to_used
 * comes last, because it needs every measured size to fit them into the used space and to work out
 * the remainder. The category table fixes the order of the folder sums, which are matched to their
 * labels by index.
 */
#include "storage/disk_breakdown.h"

#include <array>
#include <span>
#include <string_view>

#include <tbb/parallel_for.h>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/json.h"
#include "platform/os_error.h"
#include "storage/device_size.h"
#include "storage/diskutil.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;

// The views and the span own nothing; they point at the constant tables below, which live as long
// as the program.
struct FolderCategory {
    std::string_view id;
    std::string_view label;
    std::span<const std::string_view> roots;  // "~/…" below the home folder; others below the system root
};

constexpr std::array<std::string_view, 3> kPhotosRoots = {"~/Pictures", "~/Movies", "~/Music"};
constexpr std::array<std::string_view, 24> kDeveloperRoots = {
    "~/Library/Developer", "/Library/Developer", "~/Library/Containers/com.docker.docker",
    "~/Library/Group Containers/group.com.docker", "~/.docker", "~/.colima", "~/.lima", "~/.orbstack", "~/.npm",
    "~/.yarn", "~/.pnpm-store", "~/Library/pnpm", "~/.nvm", "~/.cargo", "~/.rustup", "~/.gradle", "~/.m2", "~/.conda",
    "~/miniforge3", "~/miniconda3", "~/anaconda3", "~/.pyenv", "~/Library/Android", "~/.android"};
constexpr std::array<std::string_view, 2> kApplicationsRoots = {"/Applications", "~/Applications"};
constexpr std::array<std::string_view, 4> kDocumentsRoots = {"~/Documents", "~/Desktop", "~/Downloads",
                                                             "~/Library/Mobile Documents"};
// The desktop's Trash, where moves to the Trash go, beside the older `~/.Trash`.
constexpr std::array<std::string_view, 5> kCachesRoots = {"~/Library/Caches", "~/Library/Logs", "~/.Trash",
                                                          "~/.local/share/Trash", "~/.cache"};

constexpr std::array<FolderCategory, 5> kFolderCategories = {{
    {"photos", "Photos & Media", kPhotosRoots},
    {"developer", "Developer", kDeveloperRoots},
    {"applications", "Applications", kApplicationsRoots},
    {"documents", "Documents", kDocumentsRoots},
    {"caches", "Caches & Junk", kCachesRoots},
}};

// Tells the two kinds of root apart by their first characters: with home "/home/a", "~/Movies"
// becomes "/home/a/Movies"; with system root "/mnt/x", "/Applications" becomes
// "/mnt/x/Applications".
fs::path root_path(std::string_view root, const fs::path& home, const fs::path& system_root)
{
    if (root.starts_with("~/"))
        return home / root.substr(2);
    // The leading slash has to go, since joining a path with an absolute one drops the left side
    // and would lose `system_root`.
    return system_root / root.substr(1);
}

// Every root of every folder category measured at once; the sums in category order.
std::vector<std::uint64_t> measure_folder_categories(const fs::path& home, std::uint64_t device, const fs::path& system_root)
{
    struct Root {
        std::size_t category;
        fs::path path;
    };
    // The roots are flattened into one list, each with its category's index, so that a category
    // with many roots is spread over the threads like the others. A root that does not exist stays
    // in the list and measures 0.
    std::vector<Root> roots;
    for (std::size_t c = 0; c < kFolderCategories.size(); ++c)
        for (std::string_view root : kFolderCategories[c].roots)
            roots.push_back(Root{c, root_path(root, home, system_root)});
    // Sized beforehand so that each parallel step writes only its own element and no lock is
    // needed; the sums are formed afterwards on one thread.
    std::vector<std::uint64_t> sizes(roots.size());
    tbb::parallel_for(std::size_t{0}, roots.size(),
                      [&](std::size_t i) { sizes[i] = allocated_size_on_device(roots[i].path, device); });
    std::vector<std::uint64_t> sums(kFolderCategories.size());
    for (std::size_t i = 0; i < roots.size(); ++i)
        sums[roots[i].category] = core::saturating_add(sums[roots[i].category], sizes[i]);
    return sums;
}

std::uint64_t system_volume_bytes(std::uint32_t limit_secs)
{
    // Saves starting a process where the tool is absent. The time limit applies to each of the two
    // questions, so together they can take twice `limit_secs`.
    if (!has_diskutil())
        return 0;
    const auto info = diskutil_output({"info", "-plist", "/"}, limit_secs);
    if (!info)
        return 0;
    const auto list = diskutil_output({"apfs", "list", "-plist"}, limit_secs);
    return list ? apfs_system_volume_bytes(*info, *list) : 0;
}

}  // namespace

void to_json(core::Json& out, const BreakdownCategory& category)
{
    out = core::Json::object();
    out["id"] = category.id;
    out["label"] = category.label;
    out["size"] = category.size;
}

void to_json(core::Json& out, const DiskBreakdown& breakdown)
{
    out = core::Json::object();
    out["volume_name"] = breakdown.volume_name;
    out["total"] = breakdown.total;
    out["used"] = breakdown.used;
    out["free"] = breakdown.free;
    out["categories"] = breakdown.categories;
}

std::vector<BreakdownCategory> scale_to_used(std::vector<BreakdownCategory> measured, std::uint64_t used)
{
    const std::uint64_t sum = core::saturating_sum(measured, [](const BreakdownCategory& c) { return c.size; });
    if (sum > used) {
        // With `used` 100 and sizes 120 and 80 the sum is 200 and the factor 0.5, giving 60 and 40
        // and leaving 0 for "other". A sum of 0 never gets here, so there is no division by zero.
        const double factor = static_cast<double>(used) / static_cast<double>(sum);
        for (BreakdownCategory& category : measured)
            category.size = static_cast<std::uint64_t>(static_cast<double>(category.size) * factor);
    }
    // Summed again because truncation loses bytes: three sizes of 1 with `used` 2 all become 0,
    // and "other" then takes the full 2.
    const std::uint64_t scaled = core::saturating_sum(measured, [](const BreakdownCategory& c) { return c.size; });
    measured.push_back(BreakdownCategory{"other", "Other", core::saturating_sub(used, scaled)});
    return measured;
}

std::expected<DiskBreakdown, std::string> get_disk_breakdown(const BreakdownSources& sources)
{
    auto space = core::volume_free_space("/");
    if (!space)
        return std::unexpected(space.error());
    const auto home_text = core::home_env();
    if (!home_text)
        return std::unexpected(std::string("HOME is not set"));
    const fs::path home(*home_text);
    // The device of the home folder, not of "/", decides what counts: a root such as
    // "/Applications" adds 0 when it lies on another device.
    const auto device = device_of(home);
    if (!device)
        return std::unexpected("Cannot read home folder: " + platform::os_error_text(device.error()));

    const auto sums = measure_folder_categories(home, *device, sources.system_root);
    std::vector<BreakdownCategory> measured;
    for (std::size_t c = 0; c < kFolderCategories.size(); ++c)
        measured.push_back(BreakdownCategory{std::string(kFolderCategories[c].id), std::string(kFolderCategories[c].label), sums[c]});
    // Appended before the scaling, so the system's share shrinks by the same factor as the folders
    // and "other" stays last.
    measured.push_back(BreakdownCategory{"macos", "macOS", system_volume_bytes(sources.volumes.disk_tool_limit_secs)});

    DiskBreakdown breakdown;
    breakdown.volume_name = boot_volume_name(sources.volumes);
    breakdown.total = space->total_bytes;
    breakdown.free = space->available_bytes;
    // Saturating, so an available figure above the total gives 0 used instead of wrapping round to
    // a huge number.
    breakdown.used = core::saturating_sub(space->total_bytes, space->available_bytes);
    breakdown.categories = scale_to_used(std::move(measured), breakdown.used);
    return breakdown;
}

}  // namespace brisklane::storage
