#pragma once  // src/platform/swap_usage.h: how much swap space is in use, as the Linux kernel reports it

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brisklane::platform {

// The "Used" column of `swaps` (kB of 1024 bytes) summed over every swap area, in bytes; 0 for a
// table with only its header line. Nothing when the header is missing or a row does not read.
[[nodiscard]] std::optional<std::uint64_t> parse_proc_swaps(std::string_view text);

// SwapTotal minus SwapFree of `meminfo`, in bytes; nothing when either line is missing.
[[nodiscard]] std::optional<std::uint64_t> parse_meminfo_swap_used(std::string_view text);

// Swap in use on this machine: `<proc_root>/swaps`, or `<proc_root>/meminfo` when that table
// cannot be read; nothing when neither can. Blocks for two small file reads.
[[nodiscard]] std::optional<std::uint64_t> swap_used_bytes(const std::filesystem::path& proc_root = "/proc");

}  // namespace brisklane::platform
