#pragma once  // src/platform/processors.h: how many processors this process may keep busy
//
// The machine's online processors overstate what a process gets under an affinity mask
// (`taskset`, a container's cpuset) or a CPU quota (a container, a systemd slice's CPUQuota).
// Pools sized from the online count run more threads than can run at once, and oneTBB, which
// reads the mask itself, warns on standard error when asked for more workers than it allows.

#include <filesystem>
#include <optional>

namespace brisklane::platform {

// The CPU time the process's cgroups grant per period, in processors: a quota of 150000 µs in
// each period of 100000 µs is 1.5. The process's own cgroup, as `<proc_root>/self/cgroup` names
// it, and every cgroup above it are read below `cgroup_root` (the folder the hierarchies are
// mounted in, /sys/fs/cgroup): for the unified hierarchy ("0::<path>") each folder's cpu.max
// ("max 100000" sets no limit), for the cpu controller's own hierarchy ("<n>:cpu,cpuacct:<path>")
// each folder's cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1 sets none) in
// `cgroup_root`/<controllers> or `cgroup_root`/cpu. A folder missing on the way (a container that
// sees its own cgroup as the root of the hierarchy) is passed over. The smallest limit found
// counts; nothing when none is set or none can be read. Blocking.
[[nodiscard]] std::optional<double> cgroup_cpu_limit(const std::filesystem::path& proc_root = "/proc",
                                                     const std::filesystem::path& cgroup_root = "/sys/fs/cgroup");

// The processors a process may use: `allowed_by_mask`, fewer when `cgroup_limit` grants less,
// rounded up (1.5 processors keep two threads partly busy), never fewer than 1.
[[nodiscard]] unsigned usable_processors(unsigned allowed_by_mask, std::optional<double> cgroup_limit) noexcept;

// usable_processors of the calling process: its affinity mask (sched_getaffinity; the online
// processors when the mask cannot be read) and cgroup_cpu_limit(). Blocking; cheap enough to ask
// once per pool.
[[nodiscard]] unsigned usable_processors();

}  // namespace brisklane::platform
