#pragma once  // src/monitor/snapshot.h: the one record that describes the whole machine at one moment

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace brisklane::monitor {

// Percent of the whole machine.
struct CpuUsage {
    double user = 0;
    double system = 0;
    double idle = 0;
    double total = 0;
};

// Byte counts; used = app + wired + compressed, at most total.
struct MemoryUsage {
    std::uint64_t total = 0;
    std::uint64_t app = 0;
    std::uint64_t wired = 0;
    std::uint64_t compressed = 0;
    std::uint64_t cached = 0;  // file-backed
    std::uint64_t free = 0;
    std::uint64_t used = 0;
    double used_percent = 0;  // 0 when total is 0
};

// Bytes per second.
struct NetworkRates {
    bool available = false;
    double download_bps = 0;
    double upload_bps = 0;
};

struct PowerStatus {
    bool has_battery = false;
    std::uint8_t percent = 0;
    std::string state;   // "charged", "charging", "discharging", "not charging" or empty
    std::string source;  // the power source as the system names it; empty when unknown
    std::optional<std::uint32_t> cycle_count;
    std::optional<std::uint32_t> health_percent;  // at most 100
    std::string summary;
    std::optional<double> watts;  // positive while discharging, negative while charging
    std::optional<double> temperature_c;
};

struct DiskDevice {
    std::string id;
    std::optional<std::string> name;
    double read_bps = 0;
    double write_bps = 0;
};

struct DiskIo {
    bool available = false;
    double read_bps = 0;
    double write_bps = 0;
    std::vector<DiskDevice> devices;
    std::vector<DiskDevice> apps;  // at most 8
};

struct SystemInfo {
    std::uint64_t uptime_secs = 0;
    std::string thermal;  // "Normal", "Elevated", "High", "Critical" or empty
    std::array<double, 3> load_avg{};
};

struct AppPower {
    std::string id;
    std::string name;
    double watts = 0;
};

struct AppGpuActivity {
    std::string id;
    std::string name;
    double milliseconds_per_second = 0;
};

struct AppNeuralMemory {
    std::string id;
    std::string name;
    std::uint64_t bytes = 0;
};

struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;
    double cpu = 0;  // percent of one processor; may exceed 100
    std::uint64_t memory = 0;  // resident bytes
    std::uint32_t parent_pid = 0;
    std::optional<std::uint64_t> elapsed_secs;
    std::string state;  // one character
};

struct AgentSession {
    ProcessInfo process;
    std::vector<ProcessInfo> children;
};

struct AgentActivity {
    std::string name;
    std::uint64_t count = 0;
    std::vector<AgentSession> sessions;
};

struct SystemSnapshot {
    std::string chip = "Unknown";
    std::uint32_t cores = 0;
    CpuUsage cpu;
    MemoryUsage memory;
    NetworkRates network;
    PowerStatus power;
    DiskIo disk_io;
    SystemInfo system;
    std::optional<double> gpu;
    std::vector<AppPower> app_cpu_power;
    std::vector<AppGpuActivity> app_gpu_activity;
    std::vector<AppNeuralMemory> app_neural_memory;
    std::optional<std::uint64_t> gpu_memory;
    std::optional<std::uint32_t> neural_engine_cores;
    std::optional<std::vector<AgentActivity>> agents;  // absent when the listing gave no process
    std::vector<double> core_loads;
    std::vector<ProcessInfo> top_processes;  // the first 8 of all_processes
    // Every listed process, busiest first. Not part of the JSON form: the alert rules read it.
    std::vector<ProcessInfo> all_processes;
};

// JSON forms, keys in declared order, every key always written: absent optionals and
// non-finite numbers as null. SystemSnapshot never writes all_processes.
void to_json(core::Json& out, const CpuUsage& v);
void to_json(core::Json& out, const MemoryUsage& v);
void to_json(core::Json& out, const NetworkRates& v);
void to_json(core::Json& out, const PowerStatus& v);
void to_json(core::Json& out, const DiskDevice& v);
void to_json(core::Json& out, const DiskIo& v);
void to_json(core::Json& out, const SystemInfo& v);
void to_json(core::Json& out, const AppPower& v);
void to_json(core::Json& out, const AppGpuActivity& v);
void to_json(core::Json& out, const AppNeuralMemory& v);
void to_json(core::Json& out, const ProcessInfo& v);
void to_json(core::Json& out, const AgentSession& v);
void to_json(core::Json& out, const AgentActivity& v);
void to_json(core::Json& out, const SystemSnapshot& v);

// A snapshot with usable readings: a memory total and use above 0 and processor percentages
// that add up to more than 0 (a NaN sum does not). Everything that reports or records a
// snapshot applies this test first.
[[nodiscard]] bool has_readings(const SystemSnapshot& snapshot);

// The failure text of a snapshot without readings.
inline constexpr std::string_view no_readings_error = "macOS did not report CPU or memory readings.";

}  // namespace brisklane::monitor
