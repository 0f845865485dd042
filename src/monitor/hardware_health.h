#pragma once  // src/monitor/hardware_health.h: the health of the battery and the drives

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::monitor {

enum class HealthStatus { Healthy, Degraded, Unknown };

[[nodiscard]] std::string_view health_status_name(HealthStatus status);  // "healthy", "degraded", "unknown"

struct BatteryHealth {
    std::optional<std::uint32_t> cycle_count;
    std::optional<std::uint32_t> max_capacity_percent;
    std::string condition;  // as reported; empty when absent
    HealthStatus status = HealthStatus::Unknown;
};

struct DiskHealth {
    std::string model;
    std::string smart_status;  // exactly as reported; empty when absent
    std::string protocol;
    bool solid_state = false;
    HealthStatus status = HealthStatus::Unknown;
};

struct HardwareHealth {
    std::optional<BatteryHealth> battery;  // null without any battery fact
    DiskHealth disk;
};

struct DriveHealth {
    std::string id;
    std::string model;
    bool internal = false;
    bool solid_state = false;
    std::string protocol;
    std::uint64_t size_bytes = 0;
    std::string smart_status;  // "Not Supported" when the disk reports none
    HealthStatus status = HealthStatus::Unknown;
    std::string summary;
};

void to_json(core::Json& out, const BatteryHealth& v);
void to_json(core::Json& out, const DiskHealth& v);
void to_json(core::Json& out, const HardwareHealth& v);
void to_json(core::Json& out, const DriveHealth& v);

// The value of the first line "key: value" whose key matches `key` (trimmed, ASCII case
// ignored) and whose trimmed value is not empty; a matching line with an empty value does not
// stop the search.
[[nodiscard]] std::optional<std::string> colon_field_value(std::string_view text, std::string_view key);

// The battery from `system_profiler SPPowerDataType` text: nothing when it reports neither a
// usable cycle count, nor a usable maximum capacity, nor a condition. A capacity below 80 % or
// a condition other than "Normal" (any case) is degraded.
[[nodiscard]] std::optional<BatteryHealth> parse_battery_health(std::string_view profiler_text);

// The whole disk of an APFS physical store: "disk" and the digits after it ("disk0s2" gives
// "disk0"); any other value comes back as it is.
[[nodiscard]] std::string whole_disk_name(std::string_view physical_store);

// The boot disk from `diskutil info` of the whole disk, each key falling back on the volume's
// own `diskutil info /` text. Status: "verified" (any case) healthy, anything containing
// "fail" degraded, else unknown.
[[nodiscard]] DiskHealth parse_disk_health(std::string_view disk_text, std::string_view volume_text);

// One `diskutil info -plist <id>` document (XML or binary); nothing for a virtual disk, a
// document that does not parse or one without a device identifier. Statuses compare exactly:
// "Verified" healthy, "Failing" degraded.
[[nodiscard]] std::optional<DriveHealth> parse_drive_plist(std::string_view plist_bytes);

// The `WholeDisks` identifiers of `diskutil list -plist physical`, in order; text elements only.
[[nodiscard]] std::vector<std::string> parse_whole_disks(std::string_view plist_bytes);

// Internal disks first, then by identifier in byte order (disk10 before disk2); stable.
void sort_drives(std::vector<DriveHealth>& drives);

// Linux: the drives `lsblk -J -b -o NAME,TYPE,MODEL,TRAN,ROTA,RM,HOTPLUG,SIZE,MOUNTPOINTS`
// lists as whole disks (RAM-backed, loop and device-mapper disks left out), and the one holding
// "/" (itself or through a partition). lsblk knows no S.M.A.R.T. verdict, so every status is
// unknown and "Not Supported" until apply_smart_report adds one.
struct LinuxDrives {
    std::vector<DriveHealth> drives;
    std::optional<DriveHealth> boot;
};
[[nodiscard]] LinuxDrives parse_lsblk_drives(std::string_view lsblk_json);

// What `smartctl --json -H -i` says of one disk. Both stay empty where it says nothing: a disk
// it cannot identify (a virtual disk, an unknown USB bridge), one it cannot open (missing, or
// no permission: reading the verdict needs access to the device), or output that is no JSON.
struct SmartReport {
    std::string model;           // "model_name" (or "scsi_model_name"), blanks trimmed
    std::optional<bool> passed;  // "smart_status": "passed"
};
[[nodiscard]] SmartReport parse_smartctl_report(std::string_view smartctl_json);

// Adds a report to a drive lsblk listed: a passed check is "Verified" and healthy, a failed one
// "Failing" and degraded, none leaves "Not Supported" and unknown; the summary follows. The
// model is the report's, else `sysfs_model` (trimmed), else lsblk's.
void apply_smart_report(DriveHealth& drive, const SmartReport& report, std::string_view sysfs_model);

// This machine's battery and boot disk: where the tool table has the system's tools, three runs
// of at most 5 s each (system_profiler, diskutil twice); otherwise (Linux) the battery of
// `<sys_root>/class/power_supply`, the disk lsblk finds under "/", its model in
// `<sys_root>/block/<disk>/device/model` and smartctl's report on it (5 s at most; a disk in
// standby is not woken and reports nothing). Never fails: what cannot be read stays empty or
// unknown. Blocks.
[[nodiscard]] HardwareHealth read_power_and_disk_health(const std::filesystem::path& sys_root = "/sys");

// Every physical whole disk, sorted as sort_drives does; possibly empty: through diskutil where
// the table has it (one run per disk, 10 s each at most), else lsblk with each disk's sysfs
// model and smartctl report as read_power_and_disk_health reads them. Blocks.
[[nodiscard]] std::vector<DriveHealth> read_drive_health(const std::filesystem::path& sys_root = "/sys");

}  // namespace brisklane::monitor
