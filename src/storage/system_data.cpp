/*
 * Breaks down part of the startup disk's use into labelled items, each with a size in bytes or a
 * count, and writes the result as JSON. measure_system_data drives the work: it asks volume
 * queries, command-line tools and folder measurements one after the other, and the order of those
 * steps is the order of the items. A query that gives no answer leaves its item out, while a
 * folder item reads 0 when the device is unknown. The tool output goes through parse_swap_usage
 * and support_volume_bytes, which work on text alone. A last pass adds up the sizes that belong in
 * the total.
 */
#include "storage/system_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/property_list.h"
#include "core/runner.h"
#include "core/volume_space.h"
#include "platform/swap_usage.h"
#include "platform/tool_table.h"
#include "storage/device_size.h"
#include "storage/diskutil.h"
#include "storage/local_snapshots.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using core::PlistNode;

// System folders of each part, below the system root. Linux keeps the same kinds of files in
// /var/cache and /var/log; on macOS /var leads to /private/var, which is listed already.
#ifdef __APPLE__
constexpr std::string_view kSystemCacheFolders[] = {"Library/Caches"};
// These paths must stay relative: joining an absolute path to the system root would discard the
// root.
constexpr std::string_view kSystemLogFolders[] = {"Library/Logs", "private/var/log"};
#else
constexpr std::string_view kSystemCacheFolders[] = {"Library/Caches", "var/cache"};
constexpr std::string_view kSystemLogFolders[] = {"Library/Logs", "private/var/log", "var/log"};
#endif

// Compared exactly, letter case included, with a volume's first role.
constexpr std::string_view kSupportRoles[] = {"VM", "Update", "Preboot", "Recovery"};

std::optional<std::uint64_t> swap_in_use(const SystemDataSources& sources)
{
    // When sysctl is available its answer is final: a failed run or unreadable output gives
    // nothing and does not fall back to proc_root.
    if (platform::tool_path("sysctl")) {
        const auto output = core::run_capture("sysctl", {"vm.swapusage"}, kSwapQueryLimitSecs);
        return output ? parse_swap_usage(*output) : std::nullopt;
    }
    return platform::swap_used_bytes(sources.proc_root);
}

std::optional<std::uint64_t> support_volumes_in_use()
{
    if (!has_diskutil())
        return std::nullopt;
    // The first query tells which container the system was started from, the second lists all
    // containers. Both are needed, so either one failing makes the size unknown rather than 0.
    const auto info = diskutil_output({"info", "-plist", "/"}, kSupportVolumesQueryLimitSecs);
    if (!info)
        return std::nullopt;
    const auto list = diskutil_output({"apfs", "list", "-plist"}, kSupportVolumesQueryLimitSecs);
    if (!list)
        return std::nullopt;
    return support_volume_bytes(*info, *list);
}

// What the folders take on `device`; 0 for every folder when the device is unknown. The device
// comes as device_of gives it: copied into a std::optional, g++ 12 warned it may be used
// uninitialized, a false positive.
std::uint64_t folders_size(const std::vector<fs::path>& folders, const std::expected<std::uint64_t, int>& device)
{
    std::uint64_t total = 0;
    if (!device)
        return 0;
    // Each folder is measured by itself and added, so a list should not name a folder together
    // with one inside it.
    for (const fs::path& folder : folders)
        total = core::saturating_add(total, allocated_size_on_device(folder, *device));
    return total;
}

// Joins two failures, text that did not parse and a root of another kind, into one empty result
// for the caller to test.
std::optional<PlistNode> dictionary(const std::optional<core::PlistDocument>& document)
{
    if (!document || document->root().kind() != PlistNode::Kind::Dictionary)
        return std::nullopt;
    return document->root();
}

// Only the first role counts: a volume with the roles "VM" and "Data" in that order matches, in
// the reverse order it does not. Missing or empty roles, or a first one that is not a string, mean
// no match.
bool is_support_volume(const PlistNode& volume)
{
    const auto roles = volume.member("Roles");
    if (!roles)
        return false;
    const auto elements = roles->elements();
    if (elements.empty())
        return false;
    const auto first = elements.front().string();
    return first && std::find(std::begin(kSupportRoles), std::end(kSupportRoles), *first) != std::end(kSupportRoles);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const SystemDataItem& item)
{
    // Missing bytes, count or view are written as null, which keeps an unknown size distinct from
    // a measured 0.
    out = {{"id", item.id}, {"label", item.label}, {"bytes", item.bytes ? core::Json(*item.bytes) : core::Json()},
        {"count", item.count ? core::Json(*item.count) : core::Json()}, {"explain", item.explain},
        {"cleanable", item.cleanable}, {"view", item.view ? core::Json(*item.view) : core::Json()}};
}

void to_json(nlohmann::ordered_json& out, const SystemDataBreakdown& breakdown)
{
    out = {{"items", breakdown.items}, {"measured_bytes", breakdown.measured_bytes}};
}

// An item is cleanable exactly when it names a view, so the two cannot disagree. The count is left
// empty; the snapshots item sets its own afterwards.
SystemDataItem new_system_data_item(std::string id, std::string label, std::string explain,
    std::optional<std::uint64_t> bytes, std::optional<std::string> view)
{
    return SystemDataItem{.id = std::move(id), .label = std::move(label), .bytes = bytes, .explain = std::move(explain),
        .cleanable = view.has_value(), .view = std::move(view)};
}

// For "total = 2048.00M used = 512.50M free = 1535.50M" the word after the marker is "512.50M",
// and 512.5 times 1,048,576 gives 537,395,200 bytes. Nothing is returned when the marker, the
// number or a known unit is missing.
std::optional<std::uint64_t> parse_swap_usage(std::string_view text)
{
    constexpr std::string_view marker = "used =";
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(at + marker.size());
    // Ends the search at a second marker, if there is one. Otherwise find gives npos and substr
    // keeps all the text.
    rest = rest.substr(0, rest.find(marker));
    const std::size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return std::nullopt;
    // When the word ends the text, the count becomes very large and substr cuts it to what is
    // there.
    const std::string_view word = rest.substr(start, rest.find_first_of(" \t\r\n", start) - start);
    // A number and its unit take at least two characters.
    if (word.size() < 2)
        return std::nullopt;
    double multiplier = 0;
    switch (word.back()) {
    case 'K': multiplier = 1024.0; break;
    case 'M': multiplier = 1024.0 * 1024.0; break;
    case 'G': multiplier = 1024.0 * 1024.0 * 1024.0; break;
    // A number without a unit is refused instead of being read as bytes.
    default: return std::nullopt;
    }
    const std::string_view number = word.substr(0, word.size() - 1);
    const auto value = core::parse_number(number);  // locale-free
    if (!value)
        return std::nullopt;
    const double bytes = *value * multiplier;
    // Zero, negative and NaN values count as no swap in use. This also keeps the cast below
    // defined, since a NaN or a value of -1 or less cannot be converted to an unsigned integer.
    if (std::isnan(bytes) || bytes <= 0)
        return 0;
    // The cast is undefined from 2^64 upwards, so such values become the largest 64-bit number.
    if (bytes >= 18446744073709551616.0)  // 2^64
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

// Nothing is returned when either text lacks the expected structure; 0 means the lists were
// readable but no matching volume held a usable size.
std::optional<std::uint64_t> support_volume_bytes(std::string_view boot_info_plist, std::string_view apfs_list_plist)
{
    const auto info_document = core::PlistDocument::parse(boot_info_plist);
    const auto list_document = core::PlistDocument::parse(apfs_list_plist);
    const auto info = dictionary(info_document);
    const auto list = dictionary(list_document);
    if (!info || !list)
        return std::nullopt;
    const auto container = info->string_member("APFSContainerReference");
    const auto containers = list->member("Containers");
    if (!container || !containers || containers->kind() != PlistNode::Kind::Array)
        return std::nullopt;
    std::uint64_t total = 0;
    for (const PlistNode& entry : containers->elements()) {
        // Other containers, such as those of external disks, are passed over. An entry without a
        // reference compares unequal and is skipped too.
        if (entry.kind() != PlistNode::Kind::Dictionary || entry.string_member("ContainerReference") != *container)
            continue;
        const auto volumes = entry.member("Volumes");
        if (!volumes)
            continue;
        for (const PlistNode& volume : volumes->elements()) {
            if (volume.kind() != PlistNode::Kind::Dictionary || !is_support_volume(volume))
                continue;
            const auto capacity = volume.member("CapacityInUse");
            // A negative integer would wrap around; it counts as nothing, like any other type.
            const bool whole = capacity && capacity->kind() == PlistNode::Kind::Integer && capacity->unsigned_integer()
                && *capacity->unsigned_integer() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            // An unusable size adds 0 and does not void the rest: volumes of 2,000,000 and 500,000
            // bytes and one without a size give 2,500,000.
            total = core::saturating_add(total, whole ? *capacity->unsigned_integer() : 0);
        }
    }
    return total;
}

SystemDataBreakdown measure_system_data(const SystemDataSources& sources)
{
    const auto home = core::home_env();
    SystemDataBreakdown breakdown;
    auto& items = breakdown.items;

    if (const auto space = core::volume_free_space("/"))
        items.push_back(new_system_data_item("purgeable", "Purgeable space",
            "Space macOS reclaims automatically when it needs room (caches, old snapshots). It is counted as available.",
            space->purgeable_bytes, std::nullopt));

    if (const auto snapshots = tmutil_list_local_snapshots()) {
        auto item = new_system_data_item("snapshots", "Local snapshots",
            "Time Machine and macOS-update snapshots. Their size is shared with your files, so macOS reports a count, not bytes.",
            std::nullopt, "snapshots");
        // The count field has 32 bits, so a longer list is capped instead of wrapping round.
        item.count = static_cast<std::uint32_t>(std::min<std::size_t>(snapshots->size(), std::numeric_limits<std::uint32_t>::max()));
        items.push_back(std::move(item));
    }

    // A known 0 is still listed here, unlike the support volumes below, which appear only with a
    // size above 0.
    if (const auto swap = swap_in_use(sources))
        items.push_back(new_system_data_item("swap", "Swap memory",
            "Disk space macOS uses as overflow when RAM is full. It shrinks on its own after a restart.", *swap, std::nullopt));

    if (const auto support = support_volumes_in_use(); support && *support != 0)
        items.push_back(new_system_data_item("apfs_system", "macOS support volumes",
            "Preboot, Recovery, VM and Update volumes macOS needs to start up and update. Not removable.", *support, std::nullopt));

    // The boot device, not the home folder's: these are the parts of the startup disk.
    const auto device = device_of(sources.system_root);
    // Dereferences home, so it may be called only where home has been checked.
    const auto home_folder = [&](std::string_view relative) { return fs::path(*home) / relative; };

    // Without a home folder the item is still added and covers the system folders alone; the logs
    // below work the same way.
    std::vector<fs::path> caches;
    if (home)
        caches.push_back(home_folder("Library/Caches"));
    for (const std::string_view folder : kSystemCacheFolders)
        caches.push_back(sources.system_root / folder);
    items.push_back(new_system_data_item("caches", "App and system caches",
        "Temporary files apps keep to run faster. Safe to clear; apps rebuild what they need.", folders_size(caches, device), "junk"));

    std::vector<fs::path> logs;
    if (home)
        logs.push_back(home_folder("Library/Logs"));
    for (const std::string_view folder : kSystemLogFolders)
        logs.push_back(sources.system_root / folder);
    items.push_back(new_system_data_item("logs", "Logs and diagnostics",
        "Records apps and macOS write about what they did. Rarely needed after a few days.", folders_size(logs, device), "junk"));

    // Both items lie wholly in the home folder and are left out without one. The backups get no
    // view and so are not cleanable.
    if (home) {
        items.push_back(new_system_data_item("developer", "Developer files",
            "Xcode build data, simulators and device support files. Rebuilt on demand.",
            folders_size({home_folder("Library/Developer")}, device), "devjunk"));
        items.push_back(new_system_data_item("ios_backups", "iPhone and iPad backups",
            "Local device backups made through Finder. Delete only the ones you no longer need.",
            folders_size({home_folder("Library/Application Support/MobileSync")}, device), std::nullopt));
    }

    // Purgeable space is counted as available, and macOS keeps swap files on the VM volume, which
    // the support volumes already include. Items without bytes, such as snapshots, add nothing.
    // With purgeable 5, swap 2, support volumes 3, caches 4 and logs 1, the total is 8.
    for (const SystemDataItem& item : items)
        if (item.id != "purgeable" && item.id != "swap" && item.bytes)
            breakdown.measured_bytes = core::saturating_add(breakdown.measured_bytes, *item.bytes);
    return breakdown;
}

}  // namespace brisklane::storage
