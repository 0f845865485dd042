#pragma once  // src/storage/volume_holders.h: which processes hold an external volume, and ejecting it

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/volumes.h"

namespace brisklane::storage {

// One process with files open on a volume.
struct VolumeHolder {
    std::uint32_t pid = 0;
    std::string name;  // the command name as lsof reports it, in full
};

// {"pid":…,"name":…}
void to_json(nlohmann::ordered_json& out, const VolumeHolder& holder);

// How long lsof may look (it can hang on a dead share) and how long an ejection may take.
inline constexpr std::uint32_t kLsofLimitSecs = 6;
inline constexpr std::uint32_t kEjectLimitSecs = 60;

// The holders in lsof's field output ("p<pid>" then "c<command>" lines; "\r" before a line end
// dropped; every other line ignored), sorted by name (bytes) and then pid. A "p" line sets the
// current process when its rest is an unsigned 32-bit decimal number (a leading "+" allowed)
// and clears it otherwise; a "c" line with a name adds one holder for the current process and
// clears it. Pure.
[[nodiscard]] std::vector<VolumeHolder> parse_lsof_holders(std::string_view output);

// list_volume_holders: the processes with files open on the external volume mounted at `path`
// (is_listed_external_volume, asked afresh), from `lsof -nP +c 0 -Fpc +f -- <path>` within
// kLsofLimitSecs whatever its exit status. Fails with "That external volume is no longer
// mounted." or, when lsof cannot start or runs out of time, "Could not check which processes
// are using this volume." Blocking.
[[nodiscard]] std::expected<std::vector<VolumeHolder>, std::string> list_volume_holders(std::string_view path,
                                                                                       const VolumeSources& sources = {});

// eject_volume: ejects the external volume mounted at `path` (is_listed_external_volume, asked
// afresh; otherwise "Not an ejectable external volume"). With the disk tool: `diskutil eject
// <path>`; a tool that cannot start fails with the system's reason ("No such file or directory
// (os error 2)" where it is not installed), one that runs past kEjectLimitSecs with "diskutil did
// not finish within 60 seconds", one that fails with its standard error, trimmed, or "diskutil
// exited with status N" when it wrote none, so a failure never reads as success. Without it
// (Linux): platform::eject_mount within kEjectLimitSecs, as the desktop's file manager ejects,
// with its error texts. Blocking.
[[nodiscard]] std::expected<void, std::string> eject_volume(std::string_view path, const VolumeSources& sources = {});

}  // namespace brisklane::storage
