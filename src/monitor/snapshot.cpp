/*
 * Writes the machine record as JSON and decides whether it holds usable readings. The conversion
 * of SystemSnapshot builds the whole object and calls the smaller to_json overloads for its nested
 * parts, directly or through the list helper. Floating-point values pass through number(), so a
 * bad measurement turns into null without affecting its neighbours. The functions keep no state
 * and only read the record.
 */
#include "monitor/snapshot.h"

#include <cmath>

namespace brisklane::monitor {
namespace {

using core::Json;

// The library already writes NaN and infinities as null; this keeps that promise explicit
// for every number of the record, whatever the library version does.
Json number(double value)
{
    if (!std::isfinite(value))
        return Json(nullptr);
    return Json(value);
}

template <typename T>
Json optional_value(const std::optional<T>& value)
{
    if (!value)
        return Json(nullptr);
    // The branch is chosen at compile time because T may also be a string or an integer, which
    // need no finite test. An absent value and a NaN both end as null.
    if constexpr (std::is_floating_point_v<T>)
        return number(*value);
    else
        return Json(*value);
}

template <typename T>
Json list(const std::vector<T>& items)
{
    // Starting from an explicit array makes an empty vector come out as [].
    Json out = Json::array();
    for (const auto& item : items)
        out.push_back(Json(item));
    return out;
}

}  // namespace

void to_json(Json& out, const CpuUsage& v)
{
    out = {{"user", number(v.user)}, {"system", number(v.system)}, {"idle", number(v.idle)},
           {"total", number(v.total)}};
}

void to_json(Json& out, const MemoryUsage& v)
{
    // The byte counts are integers and are written as they are; only the percentage can be
    // non-finite.
    out = {{"total", v.total}, {"app", v.app}, {"wired", v.wired}, {"compressed", v.compressed},
           {"cached", v.cached}, {"free", v.free}, {"used", v.used}, {"used_percent", number(v.used_percent)}};
}

void to_json(Json& out, const NetworkRates& v)
{
    out = {{"available", v.available}, {"download_bps", number(v.download_bps)},
           {"upload_bps", number(v.upload_bps)}};
}

void to_json(Json& out, const PowerStatus& v)
{
    // Two ways of saying unknown occur here: state and source are plain strings and stay empty,
    // while the optional fields become null.
    out = {{"has_battery", v.has_battery}, {"percent", v.percent}, {"state", v.state}, {"source", v.source},
           {"cycle_count", optional_value(v.cycle_count)}, {"health_percent", optional_value(v.health_percent)},
           {"summary", v.summary}, {"watts", optional_value(v.watts)},
           {"temperature_c", optional_value(v.temperature_c)}};
}

void to_json(Json& out, const DiskDevice& v)
{
    out = {{"id", v.id}, {"name", optional_value(v.name)}, {"read_bps", number(v.read_bps)},
           {"write_bps", number(v.write_bps)}};
}

void to_json(Json& out, const DiskIo& v)
{
    out = {{"available", v.available}, {"read_bps", number(v.read_bps)}, {"write_bps", number(v.write_bps)},
           {"devices", list(v.devices)}, {"apps", list(v.apps)}};
}

void to_json(Json& out, const SystemInfo& v)
{
    // Each load average is checked by itself, so one bad value leaves the other two in place.
    out = {{"uptime_secs", v.uptime_secs}, {"thermal", v.thermal},
           {"load_avg", Json::array({number(v.load_avg[0]), number(v.load_avg[1]), number(v.load_avg[2])})}};
}

void to_json(Json& out, const AppPower& v)
{
    out = {{"id", v.id}, {"name", v.name}, {"watts", number(v.watts)}};
}

void to_json(Json& out, const AppGpuActivity& v)
{
    out = {{"id", v.id}, {"name", v.name}, {"milliseconds_per_second", number(v.milliseconds_per_second)}};
}

void to_json(Json& out, const AppNeuralMemory& v)
{
    out = {{"id", v.id}, {"name", v.name}, {"bytes", v.bytes}};
}

void to_json(Json& out, const ProcessInfo& v)
{
    out = {{"pid", v.pid}, {"name", v.name}, {"cpu", number(v.cpu)}, {"memory", v.memory},
           {"parent_pid", v.parent_pid}, {"elapsed_secs", optional_value(v.elapsed_secs)}, {"state", v.state}};
}

void to_json(Json& out, const AgentSession& v)
{
    // The process and its children share the ProcessInfo form, so a key added there appears in
    // both places and in top_processes.
    out = {{"process", Json(v.process)}, {"children", list(v.children)}};
}

void to_json(Json& out, const AgentActivity& v)
{
    out = {{"name", v.name}, {"count", v.count}, {"sessions", list(v.sessions)}};
}

void to_json(Json& out, const SystemSnapshot& v)
{
    // The keys are assigned in the order of the struct's fields, which the header promises to
    // readers; a new key belongs at its field's place.
    out = Json::object();
    out["chip"] = v.chip;
    out["cores"] = v.cores;
    out["cpu"] = Json(v.cpu);
    out["memory"] = Json(v.memory);
    out["network"] = Json(v.network);
    out["power"] = Json(v.power);
    out["disk_io"] = Json(v.disk_io);
    out["system"] = Json(v.system);
    out["gpu"] = optional_value(v.gpu);
    out["app_cpu_power"] = list(v.app_cpu_power);
    out["app_gpu_activity"] = list(v.app_gpu_activity);
    out["app_neural_memory"] = list(v.app_neural_memory);
    out["gpu_memory"] = optional_value(v.gpu_memory);
    out["neural_engine_cores"] = optional_value(v.neural_engine_cores);
    // Null means the field is absent, while an empty array means it is present without any agent
    // in it.
    out["agents"] = v.agents ? list(*v.agents) : Json(nullptr);
    // The list() helper would hand each double straight to Json, so the loads are added here
    // through number().
    Json loads = Json::array();
    for (double load : v.core_loads)
        loads.push_back(number(load));
    out["core_loads"] = std::move(loads);
    out["top_processes"] = list(v.top_processes);
}

bool has_readings(const SystemSnapshot& snapshot)
{
    // The total percentage plays no part in the test. A default snapshot has 0 in all the tested
    // fields and fails.
    const double sum = snapshot.cpu.user + snapshot.cpu.system + snapshot.cpu.idle;
    return snapshot.memory.total != 0 && snapshot.memory.used != 0 && sum > 0;
}

}  // namespace brisklane::monitor
