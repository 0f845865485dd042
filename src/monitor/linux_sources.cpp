// The snapshot's sources on Linux: the same facts from /proc and /sys. What Linux does not
// know (thermal pressure, the Neural Engine, per-process energy, GPU time) stays absent.

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

#include "monitor/machine_sources.h"
#include "monitor/processes.h"
#include "monitor/snapshot_text.h"
#include "monitor/tool_text.h"
#include "platform/procfs.h"
#include "platform/sysfs_power.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;

std::string battery_state(const std::string& status)
{
    if (status == "Full")
        return "charged";
    if (status == "Charging")
        return "charging";
    if (status == "Discharging")
        return "discharging";
    if (status == "Not charging")
        return "not charging";
    return "";
}

// The most the rest of the process holds open at once: the tree walk (at most 1,024), a hashing
// run (at most 4,096) and as much again as the walk for the shell, the web view and the databases.
constexpr std::size_t kept_files_reserve = 1024 + 4096 + 1024;

// What the process's open-file limit leaves beside that reserve, and never less than a quarter
// of it: the kept files only grow with the machine's processes, so a scan that starts before
// they do must still find its own descriptors free. Where the limit is the common 1,024, that is
// the quarter; on a limit of 20,000 it keeps both files of nearly 7,000 processes.
std::size_t kept_files_budget()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    return std::max(soft / 4, soft > kept_files_reserve ? soft - kept_files_reserve : 0);
}

std::optional<std::string> first_line(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return std::string(trim_blanks(line));
}

class LinuxSources final : public MachineSources {
public:
    LinuxSources(fs::path proc_root, fs::path sys_root, ProcessFiles files)
        : proc_(std::move(proc_root)), sys_(std::move(sys_root))
    {
        if (files == ProcessFiles::Keep)
            kept_.emplace(proc_, kept_files_budget());
    }

    std::string chip() override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("cpuinfo");
        std::string model = text ? platform::parse_cpu_model(*text) : std::string();
        return model.empty() ? "Unknown" : model;
    }

    std::uint32_t cores() override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("stat");
        return text ? static_cast<std::uint32_t>(platform::parse_kernel_stat(*text).cpus.size()) : 0;
    }

    MemoryUsage memory() override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("meminfo");
        if (!text)
            return {};
        return memory_from_meminfo(platform::parse_meminfo(*text));
    }

    PowerStatus power() override
    {
        const auto supplies = platform::read_power_supplies(sys_);
        PowerStatus power;
        const auto& battery = supplies.battery;
        if (supplies.on_mains)
            power.source = "AC Power";
        else if (battery)
            power.source = "Battery Power";
        if (!battery || !battery->capacity_percent)
            return power;
        power.has_battery = true;
        power.percent = static_cast<std::uint8_t>(std::min<std::uint32_t>(*battery->capacity_percent, 255));
        power.state = battery_state(battery->status);
        power.summary = std::string(battery_state_label(power.state));
        power.cycle_count = battery->cycle_count;
        if (battery->full && battery->full_design && *battery->full_design != 0) {
            const double percent = round_half_away(
                static_cast<double>(*battery->full) / static_cast<double>(*battery->full_design) * 100.0);
            power.health_percent = static_cast<std::uint32_t>(std::min(percent, 100.0));
        }
        power.watts = battery->watts;
        if (battery->temperature_c && *battery->temperature_c <= 100.0)
            power.temperature_c = battery->temperature_c;
        return power;
    }

    std::vector<ProcessInfo> processes() override { return {}; }
    bool lists_processes_from_usage() const override { return true; }

    std::uint64_t uptime_secs() override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("uptime");
        auto seconds = text ? platform::parse_uptime(*text) : std::nullopt;
        return seconds && *seconds > 0 ? static_cast<std::uint64_t>(*seconds) : 0;
    }

    std::array<double, 3> load_avg() override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("loadavg");
        return text ? platform::parse_loadavg(*text) : std::array<double, 3>{};
    }

    std::optional<int> thermal_state() override { return std::nullopt; }
    std::optional<std::uint32_t> neural_engine_cores() override { return std::nullopt; }

    std::vector<ProcessorTicks> cpu_ticks() override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("stat");
        std::vector<ProcessorTicks> ticks;
        if (!text)
            return ticks;
        for (const auto& cpu : platform::parse_kernel_stat(*text).cpus)
            ticks.push_back({cpu.user, cpu.system, cpu.idle, cpu.nice});
        return ticks;
    }

    TickWidth tick_width() const override { return TickWidth::Bits64; }
    CpuUsage fallback_cpu() override { return {}; }

    CounterMap interface_counters() override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("net/dev");
        return text ? platform::parse_net_dev(*text) : CounterMap{};
    }

    DiskListing disk_listing(bool with_names) override
    {
        platform::ProcReader reader(proc_);
        auto text = reader.read("diskstats");
        DiskListing listing;
        if (!text)
            return listing;
        for (auto& [device, counters] : platform::parse_diskstats(*text)) {
            if (!is_whole_disk(device))
                continue;
            if (with_names)
                if (auto model = first_line(sys_ / "block" / device / "device" / "model"); model && !model->empty())
                    listing.names[device] = *model + " (" + device + ")";
            listing.counters[device] = counters;
        }
        return listing;
    }

    ProcessTable process_usage(ProcessDisk disk) override
    {
        // One sweep at a time: the kept files are one reader's. Sources that keep none sweep
        // with a reader of their own, so their calls never wait for each other.
        std::unique_lock lock(sweep_mutex_, std::defer_lock);
        std::optional<platform::KeptProcessFiles> own;
        platform::KeptProcessFiles* files = nullptr;
        if (kept_) {
            lock.lock();
            files = &*kept_;
        } else {
            files = &own.emplace(proc_, 0);
        }
        auto table = sweep(*files, disk);
        files->end_sweep();
        return table;
    }

    std::string gpu_listing() override { return ""; }

    std::optional<AppBundle> app_bundle(std::uint32_t pid) override
    {
        auto exe = platform::process_executable(proc_, pid);
        return exe ? bundle_of_path(*exe) : std::nullopt;
    }

    std::optional<std::string> process_name(std::uint32_t pid) override
    {
        auto name = first_line(proc_ / std::to_string(pid) / "comm");
        if (!name || name->empty())
            return std::nullopt;
        return name;
    }

private:
    ProcessTable sweep(platform::KeptProcessFiles& files, ProcessDisk disk)
    {
        using File = platform::KeptProcessFiles::File;
        platform::ProcReader& reader = files.reader();
        ProcessTable table;
        const double hz = static_cast<double>(platform::clock_ticks_per_second());
        const std::uint64_t page = platform::page_size_bytes();
        auto uptime_text = reader.read("uptime");
        const double uptime = uptime_text ? platform::parse_uptime(*uptime_text).value_or(0.0) : 0.0;
        for (const std::uint32_t pid : reader.list_pids()) {
            auto text = files.read(pid, File::Stat);
            auto stat = text ? platform::parse_pid_stat(*text) : std::nullopt;
            if (!stat)
                continue;  // exited since the folder was listed
            ProcessUsage row;
            row.pid = pid;
            row.start_time = stat->start_ticks;
            ListedFacts facts;
            facts.state = stat->state;
            facts.parent_pid = stat->parent_pid;
            facts.memory = stat->rss_pages * page;
            facts.cpu_seconds = static_cast<double>(stat->cpu_ticks) / hz;
            const double started = static_cast<double>(stat->start_ticks) / hz;
            if (uptime >= started)
                facts.elapsed_secs = static_cast<std::uint64_t>(uptime - started);
            // A kernel thread has neither arguments nor an executable to complete its name from.
            facts.name = platform::is_kernel_thread(*stat)
                ? std::move(stat->comm)
                : full_process_name(reader, pid, std::move(stat->comm));
            // Another user's counters are closed to us unless we run as root; the row stays.
            if (disk == ProcessDisk::Read)
                if (auto io_text = files.read(pid, File::Io))
                    if (auto io = platform::parse_pid_io(*io_text))
                        row.disk = std::make_pair(io->read_bytes, io->write_bytes);
            row.facts = std::move(facts);
            table.emplace_hint(table.end(), ProcessKey{row.pid, row.start_time}, std::move(row));
        }
        return table;
    }

    // Partitions and device-mapper volumes would count the same bytes again; loop and RAM
    // devices are files and memory, not disks.
    bool is_whole_disk(const std::string& device) const
    {
        if (device.starts_with("loop") || device.starts_with("ram") || device.starts_with("zram")
            || device.starts_with("dm-") || device.starts_with("md"))
            return false;
        std::error_code ec;
        return fs::exists(sys_ / "block" / device, ec);
    }

    fs::path proc_;
    fs::path sys_;
    std::mutex sweep_mutex_;
    std::optional<platform::KeptProcessFiles> kept_;
};

}  // namespace

MemoryUsage memory_from_meminfo(const platform::MemInfo& info)
{
    MemoryUsage memory;
    memory.total = info.total;
    memory.app = saturating_add(info.anon, info.shmem);
    memory.wired = saturating_add(info.unevictable, info.kernel);
    memory.compressed = info.compressed;
    memory.cached = info.cached;
    memory.free = info.free;
    if (info.available)
        memory.used = info.total > *info.available ? info.total - *info.available : 0;
    else
        memory.used = std::min(info.total, saturating_add(saturating_add(memory.app, memory.wired), memory.compressed));
    memory.used_percent =
        info.total == 0 ? 0.0 : static_cast<double>(memory.used) / static_cast<double>(info.total) * 100.0;
    return memory;
}

std::unique_ptr<MachineSources> make_linux_sources(const fs::path& proc_root, const fs::path& sys_root,
    ProcessFiles files)
{
    return std::make_unique<LinuxSources>(proc_root, sys_root, files);
}

std::unique_ptr<MachineSources> make_default_sources(ProcessFiles files)
{
#ifdef __linux__
    return make_linux_sources("/proc", "/sys", files);
#else
    (void)files;
    return make_tool_sources();
#endif
}

}  // namespace brisklane::monitor
