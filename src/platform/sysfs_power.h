#pragma once  // src/platform/sysfs_power.h: batteries, power adapters and hardware sensors under /sys

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisklane::platform {

// The first battery of `<sys_root>/class/power_supply` (an entry whose `type` is "Battery"),
// each figure as the kernel reports it; a file the driver does not provide stays absent.
struct BatteryReading {
    std::optional<std::uint32_t> capacity_percent;  // capacity
    std::string status;                             // "Charging", "Discharging", "Full", "Not charging", …
    std::optional<std::uint32_t> cycle_count;
    std::optional<std::uint64_t> full;              // energy_full (µWh) or charge_full (µAh)
    std::optional<std::uint64_t> full_design;       // energy_full_design or charge_full_design, same unit
    std::optional<double> watts;                    // power drawn: positive discharging, negative charging
    std::optional<double> temperature_c;            // temp, tenths of a degree
    std::string health;                             // "Good", "Overheat", "Dead", …; empty when absent
};

// Whether any mains adapter (`type` "Mains" or "USB") reports `online` 1.
struct PowerSupplies {
    std::optional<BatteryReading> battery;
    bool on_mains = false;
};

// Reads `<sys_root>/class/power_supply`. A missing folder gives no battery and no mains.
[[nodiscard]] PowerSupplies read_power_supplies(const std::filesystem::path& sys_root = "/sys");

// One chip of `<sys_root>/class/hwmon`: its driver name ("coretemp", "k10temp", "amdgpu") and
// its sensors in file order (temp1, temp2, …).
struct HwmonTemperature {
    std::string label;  // tempN_label, empty when the driver gives none
    double celsius = 0; // tempN_input is in millidegrees
};
struct HwmonChip {
    std::string name;
    std::vector<HwmonTemperature> temperatures;
    std::vector<std::uint32_t> fans_rpm;  // fanN_input
};
[[nodiscard]] std::vector<HwmonChip> read_hwmon(const std::filesystem::path& sys_root = "/sys");

}  // namespace brisklane::platform
