/*
 * Checks system snapshots at three levels: against the running Linux machine, against fake
 * command-line tools, and against in-memory sources with known counters. A snapshot turns counters
 * into rates by comparing two samples, so the shared-sample tests count process sweeps to see
 * whether an earlier sample was reused. `SampleMemory` keeps those samples between snapshots, and
 * `SharedSampler` lets the view and the monitor loop draw on the same ones. The last test makes
 * collectors throw and expects the rest of the snapshot to survive.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "monitor/sampler.h"
#include "platform/procfs.h"
#include "support/fake_tools.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the spawned
// child.
extern char** environ;

namespace brisklane::monitor {
namespace {

using namespace std::chrono_literals;

// Copies the stream to its end rather than asking for a size first, since files in /proc commonly
// report a size of 0. A file that cannot be opened gives an empty string.
std::string proc_file(const char* name)
{
    std::ifstream in(std::string("/proc/") + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Without a header, each line of output is one process, so counting newlines counts processes. The
// count includes `ps` itself. A pipe that fails to open gives 0, which the caller asserts against.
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
    // The arguments are writable arrays because `posix_spawn` takes pointers to non-const char.
    // The 30 seconds bound the child's life should the destructor not run.
    IdleChild()
    {
        char arg0[] = "sleep";
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        // `posix_spawn` returns its error code directly, and after a failure the pid it was given
        // is unspecified. Resetting it to -1 keeps the destructor from acting on a stray value.
        if (::posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~IdleChild()
    {
        // The guard matters: `kill` with -1 would signal every process this user may signal.
        // Waiting after the kill reaps the child, which would otherwise stay a zombie until the
        // test program ends.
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
    // Has to exist before the snapshot is taken, as the listing is searched for it further down.
    IdleChild child;
    ASSERT_GT(child.pid(), 0);
    // The kernel can update the load averages while the snapshot is being taken. Reading them
    // before and after gives two acceptable values, and the snapshot has to equal one of them.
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
    // Processes start and end between the snapshot and `ps`, so the counts may differ by 5
    // percent: with 200 processes, by up to 10.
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
    // The tool is called as `sysctl -n <key>`, so the key is the script's second argument. A key
    // that is not listed exits with 1 and stands for a reading this machine lacks.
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
    // This single row supplies both the process list and the agents list checked below.
    tools.install("ps", {"  PID  PPID  %CPU    RSS ELAPSED STAT COMM\n  500     1  12.5  10240   01:00 R    claude\n"});
    // With these tools gone there is no source for network, disk or processor totals, which the
    // checks below expect to be reported as unavailable rather than as an error.
    for (const char* absent : {"pmset", "ioreg", "netstat", "top"})
        tools.remove(absent);

    auto sources = make_tool_sources();
    const auto snapshot = take_snapshot(*sources, 1, {.interval = 1ms});
    EXPECT_EQ(snapshot.chip, "Mac14,2") << "an empty brand string falls back to the model";
    EXPECT_EQ(snapshot.cores, 8u);
    EXPECT_EQ(snapshot.memory.total, 17179869184u);
    EXPECT_EQ(snapshot.memory.wired, 1000u * 16384) << "an unreadable page size counts as 16384 bytes";
    // Wired and anonymous pages together: 1000 + 3000 pages of 16384 bytes, which is 65536000
    // bytes.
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
    // One run of `ps` has to serve both the process list and the agents list.
    ASSERT_EQ(ps_calls.size(), 1u);
    // The column order is part of the contract with the parser and matches the header of the fake
    // output above.
    EXPECT_EQ(ps_calls[0].argv, (std::vector<std::string>{"-Aceo", "pid,ppid,pcpu,rss,etime,state,comm", "-r"}));
    // A locale with decimal commas could print 12.5 as `12,5`, so the tool runs in the C locale.
    EXPECT_EQ(ps_calls[0].env.at("LC_ALL"), "C");
    const auto sysctl_calls = tools.calls("sysctl");
    EXPECT_TRUE(std::any_of(sysctl_calls.begin(), sysctl_calls.end(), [](const auto& call) {
        return call.argv == std::vector<std::string>{"-n", "hw.memsize"};
    }));

    // The same sources object is used again. The chip read earlier must not linger: without
    // `sysctl` the next snapshot says `Unknown`.
    tools.remove("sysctl");
    tools.remove("ps");
    const auto nothing = take_snapshot(*sources, 1, {.interval = 1ms});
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
    // Makes the snapshot take its list from `processes()`, so the one `init` row stays although
    // `process_usage()` returns nothing.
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
    ProcessTable process_usage(ProcessDisk) override { return {}; }
    std::string gpu_listing() override { throw std::runtime_error("gpu broke"); }
    std::optional<AppBundle> app_bundle(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> process_name(std::uint32_t) override { return std::nullopt; }
};

// Sources with one process and one interface whose counters grow by a fixed step at each read,
// from 0. Counts the process sweeps and records the disk counters each one was asked for.
class StepSources final : public MachineSources {
public:
    static constexpr double busy_step = 0.25;  // processor seconds
    static constexpr std::uint64_t received_step = 4000;
    static constexpr std::uint64_t read_step = 8000;

    // Grows by one entry for each process sweep. Its length is also the number of steps the
    // process counters have made.
    std::vector<ProcessDisk> sweeps;

    std::string chip() override { return "x"; }
    std::uint32_t cores() override { return 1; }
    MemoryUsage memory() override { return {}; }
    PowerStatus power() override { return {}; }
    std::vector<ProcessInfo> processes() override { return {}; }
    // The process list is built from the `process_usage()` rows, which is why `processes()` can
    // return nothing here.
    bool lists_processes_from_usage() const override { return true; }
    std::uint64_t uptime_secs() override { return 0; }
    std::array<double, 3> load_avg() override { return {}; }
    std::optional<int> thermal_state() override { return std::nullopt; }
    std::optional<std::uint32_t> neural_engine_cores() override { return std::nullopt; }
    std::vector<ProcessorTicks> cpu_ticks() override { return {}; }
    TickWidth tick_width() const override { return TickWidth::Bits64; }
    CpuUsage fallback_cpu() override { return {}; }
    CounterMap interface_counters() override
    {
        // Collectors may run on threads of their own, so the read counts and the sweep list change
        // only under the mutex.
        std::lock_guard lock(mutex_);
        // Incremented before use: the first read gives 4000 and the second 8000. A first read
        // therefore already shows growth over a kept sample, which starts at 0.
        return {{"eth0", {received_step * ++interface_reads_, 0}}};
    }
    DiskListing disk_listing(bool) override
    {
        std::lock_guard lock(mutex_);
        return {{{"sda", {read_step * ++disk_reads_, 0}}}, {}};
    }
    ProcessTable process_usage(ProcessDisk disk) override
    {
        std::lock_guard lock(mutex_);
        // Recorded before the row is made, so the first sweep returns the process after one step:
        // 0.25 processor seconds and, if asked for, 8000 bytes read.
        sweeps.push_back(disk);
        return {{{7, 1}, row(sweeps.size(), disk)}};
    }
    std::string gpu_listing() override { return ""; }
    std::optional<AppBundle> app_bundle(std::uint32_t) override { return std::nullopt; }
    std::optional<std::string> process_name(std::uint32_t) override { return "busy"; }

    // The one process after `steps` steps.
    static ProcessUsage row(std::size_t steps, ProcessDisk disk)
    {
        ProcessUsage usage;
        // The pid and start time repeat the table's key `{7, 1}`. `kept_sample` uses the same key,
        // so the old and new rows belong to one process.
        usage.pid = 7;
        usage.start_time = 1;
        // The fifth value is processor time used so far, in seconds: 0.5 after two steps.
        usage.facts = ListedFacts{"busy", 'R', 1, 0, static_cast<double>(steps) * busy_step, 10};
        // Left unset when the counters were not asked for, so "not read" stays distinct from "read
        // nothing".
        if (disk == ProcessDisk::Read)
            usage.disk = std::make_pair(read_step * steps, std::uint64_t{0});
        return usage;
    }

private:
    std::mutex mutex_;
    std::uint64_t interface_reads_ = 0;
    std::uint64_t disk_reads_ = 0;
};

// A sample as a caller would have kept it `age` ago, every counter at 0.
std::shared_ptr<const CounterSample> kept_sample(std::chrono::steady_clock::duration age, ProcessDisk disk)
{
    auto sample = std::make_shared<CounterSample>();
    // One backdated instant serves for all three tables. In a sample taken by a snapshot the three
    // times may differ.
    const auto taken = std::chrono::steady_clock::now() - age;
    sample->interfaces = {{"eth0", {0, 0}}};
    sample->interfaces_taken = taken;
    sample->disks.counters = {{"sda", {0, 0}}};
    sample->disks_taken = taken;
    sample->processes = {{{7, 1}, StepSources::row(0, disk)}};
    sample->processes_taken = taken;
    sample->disk = disk;
    return sample;
}

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    // Keeps fractions of a second, and is positive when `a` is the earlier time.
    return std::chrono::duration<double>(b - a).count();
}

// The rates of a snapshot that compares with a kept sample are the growth between the two
// tables over the time between them, whoever kept the first and however long ago; a sample only
// a moment old is waited on until the interval has passed.
TEST(SharedSamples, RatesAreTheGrowthBetweenTheKeptTableAndTheNewOne)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        std::chrono::milliseconds interval;
    };
    // The first sample is already older than its 600 ms interval, so there is nothing to wait for.
    // The second is brand new, so the snapshot has to wait until 300 ms have passed.
    for (const Case& c : {Case{"kept_two_seconds_ago", 2000ms, 600ms}, Case{"kept_just_now", 0ms, 300ms}}) {
        SCOPED_TRACE(c.name);
        StepSources sources;
        SampleMemory memory;
        const auto first = kept_sample(c.age, ProcessDisk::Read);
        memory.keep(first);
        const auto snapshot = take_snapshot(sources, 0, {.interval = c.interval, .memory = &memory, .max_age = 1min});
        // Without a usable kept sample there would be two sweeps.
        EXPECT_EQ(sources.sweeps.size(), 1u) << "the kept sample is the first one";
        const auto second = memory.recent(1min, ProcessDisk::Read);
        ASSERT_TRUE(second);
        ASSERT_NE(second, first) << "the new sample is kept for the next snapshot";

        // Each table carries its own time, so network and process rates are divided by different
        // spans. The exact comparisons below would fail if one span were used for both.
        const double net_secs = seconds_between(first->interfaces_taken, second->interfaces_taken);
        const double proc_secs = seconds_between(first->processes_taken, second->processes_taken);
        // The larger of age and interval is the least time that can lie between the tables: 2 s in
        // the first case, 0.3 s in the second.
        EXPECT_GE(proc_secs, std::max(std::chrono::duration<double>(c.age).count(), 
            std::chrono::duration<double>(c.interval).count()));
        ASSERT_TRUE(snapshot.network.available);
        // The kept counter is 0, so the new value is itself the growth: 4000 bytes over about 2 s
        // is about 2000 bytes per second in the first case.
        EXPECT_DOUBLE_EQ(snapshot.network.download_bps,
            static_cast<double>(second->interfaces.at("eth0").first) / net_secs);
        ASSERT_EQ(snapshot.all_processes.size(), 1u);
        // 0.25 processor seconds over about 2 s is about 12.5 percent in the first case.
        EXPECT_DOUBLE_EQ(snapshot.all_processes[0].cpu, StepSources::busy_step / proc_secs * 100.0);
        ASSERT_TRUE(snapshot.disk_io.available);
        EXPECT_DOUBLE_EQ(snapshot.disk_io.read_bps, static_cast<double>(second->disks.counters.at("sda").first)
            / seconds_between(first->disks_taken, second->disks_taken));
        ASSERT_EQ(snapshot.disk_io.apps.size(), 1u);
        // An application's bytes come from the process sweep, so they are divided by the process
        // tables' span and not by that of the disk tables.
        EXPECT_DOUBLE_EQ(snapshot.disk_io.apps[0].read_bps, static_cast<double>(StepSources::read_step) / proc_secs);
    }
}

// The monitor loop leaves the disk counters out of its tables; the view, which ranks
// applications by disk use, compares with the latest table that has them.
TEST(SharedSamples, ADiskRankingComparesWithTheLatestTableThatHasDiskCounters)
{
    StepSources sources;
    SampleMemory memory;
    const auto view_table = kept_sample(3s, ProcessDisk::Read);
    const auto loop_table = kept_sample(1s, ProcessDisk::Skip);
    memory.keep(view_table);
    memory.keep(loop_table);
    memory.keep(kept_sample(4s, ProcessDisk::Read));  // older than what is kept: dropped

    // Asking without disk counters returns the newest table of either kind; asking with them
    // passes over the newer loop table to the older one that has them.
    EXPECT_EQ(memory.recent(1min, ProcessDisk::Skip), loop_table);
    EXPECT_EQ(memory.recent(1min, ProcessDisk::Read), view_table);
    EXPECT_FALSE(memory.recent(2s, ProcessDisk::Read)) << "three seconds old is too old for two";

    const auto view = take_snapshot(sources, 0, {.interval = 1ms, .memory = &memory, .max_age = 1min});
    ASSERT_EQ(view.disk_io.apps.size(), 1u) << "compared with the loop's table, the disk ranking would be empty";
    // A single sweep shows that the kept table was the first sample.
    EXPECT_EQ(sources.sweeps, (std::vector<ProcessDisk>{ProcessDisk::Read}));
    EXPECT_NE(memory.recent(1min, ProcessDisk::Skip), loop_table) << "a table with disk counters serves the loop too";
}

// The view's command and the monitor loop through one sampler: only the first snapshot samples
// twice; every later one, of either caller, reads the processes once.
TEST(SharedSamples, EachSnapshotAfterTheFirstReadsEveryProcessOnce)
{
    // The test keeps its own pointer to the sources so that it can read the sweeps while the
    // sampler uses them.
    auto sources = std::make_shared<StepSources>();
    auto sampler = std::make_shared<SharedSampler>(sources, 1ms);
    // The first duration limits the age of a table to compare with. The second is how recent a
    // finished snapshot must be to be handed out again; at 0 the loop samples for itself.
    auto loop = make_loop_sampler(sampler, 1min, 0ms);
    using enum ProcessDisk;

    (void)sampler->take(Read, 1min);
    // Nothing is kept yet, so this call takes both samples itself, 1 ms apart.
    EXPECT_EQ(sources->sweeps, (std::vector{Read, Read}));
    const auto view = sampler->take(Read, 1min);
    EXPECT_EQ(sources->sweeps.size(), 3u);
    ASSERT_EQ(view.all_processes.size(), 1u);
    EXPECT_GT(view.all_processes[0].cpu, 0.0);
    (void)loop();
    EXPECT_EQ(sources->sweeps, (std::vector{Read, Read, Read, Skip})) << "the loop compares with the view's table";
    (void)sampler->take(Read, 1min);
    EXPECT_EQ(sources->sweeps.size(), 5u) << "the view compares with its own table, which has the disk counters";
    (void)sampler->take(Read, 0ms);
    // A maximum age of 0 rules out every kept table, so two sweeps are added: 5 + 2 = 7.
    EXPECT_EQ(sources->sweeps.size(), 7u) << "a sample too old to compare with is not used";
}

// While the view refreshes, the loop takes the view's latest snapshot and reads nothing itself;
// the view never takes the loop's, whose table has no disk counters.
TEST(SharedSamples, TheLoopTakesTheViewsRecentSnapshotAsItIs)
{
    auto sources = std::make_shared<StepSources>();
    auto sampler = std::make_shared<SharedSampler>(sources, 1ms);
    using enum ProcessDisk;

    const auto view = sampler->take(Read, 1min);
    // The reuse window is a minute here, so the view's snapshot is recent enough to be returned
    // unchanged. The JSON comparison below covers the whole of it.
    const auto loop = make_loop_sampler(sampler, 1min, 1min)();
    EXPECT_EQ(sources->sweeps.size(), 2u) << "the loop read nothing";
    EXPECT_EQ(core::Json(loop).dump(), core::Json(view).dump());

    (void)sampler->take(Skip, 1min);
    EXPECT_EQ(sources->sweeps.size(), 3u);
    // The third argument is the view's own reuse window. The latest snapshot is recent enough but
    // was taken with `Skip`, so a new sweep follows. It compares with the first view's table,
    // which is why the disk ranking still has its one entry.
    const auto view_again = sampler->take(Read, 1min, 1min);
    EXPECT_EQ(sources->sweeps.size(), 4u) << "a snapshot without disk counters does not serve the view";
    EXPECT_EQ(view_again.disk_io.apps.size(), 1u);
    (void)make_loop_sampler(sampler, 1min, 0ms)();
    EXPECT_EQ(sources->sweeps.size(), 5u) << "without a reuse window the loop samples";
}

TEST(Snapshot, FailedCollectorsLeaveTheirDefaults)
{
    FailingCollectorSources sources;
    // The exceptions thrown by the tick and GPU readers must not leave this call. Each costs only
    // its own readings.
    const auto snapshot = take_snapshot(sources, 0, {.interval = 1ms});
    EXPECT_EQ(snapshot.chip, "x");
    // A thermal state of 0 is reported as `Normal`.
    EXPECT_EQ(snapshot.system.thermal, "Normal");
    // The tick reader threw, so the processor figures keep their default of 0.
    EXPECT_EQ(snapshot.cpu.total, 0.0);
    EXPECT_FALSE(snapshot.disk_io.available);
    EXPECT_FALSE(snapshot.network.available);
    EXPECT_TRUE(snapshot.app_gpu_activity.empty());
    EXPECT_FALSE(snapshot.gpu);
    EXPECT_EQ(snapshot.top_processes.size(), 1u);
}

}  // namespace
}  // namespace brisklane::monitor
