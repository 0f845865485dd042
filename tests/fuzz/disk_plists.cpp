// What `diskutil` prints, as property lists and as text, and `lsblk`'s JSON on Linux: volume
// facts, the APFS system size, drive health, the whole-disk list, the boot disk's health from
// `diskutil info` text and the support volumes' size. The first byte picks the reader; readers
// of two texts take them split at the first NUL.
#include "fuzz_support.h"
#include "monitor/hardware_health.h"
#include "storage/diskutil.h"
#include "storage/system_data.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 7);
    const auto nul = text.find('\0');
    const auto first = text.substr(0, nul);
    const auto second = nul == std::string_view::npos ? std::string_view{} : text.substr(nul + 1);
    switch (which) {
    case 0: (void)storage::parse_volume_facts(text); break;
    case 1: (void)storage::apfs_system_volume_bytes(first, second); break;
    case 2: (void)monitor::parse_drive_plist(text); break;
    case 3: (void)monitor::parse_whole_disks(text); break;
    case 4: (void)monitor::parse_lsblk_drives(text); break;
    case 5: (void)monitor::parse_disk_health(first, second); break;
    default: (void)storage::support_volume_bytes(first, second); break;
    }
    return 0;
}
