/*
 * Turns the small one-value files of two /sys class folders into battery, mains and sensor
 * readings. Both public functions walk their folder in name order and read each entry through the
 * attribute helpers; a number that cannot be read leaves its field empty or its sensor out. No
 * state is kept here between calls.
 */
#include "platform/sysfs_power.h"

#include "platform/kernel_attribute.h"

#include <algorithm>
#include <iterator>
#include <system_error>

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;

// A negative value counts as absent, since the cast would turn -1 into a huge number.
std::optional<std::uint64_t> unsigned_attribute(const fs::path& path)
{
    auto value = read_integer_attribute(path);
    if (!value || *value < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

// Entries of `folder` sorted by name, so readings come out the same on every run.
std::vector<fs::path> sorted_entries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    // With the error_code overloads a missing folder does not throw: the loop ends and the entries
    // found so far are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // The order is textual, so hwmon10 comes before hwmon2.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::optional<double> battery_watts(const fs::path& dir, const std::string& status)
{
    // power_now and current_now are magnitudes on most drivers; the sign comes from the status.
    std::optional<double> watts;
    if (auto power = read_integer_attribute(dir / "power_now")) {
        watts = static_cast<double>(*power) / 1e6;
    } else {
        // Both values are in millionths, hence the division by 1e12: 2,000,000 µA times 12,000,000
        // µV gives 24 W.
        auto current = read_integer_attribute(dir / "current_now");
        auto voltage = read_integer_attribute(dir / "voltage_now");
        if (current && voltage)
            watts = static_cast<double>(*current) * static_cast<double>(*voltage) / 1e12;
    }
    if (!watts)
        return std::nullopt;
    const double magnitude = *watts < 0 ? -*watts : *watts;
    // Taking the magnitude first keeps a driver that signs its own value from being flipped twice:
    // -15 W stays -15 while charging and becomes 15 under any other status.
    return status == "Charging" ? -magnitude : magnitude;
}

BatteryReading read_battery(const fs::path& dir)
{
    BatteryReading battery;
    if (auto capacity = unsigned_attribute(dir / "capacity"))
        battery.capacity_percent = static_cast<std::uint32_t>(std::min<std::uint64_t>(*capacity, 0xFFFFFFFFu));
    battery.status = read_attribute(dir / "status").value_or("");
    battery.health = read_attribute(dir / "health").value_or("");
    if (auto cycles = unsigned_attribute(dir / "cycle_count"); cycles && *cycles <= 0xFFFFFFFFu)
        battery.cycle_count = static_cast<std::uint32_t>(*cycles);
    battery.full = unsigned_attribute(dir / "energy_full");
    battery.full_design = unsigned_attribute(dir / "energy_full_design");
    // Both capacities must share a unit to be comparable, so when either energy figure is missing
    // the charge pair replaces both, even the one that was read.
    if (!battery.full || !battery.full_design) {
        battery.full = unsigned_attribute(dir / "charge_full");
        battery.full_design = unsigned_attribute(dir / "charge_full_design");
    }
    battery.watts = battery_watts(dir, battery.status);
    if (auto tenths = read_integer_attribute(dir / "temp"))
        battery.temperature_c = static_cast<double>(*tenths) / 10.0;
    return battery;
}

}  // namespace

PowerSupplies read_power_supplies(const fs::path& sys_root)
{
    PowerSupplies supplies;
    for (const auto& dir : sorted_entries(sys_root / "class" / "power_supply")) {
        const std::string type = read_attribute(dir / "type").value_or("");
        if (type == "Battery") {
            // Later batteries in name order are ignored.
            if (!supplies.battery)
                supplies.battery = read_battery(dir);
        } else if ((type == "Mains" || type == "USB") && read_integer_attribute(dir / "online").value_or(0) == 1) {
            supplies.on_mains = true;
        }
    }
    return supplies;
}

std::vector<HwmonChip> read_hwmon(const fs::path& sys_root)
{
    std::vector<HwmonChip> chips;
    for (const auto& dir : sorted_entries(sys_root / "class" / "hwmon")) {
        HwmonChip chip;
        chip.name = read_attribute(dir / "name").value_or("");
        // Sensor numbers start at 1 and may have gaps; 32 covers every driver seen in practice.
        for (int n = 1; n <= 32; ++n) {
            const std::string prefix = "temp" + std::to_string(n);
            // A number without a readable input adds nothing, so list positions are not sensor
            // numbers: with temp1 and temp3 alone, temp3 lands at index 1. An input of 45500 gives
            // 45.5 degrees.
            if (auto milli = read_integer_attribute(dir / (prefix + "_input")))
                chip.temperatures.push_back(
                    {read_attribute(dir / (prefix + "_label")).value_or(""), static_cast<double>(*milli) / 1000.0});
            const std::string fan = "fan" + std::to_string(n) + "_input";
            if (auto rpm = unsigned_attribute(dir / fan); rpm && *rpm <= 0xFFFFFFFFu)
                chip.fans_rpm.push_back(static_cast<std::uint32_t>(*rpm));
        }
        // A chip is listed even when no sensor was found.
        chips.push_back(std::move(chip));
    }
    return chips;
}

}  // namespace brisklane::platform
