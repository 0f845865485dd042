/*
 * Prefers the kernel's table of swap areas and falls back to the meminfo totals when that table is
 * missing or does not parse.
 */
#include "platform/swap_usage.h"

#include "platform/procfs.h"

namespace brisklane::platform {

std::optional<std::uint64_t> swap_used_bytes(const std::filesystem::path& proc_root)
{
    ProcReader reader(proc_root);
    if (const auto swaps = reader.read("swaps"))
        if (const auto used = parse_proc_swaps(*swaps))
            return used;
    const auto meminfo = reader.read("meminfo");
    if (!meminfo)
        return std::nullopt;
    const MemInfo info = parse_meminfo(*meminfo);
    if (!info.swap_total || !info.swap_free)
        return std::nullopt;
    // Unsigned subtraction would wrap if free exceeded total, so that case gives 0.
    return *info.swap_total > *info.swap_free ? *info.swap_total - *info.swap_free : 0;
}

}  // namespace brisklane::platform
