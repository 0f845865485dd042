#pragma once  // src/monitor/machine_sources.h: where a snapshot gets each fact of the machine

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/io_text.h"
#include "monitor/snapshot.h"
#include "platform/procfs.h"

namespace brisklane::monitor {

// What the process listing says about a process, when the usage table is read from the same
// source as the listing (Linux: /proc/<pid>/stat holds both).
struct ListedFacts {
    std::string name;
    char state = '?';
    std::uint32_t parent_pid = 0;
    std::uint64_t memory = 0;          // resident bytes
    double cpu_seconds = 0;            // processor time used so far
    std::optional<std::uint64_t> elapsed_secs;
};

// One row of the per-process usage table. The start time is part of the key so that a reused
// process identifier never matches an earlier process.
struct ProcessUsage {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::optional<std::uint64_t> energy_nj;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> disk;  // bytes read, written; absent when unreadable
    std::uint64_t neural_bytes = 0;
    std::optional<ListedFacts> facts;
};
using ProcessKey = std::pair<std::uint32_t, std::uint64_t>;
using ProcessTable = std::map<ProcessKey, ProcessUsage>;

struct DiskListing {
    CounterMap counters;
    std::map<std::string, std::string> names;  // filled only when asked for
};

// Whether the per-process usage table carries each process's disk counters. Without them the
// disk ranking of applications stays empty; everything else is the same.
enum class ProcessDisk { Read, Skip };

// An application bundle: its path and its name without ".app".
struct AppBundle {
    std::string path;
    std::string name;
};

// The machine as the snapshot reads it. Each call reads afresh and never fails: a source that
// cannot be read gives its empty value. Calls may come from the snapshot's three threads at
// once; implementations keep no state between calls but open files (ProcessFiles).
class MachineSources {
public:
    virtual ~MachineSources() = default;

    [[nodiscard]] virtual std::string chip() = 0;  // "Unknown" when nothing names the processor
    [[nodiscard]] virtual std::uint32_t cores() = 0;
    [[nodiscard]] virtual MemoryUsage memory() = 0;
    [[nodiscard]] virtual PowerStatus power() = 0;
    // The process listing, busiest first. Sources whose usage table carries ListedFacts give
    // an empty list here: the snapshot then builds the listing from the collector's samples.
    [[nodiscard]] virtual std::vector<ProcessInfo> processes() = 0;
    [[nodiscard]] virtual bool lists_processes_from_usage() const = 0;
    [[nodiscard]] virtual std::uint64_t uptime_secs() = 0;
    [[nodiscard]] virtual std::array<double, 3> load_avg() = 0;
    [[nodiscard]] virtual std::optional<int> thermal_state() = 0;  // 0 nominal … 3 critical
    [[nodiscard]] virtual std::optional<std::uint32_t> neural_engine_cores() = 0;

    [[nodiscard]] virtual std::vector<ProcessorTicks> cpu_ticks() = 0;
    [[nodiscard]] virtual TickWidth tick_width() const = 0;
    [[nodiscard]] virtual CpuUsage fallback_cpu() = 0;  // when the ticks cannot be used
    [[nodiscard]] virtual CounterMap interface_counters() = 0;
    [[nodiscard]] virtual DiskListing disk_listing(bool with_names) = 0;
    [[nodiscard]] virtual ProcessTable process_usage(ProcessDisk disk) = 0;
    [[nodiscard]] virtual std::string gpu_listing() = 0;

    [[nodiscard]] virtual std::optional<AppBundle> app_bundle(std::uint32_t pid) = 0;
    [[nodiscard]] virtual std::optional<std::string> process_name(std::uint32_t pid) = 0;
};

// The application bundle an executable path lies in: the path up to and including the first
// ".app" directly followed by "/", and its last component without ".app".
[[nodiscard]] std::optional<AppBundle> bundle_of_path(std::string_view executable);

// The macOS tools through the tool table (sysctl, vm_stat, pmset, ioreg, ps, netstat, top).
// The kernel calls of that system (processor ticks, per-process usage, thermal state, Neural
// Engine) are not available to this build and report absence.
[[nodiscard]] std::unique_ptr<MachineSources> make_tool_sources();

// The memory figures of a Linux `meminfo`. `used` is what `free` calls used: the total less
// what new programs could still get without swapping (MemAvailable), so shared memory (tmpfs,
// /dev/shm, graphics buffers) counts as used, and so does what the kernel keeps in reserve;
// only a kernel without that line falls back to app + wired + compressed. `app` is anonymous
// plus shared memory, `wired` the unevictable pages and the kernel's own, `cached` the
// file-backed pages (shared memory taken out, as it is counted in `app`).
[[nodiscard]] MemoryUsage memory_from_meminfo(const platform::MemInfo& info);

// Whether the Linux sources keep every process's files open from one sweep to the next
// (platform::KeptProcessFiles, within a quarter of the open-file limit), for the sources of a
// caller that sweeps over and over; sweeps then take turns. Reopen keeps nothing.
enum class ProcessFiles { Reopen, Keep };

// Linux: /proc and /sys under the given roots.
[[nodiscard]] std::unique_ptr<MachineSources> make_linux_sources(const std::filesystem::path& proc_root = "/proc",
    const std::filesystem::path& sys_root = "/sys", ProcessFiles files = ProcessFiles::Reopen);

// The sources of the system this build runs on.
[[nodiscard]] std::unique_ptr<MachineSources> make_default_sources(ProcessFiles files = ProcessFiles::Reopen);

}  // namespace brisklane::monitor
