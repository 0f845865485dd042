#pragma once  // src/storage/system_data.h: "System Data" broken into parts a person can understand

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brisklane::storage {

// Generous limits for the system's tools: a hung tool costs its part, never the whole reply.
inline constexpr std::uint32_t kSwapQueryLimitSecs = 10;
inline constexpr std::uint32_t kSupportVolumesQueryLimitSecs = 15;

struct SystemDataItem {
    std::string id;
    std::string label;
    std::optional<std::uint64_t> bytes;
    std::optional<std::uint32_t> count;
    std::string explain;
    bool cleanable = false;  // exactly when `view` is set
    std::optional<std::string> view;  // the web UI view that cleans it
};

struct SystemDataBreakdown {
    std::vector<SystemDataItem> items;  // in the fixed order, only the parts that could be measured
    std::uint64_t measured_bytes = 0;   // every item's bytes except "purgeable" and "swap"
};

// {"id":…,"label":…,"bytes":…,"count":…,"explain":…,"cleanable":…,"view":…}
void to_json(nlohmann::ordered_json& out, const SystemDataItem& item);
// {"items":[…],"measured_bytes":…}
void to_json(nlohmann::ordered_json& out, const SystemDataBreakdown& breakdown);

// An item without a count, cleanable exactly when a view is given.
[[nodiscard]] SystemDataItem new_system_data_item(std::string id, std::string label, std::string explain,
    std::optional<std::uint64_t> bytes, std::optional<std::string> view);

// The swap in use from "sysctl vm.swapusage" output ("vm.swapusage: total = 2048.00M  used =
// 512.00M  free = …"): the first word after the first "used =", a decimal number with the unit
// K, M or G (upper case). Nothing for any other text. Pure.
[[nodiscard]] std::optional<std::uint64_t> parse_swap_usage(std::string_view text);

// The bytes in use by the boot container's support volumes: of the container named
// "APFSContainerReference" in `boot_info_plist` ("diskutil info -plist /"), every volume in
// `apfs_list_plist` ("diskutil apfs list -plist") whose first role is "VM", "Update", "Preboot"
// or "Recovery" adds its "CapacityInUse". Nothing when a list does not parse or a key is missing.
[[nodiscard]] std::optional<std::uint64_t> support_volume_bytes(std::string_view boot_info_plist, std::string_view apfs_list_plist);

// Where the breakdown reads: the system folders lie below `system_root`, the kernel's tables
// below `proc_root`; the home folder is HOME (unset: its folders are left out).
struct SystemDataSources {
    std::filesystem::path system_root = "/";
    std::filesystem::path proc_root = "/proc";
};

// get_system_data: purgeable space of the volume of "/", the local snapshot count, swap in use
// ("sysctl" where it exists, else the kernel's swap table), the support volumes from the disk
// tool, then the cache, log, developer and device-backup folders sized on the boot device. A part
// that cannot be measured is left out. Blocking; never fails.
[[nodiscard]] SystemDataBreakdown measure_system_data(const SystemDataSources& sources = {});

}  // namespace brisklane::storage
