/*
 * Decides from a disk's facts whether the volume list shows it. The exclusions are tested first
 * and win, so an ejectable disk named "vm" stays hidden.
 */
#include "storage/volume_facts.h"

#include <array>
#include <string_view>

#include "core/text.h"

namespace brisklane::storage {
namespace {

constexpr std::array<std::string_view, 4> kSupportVolumeNames = {"VM", "Update", "Preboot", "Recovery"};

bool is_support_volume_name(const std::optional<std::string>& name)
{
    if (!name)
        return false;
    for (std::string_view support : kSupportVolumeNames)
        if (core::equals_ascii_ci(*name, support))
            return true;
    return false;
}

}  // namespace

bool is_listed_external(const VolumeFacts& facts)
{
    if (facts.is_virtual || facts.is_disk_image || is_support_volume_name(facts.volume_name))
        return false;
    // The presence test must come before the dereference. An internal disk still counts when it is
    // ejectable.
    return (facts.internal && !*facts.internal) || facts.ejectable || facts.removable_media;
}

}  // namespace brisklane::storage
