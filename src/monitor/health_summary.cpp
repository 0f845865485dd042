/*
 * Weighs disk space, memory pressure, thermal state, the SMART text of the boot disk and the
 * battery status into one verdict with its reasons and a single recommendation.
 * build_health_summary gathers the inputs, the hardware part through a cache and the rest through
 * replaceable sources, and summarize_health judges them without reading anything itself. The worst
 * finding sets the verdict, while the recommendation is the first case that applies. The only
 * state kept between calls is the cached hardware reading, guarded by a mutex.
 */
#include "monitor/health_summary.h"

#include <algorithm>

#include "core/file_read.h"
#include "core/number_text.h"
#include "core/runner.h"
#include "core/text.h"
#include "monitor/sampler.h"
#include "monitor/tool_text.h"
#include "platform/tool_table.h"

namespace brisklane::monitor {
namespace {

constexpr auto hardware_cache_period = std::chrono::seconds(300);
constexpr std::uint32_t sysctl_limit_secs = 5;

const char* pressure_name(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::Warn: return "warn";
    case MemoryPressure::Critical: return "critical";
    case MemoryPressure::Normal: break;
    }
    return "normal";
}

// An estimate from used memory, taken only when the kernel gives no level: 84.9 is normal, 85 a
// warning, 95 critical.
MemoryPressure pressure_from_percent(double used_percent)
{
    if (used_percent >= 95)
        return MemoryPressure::Critical;
    if (used_percent >= 85)
        return MemoryPressure::Warn;
    return MemoryPressure::Normal;
}

const char* thermal_name(int state)
{
    switch (state) {
    case 1: return "fair";
    case 2: return "serious";
    case 3: return "critical";
    // State 0 and numbers outside the known range both read as nominal.
    default: return "nominal";
    }
}

// The snapshot names the thermal state in the words of its own record.
int thermal_state_of(const SystemSnapshot& snapshot)
{
    // The position of a word is its state number, so the order must match thermal_name: "High" is
    // at 2 and comes out as "serious". An unknown word counts as 0.
    constexpr std::string_view words[] = {"Normal", "Elevated", "High", "Critical"};
    for (int state = 0; state < 4; ++state)
        if (snapshot.system.thermal == words[state])
            return state;
    return 0;
}

class Findings {
public:
    void add(bool when, const char* sentence, int level)
    {
        if (!when)
            return;
        reasons.emplace_back(sentence);
        // Levels do not add up: two findings of level 1 stay "fair", and a later 1 does not soften
        // an earlier 2.
        level_ = std::max(level_, level);
    }
    [[nodiscard]] const char* verdict() const { return level_ == 0 ? "good" : level_ == 1 ? "fair" : "poor"; }

    std::vector<std::string> reasons;

private:
    int level_ = 0;
};

// The order of the tests is the priority. With 12 % free and a worn battery only the disk advice
// is given, although both appear among the reasons.
HealthRecommendation recommend(double free_percent, std::uint64_t available, MemoryPressure pressure, bool battery_degraded)
{
    // The same 15 as in summarize_health; if the two differ, the advice and the reasons contradict
    // each other. Gigabytes are decimal here: 12340000000 bytes are 12.34.
    if (free_percent < 15)
        return {"You are low on disk space",
            "Only " + core::fixed_text(static_cast<double>(available) / 1e9, 2)
                + " GB of available storage left. Look through your clutter to free up space.",
            "Scan for Clutter", "junk"};
    if (pressure != MemoryPressure::Normal)
        return {"Your Mac is short on memory", "Run Smart Care to free up memory and caches.", "Run Smart Care", "smartcare"};
    if (battery_degraded)
        return {"Battery capacity is reduced", "Your battery has lost capacity. Consider a service check.", std::nullopt,
            std::nullopt};
    return {"Everything looks good", "No action needed right now.", std::nullopt, std::nullopt};
}

// One "some"/"full" line: the number after "avg10=".
std::optional<double> psi_avg10(std::string_view text, std::string_view kind)
{
    for (auto line : core::split_lines(text)) {
        const auto fields = blank_fields(line);
        if (fields.empty() || fields[0] != kind)
            continue;
        // In "some avg10=12.50 avg60=3.00" the second field matches, and skipping its six leading
        // characters leaves "12.50".
        for (auto field : fields)
            if (field.starts_with("avg10="))
                return parse_decimal(field.substr(6));
    }
    return std::nullopt;
}

std::optional<MemoryPressure> system_kernel_pressure()
{
    // The presence of sysctl decides the route. If its run fails, the result is empty and /proc is
    // not tried, so the estimate from used memory takes over.
    if (platform::tool_path("sysctl")) {
        const auto level = core::run_capture_ok(
            core::Command{.program = "sysctl", .args = {"-n", "kern.memorystatus_vm_pressure_level"}}, sysctl_limit_secs);
        return level ? parse_pressure_level(*level) : std::nullopt;
    }
    auto psi = core::read_file("/proc/pressure/memory");
    return psi ? parse_memory_psi(*psi) : std::nullopt;
}

}  // namespace

void to_json(core::Json& out, const HealthRecommendation& v)
{
    out = {{"title", v.title}, {"detail", v.detail},
        {"action_label", v.action_label ? core::Json(*v.action_label) : core::Json()},
        {"view", v.view ? core::Json(*v.view) : core::Json()}};
}

void to_json(core::Json& out, const HealthSummary& v)
{
    out = {{"verdict", v.verdict}, {"reasons", v.reasons}, {"pressure", v.pressure}, {"thermal", v.thermal},
        {"disk_available", v.disk_available}, {"disk_total", v.disk_total}, {"recommendation", v.recommendation}};
}

HealthSummary summarize_health(const HealthInputs& in)
{
    HealthSummary summary;
    // Without a boot volume, or with a total of 0, this stays at 100 and no disk finding is
    // raised.
    double free_percent = 100;
    if (in.boot_volume) {
        summary.disk_available = in.boot_volume->available_bytes;
        summary.disk_total = in.boot_volume->total_bytes;
        if (summary.disk_total > 0)
            free_percent = static_cast<double>(summary.disk_available) / static_cast<double>(summary.disk_total) * 100.0;
    }
    const MemoryPressure pressure = in.kernel_pressure.value_or(pressure_from_percent(in.memory_used_percent));
    const bool battery_degraded = in.hardware.battery && in.hardware.battery->status == HealthStatus::Degraded;

    Findings findings;
    findings.add(core::equals_ascii_ci(in.hardware.disk.smart_status, "failing"), "Your drive reports a failing SMART status", 2);
    findings.add(free_percent < 5, "Disk space is critically low", 2);
    // The ranges do not overlap, so at most one disk space sentence appears: 4.9 is critical, 5 is
    // low and 15 gives none.
    findings.add(free_percent >= 5 && free_percent < 15, "You are low on disk space", 1);
    findings.add(pressure == MemoryPressure::Warn, "Memory pressure is elevated", 1);
    findings.add(pressure == MemoryPressure::Critical, "Memory pressure is critical", 2);
    findings.add(in.thermal_state == 2 || in.thermal_state == 3, "Your Mac is running hot", 2);
    findings.add(in.thermal_state == 1, "Your Mac is warming up", 1);
    findings.add(battery_degraded, "Battery has lost significant capacity", 1);

    summary.verdict = findings.verdict();
    summary.reasons = std::move(findings.reasons);
    summary.pressure = pressure_name(pressure);
    summary.thermal = thermal_name(in.thermal_state);
    summary.recommendation = recommend(free_percent, summary.disk_available, pressure, battery_degraded);
    return summary;
}

std::optional<MemoryPressure> parse_pressure_level(std::string_view sysctl_output)
{
    // Unreadable output becomes 0, which falls to the default like an unlisted level such as 3,
    // and the caller then estimates from used memory.
    switch (parse_unsigned_field(trim_blanks(sysctl_output)).value_or(0)) {
    case 1: return MemoryPressure::Normal;
    case 2: return MemoryPressure::Warn;
    case 4: return MemoryPressure::Critical;
    default: return std::nullopt;
    }
}

std::optional<MemoryPressure> parse_memory_psi(std::string_view text)
{
    const auto some = psi_avg10(text, "some");
    const auto full = psi_avg10(text, "full");
    if (!some && !full)
        return std::nullopt;
    // "full" means all non-idle tasks were stalled at once, "some" at least one, so "full" has the
    // lower limit. With some at 12, a full of 3 is a warning and a full of 10 is critical.
    if (full.value_or(0) >= 10 || some.value_or(0) >= 50)
        return MemoryPressure::Critical;
    if (some.value_or(0) >= 10)
        return MemoryPressure::Warn;
    return MemoryPressure::Normal;
}

HardwareHealth HardwareHealthCache::get()
{
    // Held during the read as well, so callers that arrive meanwhile wait and then get the new
    // reading instead of starting their own.
    std::lock_guard lock(mutex_);
    const auto now = now_();
    // A reading stamped later than now, as after the clock was set back, is still used. Whole
    // seconds are compared: 299.9 s counts as 299 and is fresh, 300 s is not.
    if (cached_ && (cached_->second > now
                       || std::chrono::duration_cast<std::chrono::seconds>(now - cached_->second) < hardware_cache_period))
        return cached_->first;
    auto reading = read_();
    // The clock is read again, so the time the reading took does not shorten its life in the
    // cache.
    cached_.emplace(reading, now_());
    return reading;
}

HealthSources system_health_sources()
{
    return {take_system_snapshot, [] { return core::volume_free_space("/"); }, system_kernel_pressure};
}

std::expected<HealthSummary, std::string> build_health_summary(HardwareHealthCache& hardware, const HealthSources& sources)
{
    HealthInputs inputs;
    // Comes before the snapshot check, so the cache is filled even when the call then fails.
    inputs.hardware = hardware.get();
    const SystemSnapshot snapshot = sources.snapshot();
    if (!has_readings(snapshot))
        return std::unexpected(std::string(no_readings_error));
    inputs.memory_used_percent = snapshot.memory.used_percent;
    inputs.thermal_state = thermal_state_of(snapshot);
    // A volume that cannot be read is no failure; it only leaves disk space out of the judgement.
    if (auto volume = sources.boot_volume())
        inputs.boot_volume = *volume;
    inputs.kernel_pressure = sources.kernel_pressure();
    return summarize_health(inputs);
}

}  // namespace brisklane::monitor
