#pragma once  // src/storage/disk_breakdown.h: what fills the boot volume, as one bar of seven parts

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/volumes.h"

namespace brisklane::storage {

struct BreakdownCategory {
    std::string id;
    std::string label;
    std::uint64_t size = 0;  // bytes, after scaling
};

struct DiskBreakdown {
    std::string volume_name;
    std::uint64_t total = 0;
    std::uint64_t used = 0;  // total minus the capacity for important use, never below 0
    std::uint64_t free = 0;  // the capacity for important use
    std::vector<BreakdownCategory> categories;  // photos, developer, applications, documents, caches, macos, other
};

// {"id":…,"label":…,"size":…}
void to_json(nlohmann::ordered_json& out, const BreakdownCategory& category);
// {"volume_name":…,"total":…,"used":…,"free":…,"categories":[…]}
void to_json(nlohmann::ordered_json& out, const DiskBreakdown& breakdown);

// The six measured categories scaled to fit `used`, and "Other" for the rest. When the sizes add
// up to more than `used` (a file counted at each of its hard links), every size is multiplied by
// used / sum in 64-bit floating point and truncated; otherwise they stay. "Other" is `used` minus
// the sum of the scaled sizes, 0 when that would be negative. Pure.
[[nodiscard]] std::vector<BreakdownCategory> scale_to_used(std::vector<BreakdownCategory> measured, std::uint64_t used);

// Where the breakdown reads from. The absolute roots of the folder categories ("/Applications",
// "/Library/Developer") are taken below `system_root`.
struct BreakdownSources {
    VolumeSources volumes;
    std::filesystem::path system_root = "/";
};

// get_disk_breakdown: the space of "/", the five folder categories measured on the home
// folder's device (each root with allocated_size_on_device, all of them in parallel), the
// system's support volumes of the boot container from the disk tool ("macos"; 0 where there is
// no disk tool or its answers do not say), the boot volume's name, then scale_to_used.
// Fails with the space query's text, "HOME is not set" or "Cannot read home folder: <os error>".
// Blocking; measures everything afresh.
[[nodiscard]] std::expected<DiskBreakdown, std::string> get_disk_breakdown(const BreakdownSources& sources = {});

}  // namespace brisklane::storage
