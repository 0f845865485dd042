#pragma once  // src/monitor/health_summary.h: one verdict on the machine's health, with its reasons

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/volume_space.h"
#include "monitor/hardware_health.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

struct HealthRecommendation {
    std::string title;
    std::string detail;
    std::optional<std::string> action_label;  // null without an action
    std::optional<std::string> view;          // "junk" or "smartcare"; null without an action
};

struct HealthSummary {
    std::string verdict;  // "good", "fair", "poor"
    std::vector<std::string> reasons;
    std::string pressure;  // "normal", "warn", "critical"
    std::string thermal;   // "nominal", "fair", "serious", "critical"
    std::uint64_t disk_available = 0;
    std::uint64_t disk_total = 0;
    HealthRecommendation recommendation;
};

void to_json(core::Json& out, const HealthRecommendation& v);
void to_json(core::Json& out, const HealthSummary& v);

enum class MemoryPressure { Normal, Warn, Critical };

// What the verdict is judged on.
struct HealthInputs {
    HardwareHealth hardware;
    double memory_used_percent = 0;
    std::optional<core::VolumeSpace> boot_volume;  // nothing: the volume could not be read
    std::optional<MemoryPressure> kernel_pressure;  // nothing: judged from the memory in use
    int thermal_state = 0;                           // 0 nominal … 3 critical
};

// The verdict, its reasons in a fixed order and the one recommendation that applies first
// (disk space, then memory pressure, then the battery). Pure.
[[nodiscard]] HealthSummary summarize_health(const HealthInputs& inputs);

// The level `kern.memorystatus_vm_pressure_level` prints: 1 normal, 2 warn, 4 critical; nothing
// for anything else.
[[nodiscard]] std::optional<MemoryPressure> parse_pressure_level(std::string_view sysctl_output);

// Linux's pressure-stall figures of `/proc/pressure/memory`: critical when tasks were all
// stalled on memory ("full avg10") at least 10 % of the last ten seconds or some were stalled
// ("some avg10") at least 50 %, warn from 10 % "some"; nothing when the text has no such line.
[[nodiscard]] std::optional<MemoryPressure> parse_memory_psi(std::string_view text);

// The last hardware reading, reused while younger than 300 s by the monotonic clock (a reading
// stamped after the current instant counts as fresh too). The lock is held across a refresh, so
// summaries arriving meanwhile wait and then reuse it: the hardware is read once per period.
class HardwareHealthCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit HardwareHealthCache(std::function<HardwareHealth()> read, Clock now = std::chrono::steady_clock::now)
        : read_(std::move(read)), now_(std::move(now)) {}

    [[nodiscard]] HardwareHealth get();

private:
    std::mutex mutex_;
    std::function<HardwareHealth()> read_;
    Clock now_;
    std::optional<std::pair<HardwareHealth, std::chrono::steady_clock::time_point>> cached_;
};

// Where the summary's other facts come from; tests pass fakes.
struct HealthSources {
    std::function<SystemSnapshot()> snapshot;
    std::function<std::expected<core::VolumeSpace, std::string>()> boot_volume;
    std::function<std::optional<MemoryPressure>()> kernel_pressure;
};

// This machine: a full snapshot, the volume of "/", and the kernel's pressure level (sysctl
// through the tool table with a 5-second limit where the system has it, else Linux's
// /proc/pressure/memory).
[[nodiscard]] HealthSources system_health_sources();

// The summary: the cached hardware reading, then one snapshot (its thermal state included),
// the boot volume and the pressure. Fails with "macOS did not report CPU or memory readings."
// when the snapshot has none. Blocks for the snapshot and, when the cache is stale, the
// hardware read.
[[nodiscard]] std::expected<HealthSummary, std::string> build_health_summary(HardwareHealthCache& hardware,
    const HealthSources& sources);

}  // namespace brisklane::monitor
