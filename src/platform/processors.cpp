/*
 * Works out how many threads this process can keep busy, from its affinity mask and its cgroups'
 * CPU quotas. cgroup_cpu_limit takes each line of the process's cgroup list, picks the unified or
 * the controller reader for it, and walks from the process's folder up to the root while
 * keep_smaller holds the tightest quota. The two-argument usable_processors then combines mask and
 * quota without any I/O. A limit that cannot be read counts as no limit, and the result is at
 * least 1.
 */
#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/kernel_attribute.h"
#include "platform/text_lines.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;

// One line of /proc/self/cgroup: "<hierarchy id>:<controllers>:<path>".
struct CgroupLine {
    std::string_view controllers;  // empty for the unified hierarchy
    std::string_view path;
};

// Cuts at the first two colons only, so a path with colons of its own stays whole. The views point
// into `line`.
std::optional<CgroupLine> parse_cgroup_line(std::string_view line)
{
    const auto first = line.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = line.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    return CgroupLine{line.substr(first + 1, second - first - 1), line.substr(second + 1)};
}

// Compares whole names between commas, so "cpuacct" or "cpuset" does not pass for "cpu".
bool names_cpu_controller(std::string_view controllers)
{
    while (!controllers.empty()) {
        const auto comma = controllers.find(',');
        if (controllers.substr(0, comma) == "cpu")
            return true;
        if (comma == std::string_view::npos)
            break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// The folders from the cgroup's own up to the hierarchy's root. A path that climbs out of the
// root ("/../x", a cgroup outside this cgroup namespace) is not below the mounted root at all,
// so only the root itself is read.
std::vector<fs::path> folders_up_from(const fs::path& root, std::string_view cgroup_path)
{
    // Drops the leading slash. With it, `root / part` would be an absolute path that replaces
    // `root`.
    const fs::path relative = fs::path(cgroup_path).relative_path();
    std::vector<fs::path> folders;
    const bool climbs = std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
    // For "/a/b" this adds root/a/b and root/a; the parent of the single name "a" is empty and
    // ends the loop, and the root itself follows below. For "/" only the root is left.
    if (!climbs)
        for (fs::path part = relative; !part.empty(); part = part.parent_path())
            folders.push_back(root / part);
    folders.push_back(root);
    return folders;
}

// Only a positive quota over a positive period is a limit. That turns a quota of -1 into none and
// keeps a zero period out of the division.
std::optional<double> ratio(std::int64_t quota, std::int64_t period)
{
    if (quota <= 0 || period <= 0)
        return std::nullopt;
    return static_cast<double>(quota) / static_cast<double>(period);
}

std::optional<std::int64_t> integer_of(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also succeeds when it stops early, so "100x" is refused only by the check that
    // the whole text was used.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// cpu.max: "<quota> <period>", the quota "max" when there is none.
std::optional<double> unified_limit(const fs::path& folder)
{
    const auto text = read_attribute(folder / "cpu.max");
    if (!text)
        return std::nullopt;
    const std::string_view line(*text);
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const auto quota = integer_of(line.substr(0, blank));
    const auto period = integer_of(line.substr(blank + 1));
    if (!quota || !period)
        return std::nullopt;  // "max" among them
    return ratio(*quota, *period);
}

// Both files must give a number. A quota of -1 is read as one and becomes "no limit" in ratio.
std::optional<double> controller_limit(const fs::path& folder)
{
    const auto quota = read_integer_attribute(folder / "cpu.cfs_quota_us");
    const auto period = read_integer_attribute(folder / "cpu.cfs_period_us");
    if (!quota || !period)
        return std::nullopt;
    return ratio(*quota, *period);
}

// The cpu controller's hierarchy is mounted as "cpu,cpuacct" with "cpu" a link to it on most
// systems, as "cpu" alone on others.
std::optional<fs::path> controller_root(const fs::path& cgroup_root, std::string_view controllers)
{
    // The error_code overload makes a candidate that cannot be examined a plain no, where the
    // other overload would throw.
    std::error_code ec;
    for (const fs::path& candidate : {cgroup_root / controllers, cgroup_root / "cpu"})
        if (fs::is_directory(candidate, ec))
            return candidate;
    return std::nullopt;
}

// An empty `limit` changes nothing, and the first real one is taken as it is: 2.0, none, 1.5 ends
// as 1.5.
void keep_smaller(std::optional<double>& smallest, std::optional<double> limit)
{
    if (limit && (!smallest || *limit < *smallest))
        smallest = limit;
}

// Counts the processors in the calling thread's mask. The set starts at 64 entries or more and
// doubles up to 2^20; if no size works, the online count is used, and 1 if that fails too.
unsigned processors_in_affinity_mask()
{
    const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    // The kernel refuses a set smaller than its own mask; it grows until the kernel takes it.
    for (std::size_t count = static_cast<std::size_t>(std::max(configured, 64L)); count <= (std::size_t{1} << 20);
         count *= 2) {
        // The set is freed at the end of each round, so a retry with a larger one does not leak
        // the last.
        const auto release = [](cpu_set_t* set) { CPU_FREE(set); };
        const std::unique_ptr<cpu_set_t, decltype(release)> set(CPU_ALLOC(count), release);
        if (!set)
            break;
        // The size is rounded up to whole mask words; the call and the count must both use this
        // same size.
        const std::size_t bytes = CPU_ALLOC_SIZE(count);
        if (::sched_getaffinity(0, bytes, set.get()) == 0)
            return static_cast<unsigned>(CPU_COUNT_S(bytes, set.get()));
        // EINVAL is the answer to a set that is too small. A larger set would not cure another
        // error, so the loop ends.
        if (errno != EINVAL)
            break;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

std::optional<double> cgroup_cpu_limit(const fs::path& proc_root, const fs::path& cgroup_root)
{
    const auto text = read_kernel_text(proc_root / "self/cgroup");
    if (!text)
        return std::nullopt;
    std::optional<double> smallest;
    // A system can list both kinds of hierarchy, so all lines feed the one `smallest`.
    for (std::string_view line : split_lines(*text)) {
        const auto entry = parse_cgroup_line(line);
        if (!entry)
            continue;
        if (entry->controllers.empty()) {
            // A quota on a parent binds its children even when their own is larger, so each level
            // is read and not just the first that has a limit.
            for (const fs::path& folder : folders_up_from(cgroup_root, entry->path))
                keep_smaller(smallest, unified_limit(folder));
        } else if (names_cpu_controller(entry->controllers)) {
            if (const auto root = controller_root(cgroup_root, entry->controllers))
                for (const fs::path& folder : folders_up_from(*root, entry->path))
                    keep_smaller(smallest, controller_limit(folder));
        }
    }
    return smallest;
}

unsigned usable_processors(unsigned allowed_by_mask, std::optional<double> cgroup_limit) noexcept
{
    unsigned usable = std::max(allowed_by_mask, 1u);
    // Compared as doubles first, so a limit above the mask is not converted at all. With a mask of
    // 4, a limit of 2.5 gives 3 and a limit of 8 leaves 4.
    if (cgroup_limit && *cgroup_limit < static_cast<double>(usable))
        usable = static_cast<unsigned>(std::ceil(*cgroup_limit));
    // Holds the floor of 1 for a `cgroup_limit` of 0 as well, which ceil leaves at 0.
    return std::max(usable, 1u);
}

unsigned usable_processors()
{
    return usable_processors(processors_in_affinity_mask(), cgroup_cpu_limit());
}

}  // namespace brisklane::platform
