/*
 * Collects processor and GPU temperatures and fan speeds into one SensorReadings, by either of two
 * routes. read_sensors works through the injected SensorServices: the event service comes first,
 * and the controller then fills whichever temperature is still missing and supplies the fans.
 * read_system_sensors takes the kernel's hardware monitor chips and lets readings_from_hwmon sort
 * them by driver name. Both routes filter each temperature before it can count and list at most
 * max_fans speeds. A missing source leaves its fields unset instead of failing the call.
 */
#include "monitor/sensors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/runner.h"
#include "core/text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

constexpr std::array<std::string_view, 6> cpu_keys = {"TC0P", "TC0D", "TC0E", "TC0F", "Tp09", "Tp01"};
constexpr std::array<std::string_view, 6> gpu_keys = {"TG0D", "TG1D", "Tg05", "Tg0D", "Tg0L", "Tg0T"};
constexpr std::array<std::string_view, 4> cpu_products = {"pACC MTR Temp", "eACC MTR Temp", "PMU tdie", "PMU tdev"};
constexpr std::string_view gpu_product = "GPU MTR Temp Sensor";
constexpr std::array<std::string_view, 4> cpu_drivers = {"coretemp", "k10temp", "zenpower", "cpu_thermal"};
constexpr std::array<std::string_view, 5> gpu_drivers = {"amdgpu", "radeon", "nouveau", "i915", "xe"};
constexpr std::size_t max_fans = 4;
constexpr std::uint32_t sysctl_limit_secs = 1;

// Both bounds are exclusive, so a sensor that answers exactly 0 is treated as having no reading.
bool plausible(double celsius) { return std::isfinite(celsius) && celsius > 0 && celsius < 130; }

std::optional<double> decoded(SmcConnection& smc, std::string_view key)
{
    auto value = smc.read_key(key);
    if (!value)
        return std::nullopt;
    return decode_smc_value(value->type, value->bytes);
}

// The first value is compared with itself, so no artificial starting point such as 0 can end up as
// the result. Callers filter out NaN beforehand.
void keep_max(std::optional<double>& best, double value) { best = std::max(best.value_or(value), value); }

std::optional<std::uint32_t> rounded_rpm(double rpm)
{
    // The limit is applied before the cast because converting a double outside the 32-bit range to
    // an integer is undefined behaviour. Negative and non-finite speeds give nothing.
    if (!std::isfinite(rpm) || rpm < 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::min(round_half_away(rpm), 4294967295.0));
}

}  // namespace

void to_json(core::Json& out, const SensorReadings& r)
{
    // Non-finite temperatures become null, just like absent ones.
    auto temp = [](const std::optional<double>& v) {
        return v && std::isfinite(*v) ? core::Json(*v) : core::Json(nullptr);
    };
    out = {{"cpu_temp_c", temp(r.cpu_temp_c)}, {"gpu_temp_c", temp(r.gpu_temp_c)}, {"fans_rpm", r.fans_rpm},
           {"fan_count", r.fan_count ? core::Json(*r.fan_count) : core::Json(nullptr)}};
}

std::uint32_t fold_key(std::string_view key)
{
    std::uint32_t folded = 0;
    // A short key is padded with spaces, so "TC0" folds to 0x54433020, and characters after the
    // fourth are ignored. The cast to an unsigned byte stops a character above 0x7F from
    // sign-extending over the bits already folded.
    for (std::size_t i = 0; i < 4; ++i)
        folded = (folded << 8) | static_cast<std::uint8_t>(i < key.size() ? key[i] : ' ');
    return folded;
}

std::optional<double> decode_smc_value(std::string_view type, std::span<const std::uint8_t> bytes)
{
    // The 16 bits must pass through a signed type before the division: 0x2A 0x80 gives 10880 / 256
    // = 42.5, and 0xFF 0x00 gives -1.
    if (type == "sp78" && bytes.size() == 2)
        return static_cast<double>(static_cast<std::int16_t>((bytes[0] << 8) | bytes[1])) / 256.0;
    // Unsigned, with two fraction bits: 0x12 0xC0 is 4800, and 4800 / 4 gives 1200.
    if (type == "fpe2" && bytes.size() == 2)
        return static_cast<double>(static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1])) / 4.0;
    // The type name includes its trailing space. The word is built by shifts, so the result
    // doesn't depend on the host's byte order: 00 00 28 42 becomes 0x42280000, which is 42.0.
    if (type == "flt " && bytes.size() == 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
            | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        return static_cast<double>(std::bit_cast<float>(bits));
    }
    return std::nullopt;
}

SensorReadings read_sensors(SensorServices& services)
{
    SensorReadings readings;
    // The connection may be null, so each later use tests it first.
    auto smc = services.open_smc();
    if (auto hid = services.hid_temperatures()) {
        for (const auto& reading : *hid) {
            if (!plausible(reading.celsius))
                continue;
            // Products are matched by prefix, so a name with a number after it still counts.
            // Products on neither list are ignored.
            if (reading.product.starts_with(gpu_product))
                keep_max(readings.gpu_temp_c, reading.celsius);
            else if (std::ranges::any_of(cpu_products, [&](auto p) { return reading.product.starts_with(p); }))
                keep_max(readings.cpu_temp_c, reading.celsius);
        }
    }
    // Runs only when the event service gave no processor temperature. The first key in list order
    // with a plausible value wins; the keys after it are not read.
    if (!readings.cpu_temp_c && smc) {
        for (auto key : cpu_keys) {
            auto value = decoded(*smc, key);
            if (value && plausible(*value)) {
                readings.cpu_temp_c = value;
                break;
            }
        }
    }
    // Unlike the processor keys, all GPU keys are read and the hottest is kept. Zero is accepted
    // here, so keys that all read 0 give 0 and not null.
    if (!readings.gpu_temp_c && smc) {
        for (auto key : gpu_keys)
            if (auto value = decoded(*smc, key); value && std::isfinite(*value) && *value >= 0 && *value < 130)
                keep_max(readings.gpu_temp_c, *value);
    }
    std::optional<SmcValue> fan_number = smc ? smc->read_key("FNum") : std::nullopt;
    if (fan_number && !fan_number->bytes.empty()) {
        readings.fan_count = fan_number->bytes.front();
        // fan_count keeps the reported number while speeds are read for the first four fans only:
        // with 6 fans the count is 6 and the keys run from F0Ac to F3Ac. A fan that can't be read
        // is skipped, so a position in fans_rpm need not equal the fan's number.
        const std::size_t fans = std::min<std::size_t>(*readings.fan_count, max_fans);
        for (std::size_t n = 0; n < fans; ++n)
            // Formatted: g++ 12 warns of an unbounded memcpy in `"F" + std::string`, a false positive.
            if (auto rpm = decoded(*smc, fmt::format("F{}Ac", n)))
                if (auto whole = rounded_rpm(*rpm))
                    readings.fans_rpm.push_back(*whole);
    } else if (services.is_fanless_model()) {
        readings.fan_count = 0;
    }
    return readings;
}

SensorReadings readings_from_hwmon(const std::vector<platform::HwmonChip>& chips, bool fanless_model)
{
    SensorReadings readings;
    std::size_t fans = 0;
    for (const auto& chip : chips) {
        // Driver names must match exactly. A chip on neither list adds no temperature, but its
        // fans still count.
        const bool cpu = std::ranges::find(cpu_drivers, chip.name) != cpu_drivers.end();
        const bool gpu = std::ranges::find(gpu_drivers, chip.name) != gpu_drivers.end();
        for (const auto& sensor : chip.temperatures) {
            if (!plausible(sensor.celsius))
                continue;
            if (cpu)
                keep_max(readings.cpu_temp_c, sensor.celsius);
            else if (gpu)
                keep_max(readings.gpu_temp_c, sensor.celsius);
        }
        // Every fan is counted, though only the first max_fans speeds are stored; the count must
        // not be taken from the size of the list.
        for (std::uint32_t rpm : chip.fans_rpm) {
            ++fans;
            if (readings.fans_rpm.size() < max_fans)
                readings.fans_rpm.push_back(rpm);
        }
    }
    // The count is limited before it is narrowed to 8 bits; otherwise 300 fans would be stored as
    // 44.
    if (fans > 0)
        readings.fan_count = static_cast<std::uint8_t>(std::min<std::size_t>(fans, 255));
    else if (fanless_model)
        readings.fan_count = 0;
    return readings;
}

SensorReadings read_system_sensors(const std::filesystem::path& sys_root)
{
    const auto chips = platform::read_hwmon(sys_root);
    const bool has_fans = std::ranges::any_of(chips, [](const platform::HwmonChip& chip) { return !chip.fans_rpm.empty(); });
    // The order of the operands matters: a machine with fan inputs never reaches
    // is_fanless_model(), which may block while it runs a tool.
    return readings_from_hwmon(chips, !has_fans && is_fanless_model());
}

bool is_fanless_model_output(std::string_view sysctl_output)
{
    // The comparison covers the whole identifier, so the line end that the tool prints has to go
    // first.
    const std::string_view model = core::trim_white_space(sysctl_output);
    return std::ranges::find(FANLESS_MODELS, model) != FANLESS_MODELS.end();
}

bool FanlessModelAnswer::get()
{
    // fanless_ is written only inside this call, and call_once makes that write visible to every
    // caller that returns from it, so the read below needs no lock.
    std::call_once(once_, [this] {
        const auto output = core::run_capture("sysctl", {"-n", "hw.model"}, sysctl_limit_secs);
        fanless_ = output && is_fanless_model_output(*output);
    });
    return fanless_;
}

bool is_fanless_model()
{
    // Never destroyed: a reader on a detached thread may still ask while the process exits.
    static FanlessModelAnswer* const answer = new FanlessModelAnswer;
    return answer->get();
}

}  // namespace brisklane::monitor
