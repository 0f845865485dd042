#pragma once  // src/platform/procfs.h: the kernel's process and system counters under /proc

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"

namespace brisklane::platform {

// Reads small files relative to one open /proc folder into one buffer it keeps, so a sweep over
// a thousand processes opens each file once and allocates nothing per file. Not thread-safe:
// one reader per thread. A folder that cannot be opened makes every read fail.
class ProcReader {
public:
    explicit ProcReader(const std::filesystem::path& proc_root = "/proc");

    // The whole content of `relative` ("stat", "1234/io"), valid until the next read; nothing
    // when the file cannot be opened or read (a process that exited, a file of another user).
    [[nodiscard]] std::optional<std::string_view> read(const char* relative);

    // read() for the files the kernel writes whole at each read (`<pid>/stat`, `<pid>/io`,
    // `<pid>/comm`): one read() that returns less than the buffer holds is the whole file, so a
    // process costs one open, one read and one close. A file that fills the buffer is read on to
    // its end. Files of many records (`net/dev`, `diskstats`) can come back short of their end and
    // must go through read().
    [[nodiscard]] std::optional<std::string_view> read_whole(const char* relative);

    // The target of the link `relative` ("1234/exe"); nothing when it cannot be read (a kernel
    // thread, a process of another user) or is longer than a path may be.
    [[nodiscard]] std::optional<std::string> link_target(const char* relative) const;

    // The numeric entries of the folder: every running process, in the kernel's order.
    [[nodiscard]] std::vector<std::uint32_t> list_pids() const;

    [[nodiscard]] bool is_open() const { return static_cast<bool>(root_); }

private:
    friend class KeptProcessFiles;
    std::optional<std::string_view> read_from(const char* relative, bool whole_at_once);
    UniqueFd open_file(const char* relative) const;
    std::optional<std::string_view> read_open(int fd, bool whole_at_once);

    UniqueFd root_;
    std::string buffer_;
};

// The per-process files of a sweep over every process (`<pid>/stat`, `<pid>/io`), kept open
// from one sweep to the next: a kept file is read again from its start with one pread, which
// spares the path lookup, the open and the close that are most of a sweep's cost. A kept file
// whose process has ended reads as nothing; it is then closed and the path opened anew, so a
// new process under the same identifier is read as itself. At most `max_open` descriptors are
// kept; past that, files are opened, read and closed each time. Not thread-safe.
class KeptProcessFiles {
public:
    enum class File : std::uint8_t { Stat, Io };

    KeptProcessFiles(const std::filesystem::path& proc_root, std::size_t max_open);

    // The content of `<pid>/stat` or `<pid>/io`, as ProcReader::read_whole gives it; valid until
    // the next read of this object or of reader().
    [[nodiscard]] std::optional<std::string_view> read(std::uint32_t pid, File file);

    // Closes the files of the processes not read since the previous end_sweep: those that
    // ended. A process read for its `stat` alone keeps its `io` too, for the next sweep that
    // reads both.
    void end_sweep();

    [[nodiscard]] ProcReader& reader() { return reader_; }
    // The descriptors kept open.
    [[nodiscard]] std::size_t open_files() const { return open_; }

private:
    struct Kept {
        UniqueFd stat;
        UniqueFd io;
        std::uint64_t read_in = 0;  // the sweep that last read the process
    };

    ProcReader reader_;
    std::size_t max_open_;
    std::size_t open_ = 0;
    std::uint64_t sweep_ = 0;
    std::unordered_map<std::uint32_t, Kept> kept_;
};

// One processor's tick counters from a "cpuN" line; iowait counts as idle time.
struct CpuTicks {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    // system, irq, softirq and steal: a virtual processor's time that the hypervisor gave to
    // another machine is time it was busy for this one, as top and htop count it
    std::uint64_t system = 0;
    std::uint64_t idle = 0;    // idle and iowait
};

// `stat`: one entry per "cpuN" line in kernel order (the summary "cpu" line is skipped), and the
// boot time in seconds since the epoch ("btime"; 0 when missing).
struct KernelStat {
    std::vector<CpuTicks> cpus;
    std::uint64_t boot_time = 0;
};
[[nodiscard]] KernelStat parse_kernel_stat(std::string_view text);

// `meminfo`, the fields the snapshot uses, in bytes (the file counts kB of 1024 bytes). A field
// the kernel does not print stays 0.
struct MemInfo {
    std::uint64_t total = 0;         // MemTotal
    std::uint64_t free = 0;          // MemFree
    std::optional<std::uint64_t> available;  // MemAvailable (kernels since 3.14): what new programs could get
    std::uint64_t cached = 0;        // Cached + Buffers - Shmem: file-backed pages
    std::uint64_t anon = 0;          // AnonPages: what applications allocated
    std::uint64_t shmem = 0;         // Shmem: tmpfs and shared memory, kept in Cached but never file-backed
    std::uint64_t unevictable = 0;   // Unevictable: locked pages
    std::uint64_t kernel = 0;        // SUnreclaim + KernelStack + PageTables: the kernel's own
    std::uint64_t compressed = 0;    // Zswap: compressed pages held in memory
    std::optional<std::uint64_t> swap_total;  // SwapTotal
    std::optional<std::uint64_t> swap_free;   // SwapFree
};
[[nodiscard]] MemInfo parse_meminfo(std::string_view text);

// `swaps`: the "Used" column (kB of 1024 bytes) summed over every swap area, in bytes; 0 for a
// table with only its header line. Nothing when the header is missing or a row does not read.
[[nodiscard]] std::optional<std::uint64_t> parse_proc_swaps(std::string_view text);

// `loadavg`: the 1-, 5- and 15-minute averages; a field that does not read stays 0.
[[nodiscard]] std::array<double, 3> parse_loadavg(std::string_view text);

// `uptime`: seconds since boot, the first number; nothing when it does not read.
[[nodiscard]] std::optional<double> parse_uptime(std::string_view text);

// `<pid>/stat`, the fields the monitor uses. The command name sits in parentheses and may hold
// blanks and parentheses itself, so the fields after it are counted from the last ')'.
struct PidStat {
    std::uint32_t pid = 0;
    std::string comm;                 // at most 15 bytes, as the kernel keeps it
    char state = '?';
    std::uint32_t parent_pid = 0;
    std::uint32_t flags = 0;          // the kernel's PF_* flags; PF_KTHREAD (0x00200000) marks its own threads
    std::uint64_t cpu_ticks = 0;      // utime + stime, in clock ticks
    std::uint64_t start_ticks = 0;    // clock ticks after boot at which the process started
    std::uint64_t rss_pages = 0;
};
[[nodiscard]] std::optional<PidStat> parse_pid_stat(std::string_view text);

inline constexpr std::uint32_t kernel_thread_flag = 0x00200000;  // PF_KTHREAD
[[nodiscard]] inline bool is_kernel_thread(const PidStat& stat) { return (stat.flags & kernel_thread_flag) != 0; }

// `<pid>/io`: bytes the process made the storage layer read and write.
struct PidIo {
    std::uint64_t read_bytes = 0;
    std::uint64_t write_bytes = 0;
};
[[nodiscard]] std::optional<PidIo> parse_pid_io(std::string_view text);

// `net/dev`: received and sent bytes per interface, loopback ("lo") left out.
[[nodiscard]] std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> parse_net_dev(std::string_view text);

// `diskstats`: bytes read and written per device name (sectors of 512 bytes, whatever the
// device's own sector size).
[[nodiscard]] std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> parse_diskstats(std::string_view text);

// `cpuinfo`: the first "model name" (x86) or "Processor"/"Hardware" (some ARM kernels) value;
// empty when there is none.
[[nodiscard]] std::string parse_cpu_model(std::string_view text);

// Clock ticks per second and the page size in bytes, as the system reports them.
[[nodiscard]] std::uint64_t clock_ticks_per_second();
[[nodiscard]] std::uint64_t page_size_bytes();

// The target of `<proc_root>/<pid>/exe`; nothing for a kernel thread or a process of another user.
[[nodiscard]] std::optional<std::string> process_executable(const std::filesystem::path& proc_root, std::uint32_t pid);

}  // namespace brisklane::platform
