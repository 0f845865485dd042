#pragma once  // src/storage/volume_facts.h: what decides whether a mounted disk is an external volume

#include <optional>
#include <string>

namespace brisklane::storage {

// What the system says about the disk behind one mounted volume: the answer of the disk tool
// where it exists.
struct VolumeFacts {
    bool is_virtual = false;                 // a volume without a disk of its own
    bool is_disk_image = false;              // a mounted disk image
    std::optional<std::string> volume_name;  // the name the volume gives itself, when known
    std::optional<bool> internal;            // whether the disk is built in; nothing when unknown
    bool ejectable = false;
    bool removable_media = false;
};

// Whether the volume list shows the volume: never a virtual volume, a disk image or one of the
// system's support volumes (named "VM", "Update", "Preboot" or "Recovery", ASCII case ignored);
// otherwise only an external one, that is a disk known not to be internal, an ejectable disk or
// removable media. A disk whose internal state is unknown counts only through the other two.
[[nodiscard]] bool is_listed_external(const VolumeFacts& facts);

}  // namespace brisklane::storage
