// The kernel's mount table, read for volumes and their Trash folders.
#include "platform/mounts.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    for (const auto& volume : platform::parse_mountinfo(text)) {
        fuzz::require(!volume.mount_path.empty(), "a volume has a mount point");
        // The equality binds both ways: a volume at / must be marked as boot, and a volume mounted
        // elsewhere must not be.
        fuzz::require(volume.is_boot == (volume.mount_path == "/"), "only / is the boot volume");
        fuzz::require(volume.is_network == platform::is_network_fs_type(volume.fs_type), "network volumes by type");
    }
    // The whole input also serves as one raw field. The kernel writes a space as \040, four bytes
    // for one, so decoded text can only shrink or keep its length.
    const auto field = platform::decode_mount_field(text);
    if (field)
        fuzz::require(field->size() <= text.size(), "decoding never lengthens a field");
    return 0;
}
