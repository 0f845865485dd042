#pragma once  // src/platform/swap_usage.h: how much swap space is in use, as the Linux kernel reports it

#include <cstdint>
#include <filesystem>
#include <optional>

namespace brisklane::platform {

// Swap in use on this machine, in bytes: the "Used" column of `<proc_root>/swaps`, or SwapTotal
// minus SwapFree of `<proc_root>/meminfo` when that table cannot be read; nothing when neither
// can. Blocks for two small file reads.
[[nodiscard]] std::optional<std::uint64_t> swap_used_bytes(const std::filesystem::path& proc_root = "/proc");

}  // namespace brisklane::platform
