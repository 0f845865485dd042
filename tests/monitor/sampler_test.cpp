#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "monitor/sampler.h"
#include "platform/procfs.h"
#include "support/fake_tools.h"

extern char** environ;

namespace brisklane::monitor {
namespace {

using namespace std::chrono_literals;

std::string proc_file(const char* name)
{
    std::ifstream in(std::string("/proc/") + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t ps_process_count()
{
    FILE* pipe = ::popen("ps -e --no-headers", "r");
    if (pipe == nullptr)
        return 0;
    std::size_t lines = 0;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe))
        lines += c == '\n' ? 1 : 0;
    ::pclose(pipe);
    return lines;
}

// A sleeping child the test owns, ended when the test is.
class IdleChild {
public:
    IdleChild()
    {
        char arg0[] = "sleep";
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        if (::posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~IdleChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The Linux readings checked against the machine itself.
TEST(LinuxSnapshot, AgreesWithTheMachine)
{
    IdleChild child;
    ASSERT_GT(child.pid(), 0);
    const auto load_before = platform::parse_loadavg(proc_file("loadavg"));
    const auto snapshot = take_system_snapshot();
    const auto load_after = platform::parse_loadavg(proc_file("loadavg"));
    const std::size_t ps_count = ps_process_count();

    EXPECT_TRUE(has_readings(snapshot));
    EXPECT_EQ(snapshot.memory.total, platform::parse_meminfo(proc_file("meminfo")).total);
    EXPECT_EQ(snapshot.cores, static_cast<std::uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(snapshot.core_loads.size(), snapshot.cores);
    EXPECT_TRUE(snapshot.system.load_avg == load_before || snapshot.system.load_avg == load_after);
    EXPECT_GT(snapshot.system.uptime_secs, 0u);
    ASSERT_GT(ps_count, 0u);
    const double count = static_cast<double>(snapshot.all_processes.size());
    EXPECT_NEAR(count, static_cast<double>(ps_count), static_cast<double>(ps_count) * 0.05);

    const auto mine = std::find_if(snapshot.all_processes.begin(), snapshot.all_processes.end(),
        [&](const ProcessInfo& p) { return p.pid == static_cast<std::uint32_t>(child.pid()); });
    ASSERT_NE(mine, snapshot.all_processes.end()) << "the test's own sleeping child is listed";
    EXPECT_EQ(mine->name, "sleep");
    EXPECT_EQ(mine->parent_pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(mine->state, "S");
    EXPECT_LE(snapshot.top_processes.size(), 8u);
    EXPECT_TRUE(snapshot.agents.has_value()) << "a listing with processes always has an agents list";
    EXPECT_FALSE(snapshot.gpu) << "Linux reports no GPU utilisation here";
}

// The macOS tools, through the tool table with fakes in their output format.
TEST(ToolSnapshot, ChipFallbackAndDefaultPageSize)
{
    testing_support::FakeTools tools;
    tools.install_script("sysctl", R"(case "$2" in
  machdep.cpu.brand_string) echo "" ;;
  hw.model) echo "Mac14,2" ;;
  hw.ncpu) echo 8 ;;
  hw.memsize) echo 17179869184 ;;
  vm.loadavg) echo "{ 1.50 1.25 1.00 }" ;;
  *) exit 1 ;;
esac)");
    tools.install("vm_stat", {"Mach Virtual Memory Statistics: (page size of 16384 bytes)\nPages wired down: 1000.\n"
                              "Anonymous pages: 3000.\n"});
    tools.install("ps", {"  PID  PPID  %CPU    RSS ELAPSED STAT COMM\n  500     1  12.5  10240   01:00 R    claude\n"});
    for (const char* absent : {"pmset", "ioreg", "netstat", "top"})
        tools.remove(absent);

    auto sources = make_tool_sources();
    const auto snapshot = take_snapshot(*sources, 1, 1ms);
    EXPECT_EQ(snapshot.chip, "Mac14,2") << "an empty brand string falls back to the model";
    EXPECT_EQ(snapshot.cores, 8u);
    EXPECT_EQ(snapshot.memory.total, 17179869184u);
    EXPECT_EQ(snapshot.memory.wired, 1000u * 16384) << "an unreadable page size counts as 16384 bytes";
    EXPECT_EQ(snapshot.memory.used, 4000u * 16384);
    EXPECT_EQ(snapshot.system.load_avg, (std::array<double, 3>{1.5, 1.25, 1.0}));
    ASSERT_EQ(snapshot.top_processes.size(), 1u);
    ASSERT_TRUE(snapshot.agents);
    ASSERT_EQ(snapshot.agents->size(), 1u);
    EXPECT_EQ((*snapshot.agents)[0].name, "Claude");
    EXPECT_FALSE(snapshot.network.available);
    EXPECT_FALSE(snapshot.disk_io.available);
    EXPECT_FALSE(has_readings(snapshot)) << "no processor figures without ticks or top";
    const auto ps_calls = tools.calls("ps");
    ASSERT_EQ(ps_calls.size(), 1u);
    EXPECT_EQ(ps_calls[0].argv, (std::vector<std::string>{"-Aceo", "pid,ppid,pcpu,rss,etime,state,comm", "-r"}));
    EXPECT_EQ(ps_calls[0].env.at("LC_ALL"), "C");
    const auto sysctl_calls = tools.calls("sysctl");
    EXPECT_TRUE(std::any_of(sysctl_calls.begin(), sysctl_calls.end(), [](const auto& call) {
        return call.argv == std::vector<std::string>{"-n", "hw.memsize"};
    }));

    tools.remove("sysctl");
    tools.remove("ps");
    const auto nothing = take_snapshot(*sources, 1, 1ms);
    EXPECT_EQ(nothing.chip, "Unknown");
    EXPECT_FALSE(nothing.agents.has_value()) << "no listing, no agents list";
    EXPECT_TRUE(nothing.top_processes.empty());
}

// A source that fails inside the collector thread, as a broken counter read would.
class FailingCollectorSources final : public MachineSources {
public:
    std::string chip() override { return "x"; }
    std::uint32_t cores() override { return 1; }
    MemoryUsage memory() override { return {100, 50, 0, 0, 0, 50, 50, 50}; }
    PowerStatus power() override { return {}; }
    std::vector<ProcessInfo> processes() override { return {{1, "init", 0, 0, 0, 5, "S"}}; }
    bool lists_processes_from_usage() const override { return false; }
    std::uint64_t uptime_secs() override { return 5; }
    std::array<double, 3> load_avg() override { return {}; }
    std::optional<int> thermal_state() override { return 0; }
    std::optional<std::uint32_t> neural_engine_cores() override { return std::nullopt; }
    std::vector<ProcessorTicks> cpu_ticks() override { throw std::runtime_error("ticks broke"); }
    TickWidth tick_width() const override { return TickWidth::Bits64; }
    CpuUsage fallback_cpu() override { return {}; }
    CounterMap interface_counters() override { return {}; }
    DiskListing disk_listing(bool) override { return {}; }
    ProcessTable process_usage() override { return {}; }
    std::string gpu_listing() override { throw std::runtime_error("gpu broke"); }
    std::optional<AppBundle> app_bundle(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> process_name(std::uint32_t) override { return std::nullopt; }
};

// Sources whose only processes are this test's own rows, counting the process sweeps.
class CountingSources final : public MachineSources {
public:
    int sweeps = 0;
    double cpu_seconds = 0;
    std::string chip() override { return "x"; }
    std::uint32_t cores() override { return 1; }
    MemoryUsage memory() override { return {}; }
    PowerStatus power() override { return {}; }
    std::vector<ProcessInfo> processes() override { return {}; }
    bool lists_processes_from_usage() const override { return true; }
    std::uint64_t uptime_secs() override { return 0; }
    std::array<double, 3> load_avg() override { return {}; }
    std::optional<int> thermal_state() override { return std::nullopt; }
    std::optional<std::uint32_t> neural_engine_cores() override { return std::nullopt; }
    std::vector<ProcessorTicks> cpu_ticks() override { return {}; }
    TickWidth tick_width() const override { return TickWidth::Bits64; }
    CpuUsage fallback_cpu() override { return {}; }
    CounterMap interface_counters() override { return {}; }
    DiskListing disk_listing(bool) override { return {}; }
    ProcessTable process_usage() override
    {
        ++sweeps;
        ProcessUsage row;
        row.pid = 7;
        row.start_time = 1;
        row.facts = ListedFacts{"busy", 'R', 1, 0, cpu_seconds, 10};
        cpu_seconds += 1.0;
        return {{{7, 1}, row}};
    }
    std::string gpu_listing() override { return ""; }
    std::optional<AppBundle> app_bundle(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> process_name(std::uint32_t) override { return std::nullopt; }
};

TEST(Snapshot, ALoopComparesWithItsPreviousProcessSample)
{
    CountingSources sources;
    ProcessSampleMemory memory(std::chrono::minutes(1));
    (void)take_snapshot(sources, 0, 1ms, &memory);
    EXPECT_EQ(sources.sweeps, 2);
    const auto second = take_snapshot(sources, 0, 1ms, &memory);
    EXPECT_EQ(sources.sweeps, 3) << "the previous cycle's sample is the first one";
    ASSERT_EQ(second.all_processes.size(), 1u);
    EXPECT_GT(second.all_processes[0].cpu, 0.0);

    ProcessSampleMemory expired(0ms);
    (void)take_snapshot(sources, 0, 1ms, &expired);
    (void)take_snapshot(sources, 0, 1ms, &expired);
    EXPECT_EQ(sources.sweeps, 7) << "a sample too old to compare with is not used";
}

TEST(Snapshot, FailedCollectorsLeaveTheirDefaults)
{
    FailingCollectorSources sources;
    const auto snapshot = take_snapshot(sources, 0, 1ms);
    EXPECT_EQ(snapshot.chip, "x");
    EXPECT_EQ(snapshot.system.thermal, "Normal");
    EXPECT_EQ(snapshot.cpu.total, 0.0);
    EXPECT_FALSE(snapshot.disk_io.available);
    EXPECT_FALSE(snapshot.network.available);
    EXPECT_TRUE(snapshot.app_gpu_activity.empty());
    EXPECT_FALSE(snapshot.gpu);
    EXPECT_EQ(snapshot.top_processes.size(), 1u);
}

}  // namespace
}  // namespace brisklane::monitor
