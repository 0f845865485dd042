/*
 * Reads /proc files into a reused buffer and parses such texts into numbers. ProcReader opens
 * paths relative to one folder descriptor it holds and returns views into its buffer, so a view
 * lasts only until the next read through the same reader. KeptProcessFiles adds per-process files
 * that stay open between sweeps, up to a limit; end_sweep must follow each round of reads to close
 * what that round left out. The parse functions keep no state and work on text from any source,
 * mainly through for_each_line, next_field and to_u64.
 */
#include "platform/procfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>

#include "platform/text_lines.h"

namespace brisklane::platform {
namespace {

constexpr std::size_t initial_buffer_bytes = 4096;
// The kernel's "kB" figures in meminfo and swaps are units of 1024 bytes.
constexpr std::uint64_t kib = 1024;

// Splits off the next blank-separated field of `rest`; empty at the end.
std::string_view next_field(std::string_view& rest)
{
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    // A line feed ends a field but is not skipped as a blank above. Further calls at that point
    // keep giving empty fields and do not run on into the next line.
    const auto end = rest.find_first_of(" \t\n");
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

// Lenient: takes the leading digits ("12kB" gives 12) and gives 0 for empty, signed or too large
// text. Where a failure must differ from zero, read_u64 is used.
std::uint64_t to_u64(std::string_view text)
{
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The whole of `text` as a number; nothing for an empty, signed, partial or too large one.
std::optional<std::uint64_t> read_u64(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    // Tests against the room left above `a`, because a + b itself would wrap round before it could
    // be compared.
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn)
{
    for (const std::string_view line : split_lines(text))
        fn(line);
}

std::string_view trim(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    // Cannot be npos: the search above has already found a character to keep.
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// The target of the link `path` below `dir`; nothing when it cannot be read or fills PATH_MAX.
std::optional<std::string> link_at(int dir, const char* path)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t got = ::readlinkat(dir, path, target.data(), target.size());
    // readlinkat cuts a long target without saying so, so a result that fills the buffer may be
    // incomplete and is refused. It writes no closing null either; `got` is the only length.
    if (got <= 0 || static_cast<std::size_t>(got) == target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(got));
    return target;
}

}  // namespace

// A root that cannot be opened does not fail here: later reads then give nothing and list_pids an
// empty list.
ProcReader::ProcReader(const std::filesystem::path& proc_root)
    : root_(::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    buffer_.resize(initial_buffer_bytes);
}

// Reads on until the kernel reports the end, for files that may arrive in several pieces.
std::optional<std::string_view> ProcReader::read(const char* relative) { return read_from(relative, false); }

// Takes a read that leaves room in the buffer as the end, which saves one more call. It suits only
// files the kernel hands over in one go.
std::optional<std::string_view> ProcReader::read_whole(const char* relative) { return read_from(relative, true); }

std::optional<std::string_view> ProcReader::read_from(const char* relative, bool whole_at_once)
{
    // Closes the file on return; the view stays usable because it points into buffer_.
    const UniqueFd fd = open_file(relative);
    if (!fd)
        return std::nullopt;
    return read_open(fd.get(), whole_at_once);
}

UniqueFd ProcReader::open_file(const char* relative) const
{
    if (!root_)
        return UniqueFd();
    // O_NOFOLLOW refuses a link only as the last part of the path, so "self/stat" opens although
    // "self" is a link, while "self/exe" does not.
    return UniqueFd(::openat(root_.get(), relative, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

std::optional<std::string_view> ProcReader::read_open(int fd, bool whole_at_once)
{
    // From the start whatever was read before: the kernel writes a /proc file anew for a read at 0.
    std::size_t used = 0;
    for (;;) {
        // Grown before the read, so `room` is never zero: a read of zero bytes returns 0 and would
        // pass for the end of the file. Growing may move the buffer, which is why older views go
        // stale.
        if (used == buffer_.size())
            buffer_.resize(buffer_.size() * 2);
        const std::size_t room = buffer_.size() - used;
        const ssize_t got = ::pread(fd, buffer_.data() + used, room, static_cast<off_t>(used));
        if (got < 0) {
            // Nothing was added to `used`, so the retry asks for the same offset again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        used += static_cast<std::size_t>(got);
        // With a 4096-byte buffer, a file of 5000 bytes fills it, then gives 904 of the 4096 bytes
        // added. That short read ends the loop when `whole_at_once` is set; otherwise a third read
        // must return 0.
        if (got == 0 || (whole_at_once && static_cast<std::size_t>(got) < room))
            break;
    }
    return std::string_view(buffer_.data(), used);
}

KeptProcessFiles::KeptProcessFiles(const std::filesystem::path& proc_root, std::size_t max_open)
    : reader_(proc_root), max_open_(max_open)
{
}

// Reads through the kept descriptor if there is one, else opens the file by path and keeps it
// while the limit allows. The view points into the shared reader's buffer, so the next read for
// any process replaces it.
std::optional<std::string_view> KeptProcessFiles::read(std::uint32_t pid, File file)
{
    // Enough for the longest case: 10 digits of a 32-bit number, "/stat" and the closing null make
    // 16 bytes.
    char path[32];
    std::snprintf(path, sizeof path, file == File::Io ? "%u/io" : "%u/stat", pid);
    // A limit of 0 turns keeping off, and no entry is made in kept_.
    if (max_open_ == 0)
        return reader_.read_whole(path);
    // Makes an entry even if the open below fails; end_sweep removes entries that hold no file.
    Kept& kept = kept_[pid];
    // Marks the process as seen in this sweep, which is what spares its files in end_sweep.
    kept.read_in = sweep_;
    UniqueFd& fd = file == File::Io ? kept.io : kept.stat;
    if (fd) {
        if (auto text = reader_.read_open(fd.get(), true))
            return text;
        // The process ended, and another may have its identifier now: none of its files is kept.
        open_ -= (kept.stat ? 1 : 0) + (kept.io ? 1 : 0);
        // `fd` refers to one of these two, so it is empty again when the path is opened afresh
        // below.
        kept.stat = UniqueFd();
        kept.io = UniqueFd();
    }
    UniqueFd opened = reader_.open_file(path);
    if (!opened)
        return std::nullopt;
    auto text = reader_.read_open(opened.get(), true);
    // At the limit the text is still returned; the file just closes with `opened`, and the next
    // read opens it by path again. open_ counts single files, so one process can take two places.
    if (text && open_ < max_open_) {
        fd = std::move(opened);
        ++open_;
    }
    return text;
}

// Drops each process that was not read since the last call or holds no open file. Called in the
// middle of a round, it would close the files of processes still to be read.
void KeptProcessFiles::end_sweep()
{
    std::erase_if(kept_, [this](const auto& entry) {
        const Kept& kept = entry.second;
        if (kept.read_in == sweep_ && (kept.stat || kept.io))
            return false;
        // The descriptors close with the erased entry, so their places are given back here.
        open_ -= (kept.stat ? 1 : 0) + (kept.io ? 1 : 0);
        return true;
    });
    // Raised only after the erase, which compares against the sweep that is just ending.
    ++sweep_;
}

std::optional<std::string> ProcReader::link_target(const char* relative) const
{
    if (!root_)
        return std::nullopt;
    return link_at(root_.get(), relative);
}

std::vector<std::uint32_t> ProcReader::list_pids() const
{
    std::vector<std::uint32_t> pids;
    if (!root_)
        return pids;
    // fdopendir takes over the descriptor it is given, so it gets a duplicate of ours.
    const int dup = ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return pids;
    // The duplicate shares its read position with root_, so the stream is rewound before the loop;
    // otherwise a second call would start where the first one ended.
    DIR* dir = ::fdopendir(dup);
    if (dir == nullptr) {
        ::close(dup);
        // A failed fdopendir has not taken the descriptor over, so it is closed by hand; after
        // success closedir does that.
        return pids;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        std::uint32_t pid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Process folders are those whose whole name is a number: "self" fails at once, "12a" at
        // the end check, and a number too large for 32 bits by its error code.
        if (ec == std::errc() && end == name.data() + name.size() && pid > 0)
            pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
}

KernelStat parse_kernel_stat(std::string_view text)
{
    KernelStat stat;
    for_each_line(text, [&](std::string_view line) {
        std::string_view rest = line;
        const std::string_view key = next_field(rest);
        if (key == "btime") {
            stat.boot_time = to_u64(next_field(rest));
            return;
        }
        // Leaves out the summary line, whose key is just "cpu", and keeps "cpu0" and on. Offline
        // processors have no line, so a position in `cpus` need not be the processor's number.
        if (key.size() <= 3 || !key.starts_with("cpu"))
            return;
        std::array<std::uint64_t, 8> v{};  // user nice system idle iowait irq softirq steal
        // Fields 10 1 5 80 4 1 2 3 become user 10, nice 1, system 5 + 1 + 2 + 3 = 11 and idle 80 +
        // 4 = 84. A field the line lacks counts as 0.
        for (auto& field : v)
            field = to_u64(next_field(rest));
        // guest and guest_nice, the fields after steal, are already part of user and nice.
        stat.cpus.push_back({v[0], v[1], v[2] + v[5] + v[6] + v[7], v[3] + v[4]});
    });
    return stat;
}

MemInfo parse_meminfo(std::string_view text)
{
    MemInfo info;
    std::uint64_t buffers = 0;
    std::uint64_t page_cache = 0;
    std::uint64_t sunreclaim = 0;
    std::uint64_t kernel_stack = 0;
    std::uint64_t page_tables = 0;
    // The names carry their colon because next_field cuts at blanks only. A line that is absent
    // leaves its target at the starting value.
    const std::pair<std::string_view, std::uint64_t*> fields[] = {
        {"MemTotal:", &info.total},       {"MemFree:", &info.free},          {"Buffers:", &buffers},
        {"Cached:", &page_cache},         {"AnonPages:", &info.anon},        {"Unevictable:", &info.unevictable},
        {"SUnreclaim:", &sunreclaim},     {"KernelStack:", &kernel_stack},   {"PageTables:", &page_tables},
        {"Zswap:", &info.compressed},     {"Shmem:", &info.shmem},
    };
    // Lines that some kernels lack, told apart from a zero.
    const std::pair<std::string_view, std::optional<std::uint64_t>*> optional_fields[] = {
        {"MemAvailable:", &info.available}, {"SwapTotal:", &info.swap_total}, {"SwapFree:", &info.swap_free},
    };
    for_each_line(text, [&](std::string_view line) {
        std::string_view rest = line;
        const std::string_view key = next_field(rest);
        for (const auto& [name, target] : fields)
            if (key == name)
                *target = to_u64(next_field(rest)) * kib;
        for (const auto& [name, target] : optional_fields)
            if (key == name)
                *target = to_u64(next_field(rest)) * kib;
    });
    // Summed after the loop, so the order of the lines does not matter.
    const std::uint64_t cached_all = buffers + page_cache;
    // The kernel counts shared memory within Cached, so it is taken out here: 100 buffers, 900
    // cached and 200 shared give 800. The test keeps the unsigned difference from wrapping below
    // zero.
    info.cached = cached_all > info.shmem ? cached_all - info.shmem : 0;
    info.kernel = sunreclaim + kernel_stack + page_tables;
    return info;
}

std::optional<std::uint64_t> parse_proc_swaps(std::string_view text)
{
    // The heading tells a real table without swap areas, which gives 0, from a text that is no
    // such table, which gives nothing.
    if (!text.starts_with("Filename"))
        return std::nullopt;
    // Without a line feed the whole text is removed, so a heading alone also gives 0.
    text.remove_prefix(std::min(text.find('\n'), text.size()));
    std::optional<std::uint64_t> used_bytes = 0;
    for_each_line(text, [&](std::string_view line) {
        // Filename Type Size Used Priority; the file name escapes its blanks as \040.
        std::string_view rest = line;
        std::array<std::string_view, 5> row;
        for (auto& field : row)
            field = next_field(rest);
        // Once a row has failed, the total stays empty to the end, since a partial sum would look
        // like a complete one.
        if (row[0].empty() || !used_bytes)
            return;
        // The last column is required too: without it the row was cut short, and the digits of
        // Used may be incomplete.
        const auto used_kib = row[4].empty() ? std::nullopt : read_u64(row[3]);
        // Capped before the multiplication, which therefore cannot wrap; the sum saturates as
        // well. Rows using 2048 and 1024 give 3145728 bytes.
        used_bytes = used_kib ? std::optional(saturating_add(*used_bytes, std::min(*used_kib, UINT64_MAX / kib) * kib))
                              : std::nullopt;
    });
    return used_bytes;
}

// A field that is missing or not wholly a number leaves 0 in its place, and the others are still
// read.
std::array<double, 3> parse_loadavg(std::string_view text)
{
    std::array<double, 3> load{};
    for (double& value : load) {
        const std::string_view field = next_field(text);
        double parsed = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), parsed);
        if (ec == std::errc() && end == field.data() + field.size())
            value = parsed;
    }
    return load;
}

std::optional<double> parse_uptime(std::string_view text)
{
    // Only the first field is the uptime; the second, idle time summed over the processors, is not
    // read.
    const std::string_view field = next_field(text);
    double seconds = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), seconds);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return seconds;
}

std::optional<PidStat> parse_pid_stat(std::string_view text)
{
    const auto open = text.find('(');
    // The name may hold blanks and brackets of its own, so it runs from the first "(" to the last
    // ")": "7 (a) b) S" gives "a) b". Splitting the whole line at blanks would shift all later
    // fields.
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    PidStat stat;
    const std::string_view pid_text = trim(text.substr(0, open));
    const auto [pid_end, pid_ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), stat.pid);
    if (pid_ec != std::errc() || pid_end != pid_text.data() + pid_text.size())
        return std::nullopt;
    stat.comm = std::string(text.substr(open + 1, close - open - 1));

    // Fields after the name, numbered as proc(5) numbers them from 3 (state) on.
    std::string_view rest = text.substr(close + 1);
    // Field n of the numbering is f[n - 3], so utime, field 14, is f[11].
    std::array<std::string_view, 22> f{};  // fields 3 to 24
    for (auto& field : f)
        field = next_field(rest);
    // next_field stays empty once the line has ended, so a filled last field proves all the
    // earlier ones filled, which front() below relies on.
    if (f[21].empty())
        return std::nullopt;
    stat.state = f[0].front();
    stat.parent_pid = static_cast<std::uint32_t>(to_u64(f[1]));
    stat.flags = static_cast<std::uint32_t>(to_u64(f[6]));  // flags (9)
    stat.cpu_ticks = to_u64(f[11]) + to_u64(f[12]);  // utime (14) + stime (15)
    stat.start_ticks = to_u64(f[19]);                // starttime (22)
    stat.rss_pages = to_u64(f[21]);                  // rss (24); negative never happens for a live process
    return stat;
}

std::optional<PidIo> parse_pid_io(std::string_view text)
{
    PidIo io;
    int found = 0;
    for_each_line(text, [&](std::string_view line) {
        std::string_view rest = line;
        const std::string_view key = next_field(rest);
        if (key == "read_bytes:") {
            io.read_bytes = to_u64(next_field(rest));
            ++found;
        } else if (key == "write_bytes:") {
            io.write_bytes = to_u64(next_field(rest));
            ++found;
        }
    });
    // Counting the lines tells a counter of 0 from one that is absent. Keys are compared whole, so
    // "cancelled_write_bytes:" does not count as "write_bytes:".
    if (found != 2)
        return std::nullopt;
    return io;
}

std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> parse_net_dev(std::string_view text)
{
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counters;
    for_each_line(text, [&](std::string_view line) {
        // Cut at the colon and not at blanks, because the first number may follow the colon
        // directly, as in "eth0:1234".
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;  // the two header lines
        const std::string_view name = trim(line.substr(0, colon));
        // The loopback interface is left out: its traffic never leaves the machine.
        if (name.empty() || name == "lo")
            return;
        std::string_view rest = line.substr(colon + 1);
        std::array<std::string_view, 9> f{};  // rx bytes packets errs drop fifo frame compressed multicast, tx bytes
        for (auto& field : f)
            field = next_field(rest);
        // The ninth number is the sent bytes, so a line that ends sooner has no complete pair and
        // is skipped.
        if (f[8].empty())
            return;
        counters[std::string(name)] = {to_u64(f[0]), to_u64(f[8])};
    });
    return counters;
}

std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> parse_diskstats(std::string_view text)
{
    // The kernel counts in units of 512 bytes here, whatever sector size the disk itself has: 2048
    // sectors are 1048576 bytes.
    constexpr std::uint64_t sector_bytes = 512;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counters;
    for_each_line(text, [&](std::string_view line) {
        std::string_view rest = line;
        std::array<std::string_view, 10> f{};  // major minor name reads merged sectors ms writes merged sectors
        for (auto& field : f)
            field = next_field(rest);
        if (f[9].empty())
            return;
        // Partitions have lines of their own beside their disk, so adding up all entries would
        // count the same transfer twice.
        counters[std::string(f[2])] = {to_u64(f[5]) * sector_bytes, to_u64(f[9]) * sector_bytes};
    });
    return counters;
}

std::string parse_cpu_model(std::string_view text)
{
    std::string model;
    for_each_line(text, [&](std::string_view line) {
        // The first value that is not empty wins; the lines repeated for further processors are
        // passed over.
        if (!model.empty())
            return;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view key = trim(line.substr(0, colon));
        // The key differs between architectures: x86 writes "model name", while ARM kernels may
        // give "Processor" or "Hardware".
        if (key == "model name" || key == "Processor" || key == "Hardware")
            model = std::string(trim(line.substr(colon + 1)));
    });
    return model;
}

// The unit of cpu_ticks and start_ticks in PidStat: at 100 per second, 250 ticks are 2.5 seconds.
// The fallback keeps the result above zero for callers that divide by it.
std::uint64_t clock_ticks_per_second()
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

// Turns rss_pages into bytes: 300 pages of 4096 are 1228800 bytes.
std::uint64_t page_size_bytes()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

// Needs no ProcReader, as the link is read by its full path. The kernel appends " (deleted)" to
// the target when the program file has been removed, and the text is returned with it. Nothing
// comes back for a process that has ended or whose link may not be read.
std::optional<std::string> process_executable(const std::filesystem::path& proc_root, std::uint32_t pid)
{
    const std::string link = (proc_root / std::to_string(pid) / "exe").string();
    return link_at(AT_FDCWD, link.c_str());
}

}  // namespace brisklane::platform
