/*
 * Runs the disk tool and reads facts out of its property-list answers. Running and parsing are
 * kept apart: diskutil_output returns plain text, and the parsing functions take text, so they
 * work without the tool. The small helpers turn an absent key or a value of the wrong type into
 * "nothing", which lets the parsers treat odd answers as missing facts instead of failing.
 */
#include "storage/diskutil.h"

#include <algorithm>
#include <array>

#include "core/byte_sum.h"
#include "core/property_list.h"
#include "core/runner.h"
#include "platform/tool_table.h"

namespace brisklane::storage {
namespace {

using core::PlistNode;

// An absent key and a value that is not a boolean both give nothing; the caller chooses the
// default.
std::optional<bool> bool_member(const PlistNode& dict, const char* key)
{
    const auto value = dict.member(key);
    return value ? value->boolean() : std::nullopt;
}

// The elements of the array under `key` that are of `kind`; none when it is absent or no array.
std::vector<PlistNode> array_member(const PlistNode& dict, const char* key, PlistNode::Kind kind)
{
    std::vector<PlistNode> items;
    if (const auto array = dict.member(key))
        for (const PlistNode& item : array->elements())
            if (item.kind() == kind)
                items.push_back(item);
    return items;
}

constexpr std::array<std::string_view, 5> kSystemRoles = {"VM", "System", "Update", "Preboot", "Recovery"};

// True at the first matching role, so a volume with several of them is still counted once by
// apfs_system_volume_bytes.
bool has_system_role(const PlistNode& volume)
{
    // Asking for the String kind only is what allows string() to be dereferenced without a test.
    for (const PlistNode& role : array_member(volume, "Roles", PlistNode::Kind::String))
        if (std::find(kSystemRoles.begin(), kSystemRoles.end(), *role.string()) != kSystemRoles.end())
            return true;
    return false;
}

// Takes the optional from the parser as it is, so a failed parse and a root of another kind end
// the same way for both callers.
std::optional<PlistNode> dictionary_root(const std::optional<core::PlistDocument>& document)
{
    if (!document || document->root().kind() != PlistNode::Kind::Dictionary)
        return std::nullopt;
    return document->root();
}

}  // namespace

bool has_diskutil()
{
    return platform::tool_path("diskutil").has_value();
}

std::optional<std::string> diskutil_output(const std::vector<std::string>& args, std::uint32_t timeout_secs)
{
    return core::run_capture_ok(core::Command{.program = "diskutil", .args = args}, timeout_secs);
}

std::optional<VolumeFacts> parse_volume_facts(std::string_view plist)
{
    const auto document = core::PlistDocument::parse(plist);
    const auto dict = dictionary_root(document);
    if (!dict)
        return std::nullopt;
    // Comparing an empty optional with text gives false, so a missing key means "not virtual" and
    // "not a disk image". `internal` alone among the booleans stays optional, keeping "unknown"
    // apart from "no".
    return VolumeFacts{
        .is_virtual = dict->string_member("VirtualOrPhysical") == "Virtual",
        .is_disk_image = dict->string_member("BusProtocol") == "Disk Image",
        .volume_name = dict->string_member("VolumeName"),
        .internal = bool_member(*dict, "Internal"),
        .ejectable = bool_member(*dict, "Ejectable").value_or(false),
        .removable_media = bool_member(*dict, "RemovableMedia").value_or(false),
    };
}

std::uint64_t apfs_system_volume_bytes(std::string_view boot_info_plist, std::string_view apfs_list_plist)
{
    const auto info_document = core::PlistDocument::parse(boot_info_plist);
    const auto info = dictionary_root(info_document);
    const auto container = info ? info->string_member("APFSContainerReference") : std::nullopt;
    const auto list_document = core::PlistDocument::parse(apfs_list_plist);
    const auto list = dictionary_root(list_document);
    // Tested before the search: an absent container reference must not be compared, as it would
    // equal that of an entry without one.
    if (!container || !list)
        return 0;
    for (const PlistNode& entry : array_member(*list, "Containers", PlistNode::Kind::Dictionary)) {
        if (entry.string_member("ContainerReference") != *container)
            continue;
        std::uint64_t total = 0;
        for (const PlistNode& volume : array_member(entry, "Volumes", PlistNode::Kind::Dictionary)) {
            const auto capacity = volume.member("CapacityInUse");
            // A volume without the needed role or without a capacity is passed over; a capacity
            // that is no unsigned integer adds 0.
            if (has_system_role(volume) && capacity)
                total = core::saturating_add(total, capacity->unsigned_integer().value_or(0));
        }
        // The search ends at the first matching container, even when its total is 0.
        return total;
    }
    return 0;
}

}  // namespace brisklane::storage
