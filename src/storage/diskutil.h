#pragma once  // src/storage/diskutil.h: asking the disk tool about volumes, and reading its property-list answers

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/volume_facts.h"

namespace brisklane::storage {

// How long one question to the disk tool may take. A dead disk or a share that stopped
// answering can leave the tool waiting for ever; past the limit it is killed and the question
// counts as failed, so the volume list, the Trash listing and emptying built on it never hang.
inline constexpr std::uint32_t kDiskutilQueryLimitSecs = 15;

// Whether this machine has the disk tool at all (Linux has none; tests may put in a stand-in).
[[nodiscard]] bool has_diskutil();

// The tool's standard output for `args` when it started, ended within `timeout_secs` and exited
// with status 0; nothing otherwise. Blocking.
[[nodiscard]] std::optional<std::string> diskutil_output(const std::vector<std::string>& args,
                                                         std::uint32_t timeout_secs = kDiskutilQueryLimitSecs);

// The facts in the answer to "info -plist <path>" (XML or binary property list): nothing when it
// does not parse or is not a dictionary. A key whose value has another type than expected
// ("VirtualOrPhysical", "BusProtocol" and "VolumeName" text; "Internal", "Ejectable" and
// "RemovableMedia" booleans) counts as absent.
[[nodiscard]] std::optional<VolumeFacts> parse_volume_facts(std::string_view plist);

// The bytes in use by the system's support volumes of the container that holds the boot volume:
// the container is "APFSContainerReference" of `boot_info_plist` (the answer to "info -plist /");
// in `apfs_list_plist` (the answer to "apfs list -plist") the first entry of "Containers" whose
// "ContainerReference" equals it; of its "Volumes", every one with a role (in "Roles", letter
// case exact) "VM", "System", "Update", "Preboot" or "Recovery" adds its "CapacityInUse" once,
// saturating. 0 when anything is missing, unparsable or of another type.
[[nodiscard]] std::uint64_t apfs_system_volume_bytes(std::string_view boot_info_plist, std::string_view apfs_list_plist);

}  // namespace brisklane::storage
