/*
 * Pins the JSON form of SystemSnapshot and the rule for when a snapshot is usable. filled_snapshot
 * supplies the common starting point: the golden test compares its complete dump, and the
 * parameterised cases change it in one respect and then look up one place by JSON pointer. The
 * last test damages copies of the same snapshot and expects has_readings to refuse each. A change
 * to the fixture therefore has to be carried into the expected texts.
 */
#include <gtest/gtest.h>

#include <limits>

#include "monitor/snapshot.h"

namespace brisklane::monitor {
namespace {

using core::Json;

// The fixed values (1 MiB, parent 1, 307 seconds, state S) are repeated in the golden strings, so
// both have to change together.
ProcessInfo process(std::uint32_t pid, std::string name, double cpu)
{
    return {pid, std::move(name), cpu, 1048576, 1, 307, "S"};
}

// The figures agree with one another: used 3584 is 2048 + 1024 + 512, which is 43.75 percent of
// 8192, and the cpu total 15 is 10.5 + 4.5.
SystemSnapshot filled_snapshot()
{
    SystemSnapshot s;
    s.chip = "Test Chip";
    s.cores = 2;
    s.cpu = {10.5, 4.5, 85, 15};
    s.memory = {8192, 2048, 1024, 512, 256, 128, 3584, 43.75};
    s.network = {true, 1500.5, 20};
    s.power = {true, 80, "discharging", "Battery Power", 312, 93, "2:13 remaining", 7.25, 30.5};
    // The second device has no name, which covers a null inside a list entry.
    s.disk_io = {true, 4096, 2048, {{"100", "Disk (disk0)", 4096, 2048}, {"101", std::nullopt, 0, 0}},
                 {{"process:7", "cp", 4096, 0}}};
    s.system = {3600, "Normal", {1.5, 1.25, 1}};
    s.gpu = 12;
    s.app_cpu_power = {{"/Applications/Mail.app", "Mail", 1.5}};
    s.app_gpu_activity = {{"process:9", "WindowServer", 3.5}};
    s.app_neural_memory = {{"/Applications/Photos.app", "Photos", 4096}};
    s.gpu_memory = 65536;
    s.neural_engine_cores = 16;
    s.agents = std::vector<AgentActivity>{{"Claude", 1, {{process(20, "claude", 5), {process(21, "git", 1)}}}}};
    s.core_loads = {20, 10};
    // Must stay filled: the golden text has no all_processes key, and that absence proves
    // something only while there are rows to write.
    s.all_processes = {process(20, "claude", 5), process(21, "git", 1)};
    s.top_processes = s.all_processes;
    return s;
}

// The whole form, byte for byte: key order, every key present, nothing of all_processes.
TEST(SnapshotJson, GoldenFilledSnapshot)
{
    const std::string process20 =
        R"({"pid":20,"name":"claude","cpu":5.0,"memory":1048576,"parent_pid":1,"elapsed_secs":307,"state":"S"})";
    const std::string process21 =
        R"({"pid":21,"name":"git","cpu":1.0,"memory":1048576,"parent_pid":1,"elapsed_secs":307,"state":"S"})";
    // The disk_io fragment uses the delimiter x because its text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early. Whole doubles print with a
    // decimal part (85.0) and integers without (percent 80), so changing a member's type changes
    // this text.
    const std::string expected =
        R"({"chip":"Test Chip","cores":2,"cpu":{"user":10.5,"system":4.5,"idle":85.0,"total":15.0},)"
        R"("memory":{"total":8192,"app":2048,"wired":1024,"compressed":512,"cached":256,"free":128,"used":3584,"used_percent":43.75},)"
        R"("network":{"available":true,"download_bps":1500.5,"upload_bps":20.0},)"
        R"("power":{"has_battery":true,"percent":80,"state":"discharging","source":"Battery Power","cycle_count":312,)"
        R"("health_percent":93,"summary":"2:13 remaining","watts":7.25,"temperature_c":30.5},)"
        R"x("disk_io":{"available":true,"read_bps":4096.0,"write_bps":2048.0,"devices":[{"id":"100","name":"Disk (disk0)",)x"
        R"("read_bps":4096.0,"write_bps":2048.0},{"id":"101","name":null,"read_bps":0.0,"write_bps":0.0}],)"
        R"("apps":[{"id":"process:7","name":"cp","read_bps":4096.0,"write_bps":0.0}]},)"
        R"("system":{"uptime_secs":3600,"thermal":"Normal","load_avg":[1.5,1.25,1.0]},"gpu":12.0,)"
        R"("app_cpu_power":[{"id":"/Applications/Mail.app","name":"Mail","watts":1.5}],)"
        R"("app_gpu_activity":[{"id":"process:9","name":"WindowServer","milliseconds_per_second":3.5}],)"
        R"("app_neural_memory":[{"id":"/Applications/Photos.app","name":"Photos","bytes":4096}],)"
        R"("gpu_memory":65536,"neural_engine_cores":16,)"
        R"("agents":[{"name":"Claude","count":1,"sessions":[{"process":)" + process20 + R"(,"children":[)" + process21
        + R"(]}]}],"core_loads":[20.0,10.0],"top_processes":[)" + process20 + "," + process21 + "]}";
    EXPECT_EQ(Json(filled_snapshot()).dump(), expected);
}

// change is a plain function pointer, so the lambdas in the table must not capture. nan and inf
// can be used in them because they live at namespace scope.
struct NullCase {
    const char* name;
    void (*change)(SystemSnapshot&);
    const char* pointer;   // JSON pointer of the member that must read as given
    const char* expected;  // its JSON text
};
void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }
class SnapshotNulls : public testing::TestWithParam<NullCase> {};

TEST_P(SnapshotNulls, AbsentAndNonFiniteMembersAreNull)
{
    SystemSnapshot snapshot = filled_snapshot();
    GetParam().change(snapshot);
    const Json json = Json(snapshot);
    // at throws when the path does not exist, so a key dropped from the output fails here and is
    // not mistaken for null.
    EXPECT_EQ(json.at(Json::json_pointer(GetParam().pointer)).dump(), GetParam().expected);
    EXPECT_FALSE(json.contains("all_processes"));
    // Checked for each case, as a non-finite entry must become null in its own place: {1.5, inf,
    // 1} reads [1.5,null,1.0], not a list of two.
    EXPECT_EQ(json.at("system").at("load_avg").size(), 3u);
}

// JSON has no number for either value, which is why the cases expect null.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Null and empty mean different things for agents: a reset optional, for a failed listing, gives
// null, while an empty vector, for no agent running, gives []. top_processes is a plain list and
// gives [] even when the listing failed. A default power block still writes its nine keys, with
// null for the optional ones.
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotNulls, testing::Values(
    NullCase{"no_battery", [](SystemSnapshot& s) { s.power = {}; }, "/power",
        R"({"has_battery":false,"percent":0,"state":"","source":"","cycle_count":null,"health_percent":null,)"
        R"("summary":"","watts":null,"temperature_c":null})"},
    NullCase{"listing_failed", [](SystemSnapshot& s) { s.agents.reset(); s.top_processes.clear(); }, "/agents", "null"},
    NullCase{"listing_failed_top", [](SystemSnapshot& s) { s.agents.reset(); s.top_processes.clear(); },
        "/top_processes", "[]"},
    NullCase{"no_agent_running", [](SystemSnapshot& s) { s.agents = std::vector<AgentActivity>{}; }, "/agents", "[]"},
    NullCase{"gpu_unread", [](SystemSnapshot& s) { s.gpu.reset(); }, "/gpu", "null"},
    NullCase{"gpu_memory_absent", [](SystemSnapshot& s) { s.gpu_memory.reset(); }, "/gpu_memory", "null"},
    NullCase{"neural_absent", [](SystemSnapshot& s) { s.neural_engine_cores.reset(); }, "/neural_engine_cores", "null"},
    NullCase{"nan_rate", [](SystemSnapshot& s) { s.network.download_bps = nan; }, "/network/download_bps", "null"},
    NullCase{"infinite_load", [](SystemSnapshot& s) { s.system.load_avg[1] = inf; }, "/system/load_avg", "[1.5,null,1.0]"},
    NullCase{"nan_core_load", [](SystemSnapshot& s) { s.core_loads = {nan}; }, "/core_loads", "[null]"},
    NullCase{"nan_gpu", [](SystemSnapshot& s) { s.gpu = nan; }, "/gpu", "null"}),
    [](const testing::TestParamInfo<NullCase>& info) { return info.param.name; });

// Zero memory.total, zero memory.used or an unusable processor sum is each enough for a refusal.
// The NaN case matters because NaN compares unequal to 0: a check for a sum equal to 0 would let
// it through, while one that demands a sum above 0 refuses it.
TEST(SnapshotReadings, UsableOnlyWithMemoryAndProcessorFigures)
{
    SystemSnapshot s = filled_snapshot();
    EXPECT_TRUE(has_readings(s));
    const std::pair<const char*, void (*)(SystemSnapshot&)> broken[] = {
        {"total 0", [](SystemSnapshot& x) { x.memory.total = 0; }},
        {"used 0", [](SystemSnapshot& x) { x.memory.used = 0; }},
        {"cpu sum 0", [](SystemSnapshot& x) { x.cpu = {}; }},
        {"cpu sum NaN", [](SystemSnapshot& x) { x.cpu.idle = nan; }},
    };
    for (const auto& [name, change] : broken) {
        // Each change gets its own copy; otherwise the total of 0 from the first case would make
        // the later ones pass whatever they did.
        SystemSnapshot copy = s;
        change(copy);
        EXPECT_FALSE(has_readings(copy)) << name;
    }
}

}  // namespace
}  // namespace brisklane::monitor
