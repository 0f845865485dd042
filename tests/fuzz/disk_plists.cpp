// What `diskutil` prints as property lists, and `lsblk`'s JSON on Linux: volume facts, the APFS
// system size, drive health and the whole-disk list. The first byte picks the reader; readers of
// two texts take them split at the first NUL.
#include "fuzz_support.h"
#include "monitor/hardware_health.h"
#include "storage/diskutil.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 5);
    const auto nul = text.find('\0');
    const auto first = text.substr(0, nul);
    const auto second = nul == std::string_view::npos ? std::string_view{} : text.substr(nul + 1);
    switch (which) {
    case 0: (void)storage::parse_volume_facts(text); break;
    case 1: (void)storage::apfs_system_volume_bytes(first, second); break;
    case 2: (void)monitor::parse_drive_plist(text); break;
    case 3: (void)monitor::parse_whole_disks(text); break;
    default: (void)monitor::parse_lsblk_drives(text); break;
    }
    return 0;
}
