/*
 * Turns the text, plist and JSON output of command-line tools, plus sysfs readings, into health
 * records for the battery, the boot disk and the list of drives. The two read functions at the end
 * pick the route: where the tool table has the macOS tool they parse its output, otherwise they
 * take the Linux path. There a drive is built in two steps, first from lsblk with an unknown
 * status, then completed from smartctl and sysfs, which needs the id set by the first step. A
 * failed tool run travels on as empty text, which the parsers turn into empty or unknown fields
 * instead of an error. Nothing is remembered between calls.
 */
#include "monitor/hardware_health.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/file_read.h"
#include "core/runner.h"
#include "core/text.h"
#include "monitor/tool_text.h"
#include "platform/sysfs_power.h"
#include "platform/tool_table.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t text_tool_limit_secs = 5;
// A limit for each run, not for the whole listing: three disks mean one list and three info runs,
// so the limits add up to 40 s.
constexpr std::uint32_t diskutil_limit_secs = 10;
// The comparison is strict: 80 still counts as healthy, 79 as degraded.
constexpr std::uint32_t healthy_capacity_percent = 80;
// Used both for a plist without a status and for a Linux drive without a verdict, so the two
// routes report the same text.
constexpr std::string_view not_supported = "Not Supported";

// ---- Battery ----

BatteryHealth battery_from_facts(std::optional<std::uint32_t> cycles, std::optional<std::uint32_t> capacity,
    std::string condition)
{
    // The status starts as unknown and changes only on evidence. A cycle count is not evidence:
    // 500 cycles with no capacity and no condition stays unknown.
    BatteryHealth battery{cycles, capacity, std::move(condition), HealthStatus::Unknown};
    const bool low = capacity && *capacity < healthy_capacity_percent;
    // One bad sign is enough: 79 % with "Normal" is degraded, and so is 95 % with any other
    // condition. The empty text is excluded first, or a battery that reports no condition would
    // count as degraded.
    if (low || (!battery.condition.empty() && !core::equals_ascii_ci(battery.condition, "Normal")))
        battery.status = HealthStatus::Degraded;
    else if (!battery.condition.empty() || capacity)
        battery.status = HealthStatus::Healthy;
    return battery;
}

// A capacity the kernel derives from the charge the battery holds when full against its design.
std::optional<std::uint32_t> linux_capacity_percent(const platform::BatteryReading& reading)
{
    // A design charge of zero would make the division below meaningless, so it is treated like a
    // missing one.
    if (!reading.full || !reading.full_design || *reading.full_design == 0)
        return std::nullopt;
    // Multiplying as double avoids integer overflow. A full charge of 4500 against a design of
    // 5000 gives 90.
    const double percent = static_cast<double>(*reading.full) * 100.0 / static_cast<double>(*reading.full_design);
    // A battery can hold more than its design charge: 5200 of 5000 is 104 and is reported as 100.
    // Rounding comes before the threshold test, so 79.5 becomes 80 and passes as healthy.
    return static_cast<std::uint32_t>(std::min(std::round(percent), 100.0));
}

// The kernel's health word in the profiler's terms: "Good" is the normal condition, "Unknown"
// says nothing, anything else (Overheat, Dead, Cold, …) is a condition to report.
std::string linux_condition(std::string_view health)
{
    if (health == "Good")
        return "Normal";
    // The empty text is what battery_from_facts reads as no evidence either way.
    if (health.empty() || health == "Unknown")
        return {};
    return std::string(health);
}

std::optional<BatteryHealth> linux_battery(const std::filesystem::path& sys_root)
{
    const auto supplies = platform::read_power_supplies(sys_root);
    if (!supplies.battery)
        return std::nullopt;
    const auto& reading = *supplies.battery;
    auto capacity = linux_capacity_percent(reading);
    auto condition = linux_condition(reading.health);
    // A battery entry without one of these three facts is reported as no battery, the rule
    // parse_battery_health also follows.
    if (!reading.cycle_count && !capacity && condition.empty())
        return std::nullopt;
    return battery_from_facts(reading.cycle_count, capacity, std::move(condition));
}

// ---- Boot disk ----

HealthStatus boot_disk_status(std::string_view smart)
{
    const std::string lowered = core::ascii_lower(smart);
    if (lowered == "verified")
        return HealthStatus::Healthy;
    if (lowered.find("fail") != std::string::npos)
        return HealthStatus::Degraded;
    // "Not Supported" and the empty text of a failed run both end here, so a missing answer is
    // never shown as a failing disk.
    return HealthStatus::Unknown;
}

// Maps a run without a result to empty text, so callers can hand the return value straight to a
// parser.
std::string text_of_run(std::string_view tool, std::vector<std::string> args, std::uint32_t limit)
{
    return core::run_capture_ok(core::Command{.program = std::string(tool), .args = std::move(args)}, limit).value_or("");
}

// Takes two steps, because "/" is a volume and the hardware facts belong to the disk beneath it.
// If the volume text names the store "disk0s2", the second run asks about "disk0". Without a
// store, the disk text stays empty and the volume text supplies every field.
DiskHealth macos_boot_disk()
{
    const std::string volume = text_of_run("diskutil", {"info", "/"}, text_tool_limit_secs);
    std::string disk;
    if (auto store = colon_field_value(volume, "APFS Physical Store")) {
        if (const auto name = whole_disk_name(*store); !name.empty())
            disk = text_of_run("diskutil", {"info", name}, text_tool_limit_secs);
    }
    return parse_disk_health(disk, volume);
}

// ---- Drive list ----

struct FreePlist {
    // unique_ptr calls this only for a pointer that is not null, so a document that failed to
    // parse needs no check here.
    void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
using PlistDocument = std::unique_ptr<void, FreePlist>;

// The result owns the whole tree; the nodes that the helpers below return are borrowed from it.
PlistDocument parse_plist(std::string_view bytes)
{
    plist_t root = nullptr;
    // The library takes a 32-bit length. A longer document is refused, since the cast would cut
    // its length and parse only a part. When parsing is skipped, root stays null.
    if (!bytes.empty() && bytes.size() <= UINT32_MAX)
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistDocument(root);
}

// The returned node lives only as long as the document, so callers keep the document in a local
// variable while they use it. A null document and a root of another type both give null.
plist_t top_dictionary(const PlistDocument& doc)
{
    const auto root = static_cast<plist_t>(doc.get());
    return root != nullptr && plist_get_node_type(root) == PLIST_DICT ? root : nullptr;
}

// Keeps absent and empty apart: a missing key or a value of another type gives nothing, while an
// empty string gives an empty text.
std::optional<std::string> string_member(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // The text belongs to the node, so it is copied here and the result can outlive the document.
    return text == nullptr ? std::string() : std::string(text, length);
}

// A missing key or another type reads as false, so a drive without "Internal" is sorted among the
// external ones.
bool bool_member(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN)
        return false;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

// Gives nothing only when the key is absent; a value of another type gives 0. parse_drive_plist
// depends on the difference, since only an absent "TotalSize" makes it look at "Size".
std::optional<std::uint64_t> uint_member(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr)
        return std::nullopt;
    if (plist_get_node_type(node) != PLIST_UINT)
        return std::uint64_t{0};
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value;
}

// Which system says a drive reports no status: the reasons differ.
enum class SummaryFor { Macos, Linux };

// Only the unknown status has a text that depends on the system. The views point at string
// literals, so they stay valid after the call.
std::string_view drive_summary(HealthStatus status, SummaryFor system = SummaryFor::Macos)
{
    switch (status) {
    case HealthStatus::Healthy: return "No failure predicted by S.M.A.R.T.";
    case HealthStatus::Degraded: return "S.M.A.R.T. predicts this drive may fail. Back up your data now.";
    case HealthStatus::Unknown: break;
    }
    if (system == SummaryFor::Linux)
        return "This drive doesn't report S.M.A.R.T. status here (common for virtual disks and USB enclosures; "
               "reading it needs smartmontools and access to the disk).";
    return "This drive doesn't report S.M.A.R.T. status to macOS (common for USB enclosures).";
}

// Case matters here, unlike in boot_disk_status: "verified" is healthy there but unknown here.
HealthStatus drive_status(std::string_view smart)
{
    if (smart == "Verified")
        return HealthStatus::Healthy;
    if (smart == "Failing")
        return HealthStatus::Degraded;
    return HealthStatus::Unknown;
}

// No exit status is examined at this point. The output goes to the plist parsers, which drop
// whatever is not a usable document.
std::optional<std::string> run_diskutil(std::string first, std::string second, std::string third)
{
    auto output = core::run_with_timeout(
        core::Command{.program = "diskutil", .args = {std::move(first), std::move(second), std::move(third)}},
        diskutil_limit_secs);
    if (!output)
        return std::nullopt;
    return std::move(output->stdout_bytes);
}

// ---- Linux: lsblk ----

constexpr std::uint32_t lsblk_limit_secs = 5;

LinuxDrives read_lsblk()
{
    // The -b flag makes lsblk print sizes as plain byte counts, so json_size has no unit suffixes
    // to handle. A failed run parses to no drives and no boot disk.
    return parse_lsblk_drives(text_of_run("lsblk",
        {"-J", "-b", "-o", "NAME,TYPE,MODEL,TRAN,ROTA,RM,HOTPLUG,SIZE,MOUNTPOINTS"}, lsblk_limit_secs));
}

// lsblk prints null for a column it cannot fill, such as the model of some disks. That is not a
// string, so it becomes the empty text like a missing key.
std::string json_text(const core::Json& node, std::string_view key)
{
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool json_true(const core::Json& node, std::string_view key)
{
    const auto it = node.find(key);
    // lsblk before 2.33 wrote flags as the texts "0" and "1".
    return it != node.end() && ((it->is_boolean() && it->get<bool>()) || (it->is_string() && *it == "1"));
}

// Searches a disk and everything stacked on it. With sda holding sda1, and sda1 holding dm-0
// mounted at "/", the two nested calls make the answer true for sda, although dm-0 itself is never
// listed as a drive.
bool mounts_root(const core::Json& node)
{
    // Both spellings are accepted, one text or an array. The array can hold null for something not
    // mounted, hence the string test on each element.
    for (const char* key : {"mountpoints", "mountpoint"}) {
        const auto it = node.find(key);
        if (it == node.end())
            continue;
        if ((it->is_string() && *it == "/") || (it->is_array() && std::ranges::any_of(*it, [](const core::Json& m) {
                return m.is_string() && m == "/";
            })))
            return true;
    }
    // The recursion ends at a node without a "children" array.
    const auto children = node.find("children");
    return children != node.end() && children->is_array() && std::ranges::any_of(*children, mounts_root);
}

// Disks the kernel backs with memory, files or other block devices, not hardware.
bool is_virtual_disk(std::string_view name)
{
    // These match only at the start of the name, so "ram" does not cover "zram0" and both prefixes
    // are needed.
    for (std::string_view prefix : {"zram", "ram", "loop", "dm-", "md", "nbd"})
        if (name.starts_with(prefix))
            return true;
    return false;
}

// The bus in the words the macOS tools use; a transport lsblk names otherwise stays as it is.
std::string bus_name(std::string_view tran)
{
    constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"nvme", "NVMe"}, {"sata", "SATA"}, {"ata", "ATA"}, {"usb", "USB"}, {"sas", "SAS"}, {"scsi", "SCSI"}};
    for (const auto& [kernel, shown] : names)
        if (tran == kernel)
            return std::string(shown);
    // An empty transport also comes through here and leaves the protocol empty.
    return std::string(tran);
}

// Accepts the size as a number or as text, so 512 and "512" give the same result. A missing, null,
// negative or unreadable size becomes 0.
std::uint64_t json_size(const core::Json& node)
{
    const auto it = node.find("size");
    if (it == node.end())
        return 0;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_string())
        return parse_unsigned_field(it->get<std::string>()).value_or(0);
    return 0;
}

DriveHealth linux_drive(const core::Json& node)
{
    DriveHealth drive;
    drive.id = json_text(node, "name");
    drive.model = std::string(trim_blanks(json_text(node, "model")));
    const std::string tran = json_text(node, "tran");
    // One sign of being removable is enough to make the drive external. A USB disk whose rm flag
    // is false is still caught by its transport.
    drive.internal = tran != "usb" && !json_true(node, "rm") && !json_true(node, "hotplug");
    // json_true also gives false for a missing flag, so presence is tested first; otherwise a disk
    // without the field would be reported as solid state.
    drive.solid_state = node.contains("rota") && !json_true(node, "rota");
    drive.protocol = bus_name(tran);
    drive.size_bytes = json_size(node);
    // Provisional values: apply_smart_report later overwrites the status text, the status and the
    // summary together.
    drive.smart_status = std::string(not_supported);
    drive.status = HealthStatus::Unknown;
    drive.summary = std::string(drive_summary(drive.status, SummaryFor::Linux));
    return drive;
}

// ---- Linux: sysfs and smartctl ----

constexpr std::uint32_t smartctl_limit_secs = 5;

std::string sysfs_model(const std::filesystem::path& sys_root, const std::string& disk)
{
    // For the disk "sda" this reads block/sda/device/model under the root. An unreadable file
    // gives empty text, which leaves the lsblk model in place.
    return core::read_file(sys_root / "block" / disk / "device" / "model").value_or("");
}

// -n standby: a spun-down disk is left asleep (and reports nothing) rather than woken by every
// reading of the monitor. The exit status is a bit mask that is not 0 for a failing disk too,
// so the report is read whatever it is.
SmartReport read_smart_report(const std::string& disk)
{
    return parse_smartctl_report(
        core::run_capture("smartctl", {"--json", "-H", "-i", "-n", "standby", "/dev/" + disk}, smartctl_limit_secs)
            .value_or(""));
}

// Must run after linux_drive has set the id, which addresses both the smartctl run and the sysfs
// file.
void complete_linux_drive(DriveHealth& drive, const std::filesystem::path& sys_root)
{
    apply_smart_report(drive, read_smart_report(drive.id), sysfs_model(sys_root, drive.id));
}

}  // namespace

std::string_view health_status_name(HealthStatus status)
{
    // Without a default label, a compiler can warn when a status is added to the enum but not
    // named here.
    switch (status) {
    case HealthStatus::Healthy: return "healthy";
    case HealthStatus::Degraded: return "degraded";
    case HealthStatus::Unknown: break;
    }
    return "unknown";
}

void to_json(core::Json& out, const BatteryHealth& v)
{
    // A missing number is written as null instead of being left out, so readers find the same keys
    // every time. A missing condition is an empty text.
    out = {{"cycle_count", v.cycle_count ? core::Json(*v.cycle_count) : core::Json()},
        {"max_capacity_percent", v.max_capacity_percent ? core::Json(*v.max_capacity_percent) : core::Json()},
        {"condition", v.condition}, {"status", health_status_name(v.status)}};
}

void to_json(core::Json& out, const DiskHealth& v)
{
    out = {{"model", v.model}, {"smart_status", v.smart_status}, {"protocol", v.protocol},
        {"solid_state", v.solid_state}, {"status", health_status_name(v.status)}};
}

void to_json(core::Json& out, const HardwareHealth& v)
{
    out = {{"battery", v.battery ? core::Json(*v.battery) : core::Json()}, {"disk", v.disk}};
}

void to_json(core::Json& out, const DriveHealth& v)
{
    out = {{"id", v.id}, {"model", v.model}, {"internal", v.internal}, {"solid_state", v.solid_state},
        {"protocol", v.protocol}, {"size_bytes", v.size_bytes}, {"smart_status", v.smart_status},
        {"status", health_status_name(v.status)}, {"summary", v.summary}};
}

std::optional<std::string> colon_field_value(std::string_view text, std::string_view key)
{
    // The last line ends at text.size(), so start becomes one more than the size and the loop
    // stops. Empty text takes one pass over an empty line and finds nothing.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Only the first colon separates, so the line "Name: a:b" gives the value "a:b".
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !core::equals_ascii_ci(trim_blanks(line.substr(0, colon)), key))
            continue;
        if (const auto value = trim_blanks(line.substr(colon + 1)); !value.empty())
            return std::string(value);
    }
    return std::nullopt;
}

std::optional<BatteryHealth> parse_battery_health(std::string_view profiler_text)
{
    std::optional<std::uint32_t> cycles;
    if (auto text = colon_field_value(profiler_text, "Cycle Count"))
        cycles = parse_u32_field(*text);
    std::optional<std::uint32_t> capacity;
    if (auto text = colon_field_value(profiler_text, "Maximum Capacity")) {
        std::string_view value = *text;
        // The sign goes first and the blanks after it, so "87 %" becomes "87 " and then "87".
        while (value.ends_with('%'))
            value.remove_suffix(1);
        capacity = parse_u32_field(trim_blanks(value));
    }
    std::string condition = colon_field_value(profiler_text, "Condition").value_or("");
    if (!cycles && !capacity && condition.empty())
        return std::nullopt;
    return battery_from_facts(cycles, capacity, std::move(condition));
}

std::string whole_disk_name(std::string_view physical_store)
{
    if (physical_store.size() < 4 || !physical_store.starts_with("disk"))
        return std::string(physical_store);
    // Starts behind the four letters and stops at the first character that is not a digit:
    // "disk10s1" passes over 1 and 0, stops at "s" and gives "disk10".
    std::size_t end = 4;
    while (end < physical_store.size() && physical_store[end] >= '0' && physical_store[end] <= '9')
        ++end;
    return std::string(physical_store.substr(0, end));
}

DiskHealth parse_disk_health(std::string_view disk_text, std::string_view volume_text)
{
    // The fallback works key by key, so one result can mix both texts, for example the SMART
    // status of the disk with the protocol of the volume.
    const auto field = [&](std::string_view key) {
        if (auto value = colon_field_value(disk_text, key))
            return *value;
        return colon_field_value(volume_text, key).value_or("");
    };
    DiskHealth disk;
    disk.smart_status = field("SMART Status");
    disk.model = field("Device / Media Name");
    disk.protocol = field("Protocol");
    disk.solid_state = core::equals_ascii_ci(field("Solid State"), "yes");
    // Derived from the stored text, so it must come after smart_status is set.
    disk.status = boot_disk_status(disk.smart_status);
    return disk;
}

std::optional<DriveHealth> parse_drive_plist(std::string_view plist_bytes)
{
    const auto doc = parse_plist(plist_bytes);
    plist_t dict = top_dictionary(doc);
    // A missing key does not equal "Virtual", so a document that says nothing about it is kept as
    // a physical drive.
    if (dict == nullptr || string_member(dict, "VirtualOrPhysical") == "Virtual")
        return std::nullopt;
    DriveHealth drive;
    drive.id = string_member(dict, "DeviceIdentifier").value_or("");
    // The id is the one required field, as it names the drive and sorts it; the others have
    // defaults.
    if (drive.id.empty())
        return std::nullopt;
    drive.model = std::string(trim_blanks(string_member(dict, "MediaName").value_or("")));
    drive.internal = bool_member(dict, "Internal");
    drive.solid_state = bool_member(dict, "SolidState");
    drive.protocol = string_member(dict, "BusProtocol").value_or("");
    const auto total = uint_member(dict, "TotalSize");
    // A "TotalSize" that is present wins even when it is 0.
    drive.size_bytes = total ? *total : uint_member(dict, "Size").value_or(0);
    drive.smart_status = string_member(dict, "SMARTStatus").value_or(std::string(not_supported));
    drive.status = drive_status(drive.smart_status);
    drive.summary = std::string(drive_summary(drive.status));
    return drive;
}

std::vector<std::string> parse_whole_disks(std::string_view plist_bytes)
{
    const auto doc = parse_plist(plist_bytes);
    plist_t dict = top_dictionary(doc);
    plist_t disks = dict == nullptr ? nullptr : plist_dict_get_item(dict, "WholeDisks");
    std::vector<std::string> ids;
    // A document that did not parse, a missing key and a value that is no array all end as an
    // empty list.
    if (disks == nullptr || plist_get_node_type(disks) != PLIST_ARRAY)
        return ids;
    for (std::uint32_t i = 0; i < plist_array_get_size(disks); ++i) {
        plist_t item = plist_array_get_item(disks, i);
        if (plist_get_node_type(item) != PLIST_STRING)
            continue;
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(item, &length);
        ids.emplace_back(text == nullptr ? "" : std::string(text, length));
    }
    return ids;
}

void sort_drives(std::vector<DriveHealth>& drives)
{
    std::ranges::stable_sort(drives, [](const DriveHealth& a, const DriveHealth& b) {
        // When exactly one of the two is internal, returning a.internal puts that one first.
        // Otherwise the ids decide.
        if (a.internal != b.internal)
            return a.internal;
        return a.id < b.id;
    });
}

LinuxDrives parse_lsblk_drives(std::string_view lsblk_json)
{
    LinuxDrives result;
    // The last argument turns off exceptions: malformed or empty text gives a discarded value,
    // which is no object and leads to the empty result.
    const core::Json doc = core::Json::parse(lsblk_json, nullptr, false);
    if (!doc.is_object() || !doc.contains("blockdevices") || !doc["blockdevices"].is_array())
        return result;
    for (const auto& node : doc["blockdevices"]) {
        if (!node.is_object() || json_text(node, "type") != "disk" || is_virtual_disk(json_text(node, "name")))
            continue;
        DriveHealth drive = linux_drive(node);
        if (drive.id.empty())
            continue;
        // Runs before the move below, which empties drive. The first match in lsblk's order wins,
        // and boot is a copy, so completing it later does not change the entry in drives.
        if (!result.boot && mounts_root(node))
            result.boot = drive;
        result.drives.push_back(std::move(drive));
    }
    sort_drives(result.drives);
    return result;
}

SmartReport parse_smartctl_report(std::string_view smartctl_json)
{
    SmartReport report;
    const core::Json doc = core::Json::parse(smartctl_json, nullptr, false);
    if (!doc.is_object())
        return report;
    report.model = std::string(trim_blanks(json_text(doc, "model_name")));
    if (report.model.empty())
        report.model = std::string(trim_blanks(json_text(doc, "scsi_model_name")));
    // The verdict stays empty unless a real boolean is found. Reading a missing one as false would
    // report an unreadable drive as failing.
    const auto status = doc.find("smart_status");
    if (status != doc.end() && status->is_object()) {
        const auto passed = status->find("passed");
        if (passed != status->end() && passed->is_boolean())
            report.passed = passed->get<bool>();
    }
    return report;
}

void apply_smart_report(DriveHealth& drive, const SmartReport& report, std::string_view sysfs_model)
{
    if (!report.model.empty())
        drive.model = report.model;
    else if (const auto model = trim_blanks(sysfs_model); !model.empty())
        drive.model = std::string(model);
    // Tests whether there is a verdict, not what it says; the value is looked at inside.
    if (report.passed) {
        drive.smart_status = *report.passed ? "Verified" : "Failing";
        drive.status = *report.passed ? HealthStatus::Healthy : HealthStatus::Degraded;
    } else {
        // Set again even though linux_drive already did, so the outcome depends on the report
        // alone and not on what the drive held before.
        drive.smart_status = std::string(not_supported);
        drive.status = HealthStatus::Unknown;
    }
    // Comes last because the sentence is chosen from the status just set.
    drive.summary = std::string(drive_summary(drive.status, SummaryFor::Linux));
}

// The macOS tools where the system has them (a test may fake them on Linux too); otherwise the
// kernel's own facts.
HardwareHealth read_power_and_disk_health(const std::filesystem::path& sys_root)
{
    HardwareHealth health;
    // Battery and disk each check for their own tool, so one can come from a macOS tool while the
    // other takes the Linux path.
    if (platform::tool_path("system_profiler"))
        health.battery = parse_battery_health(text_of_run("system_profiler", {"SPPowerDataType"}, text_tool_limit_secs));
    else
        health.battery = linux_battery(sys_root);
    if (platform::tool_path("diskutil")) {
        health.disk = macos_boot_disk();
    } else if (auto drives = read_lsblk(); !drives.boot) {
        health.disk.smart_status = std::string(not_supported);  // no disk under "/": a container's overlay, say
    } else {
        // A reference into drives, which stays alive through the else branches of the if statement
        // that declared it.
        DriveHealth& boot = *drives.boot;
        // Must precede the copies below, or they would carry the lsblk placeholders instead of the
        // verdict.
        complete_linux_drive(boot, sys_root);
        health.disk.model = boot.model;
        health.disk.smart_status = boot.smart_status;
        health.disk.protocol = boot.protocol;
        health.disk.solid_state = boot.solid_state;
        health.disk.status = boot.status;
    }
    return health;
}

std::vector<DriveHealth> read_drive_health(const std::filesystem::path& sys_root)
{
    if (!platform::tool_path("diskutil")) {
        auto drives = read_lsblk().drives;
        // The disks are handled one after another, so four of them can add up to 20 s of smartctl
        // limits. The order from parse_lsblk_drives still holds, as completing a drive changes
        // neither its id nor its internal flag.
        for (DriveHealth& drive : drives)
            complete_linux_drive(drive, sys_root);
        return drives;
    }
    std::vector<DriveHealth> drives;
    const auto listing = run_diskutil("list", "-plist", "physical");
    for (const auto& id : parse_whole_disks(listing.value_or(""))) {
        // A disk whose run fails or whose document is refused is left out, and the others are
        // still listed.
        if (auto info = run_diskutil("info", "-plist", id))
            if (auto drive = parse_drive_plist(*info))
                drives.push_back(std::move(*drive));
    }
    sort_drives(drives);
    return drives;
}

}  // namespace brisklane::monitor
