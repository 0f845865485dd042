#include "storage/diskutil.h"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/byte_sum.h"
#include "core/runner.h"
#include "platform/tool_table.h"

namespace brisklane::storage {
namespace {

struct FreePlist {
    void operator()(plist_t node) const noexcept { plist_free(node); }
};
using PlistTree = std::unique_ptr<void, FreePlist>;

// The parsed list, or nothing; an empty answer is no list at all.
PlistTree parse_plist(std::string_view bytes)
{
    plist_t root = nullptr;
    if (!bytes.empty() && bytes.size() <= UINT32_MAX)
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistTree(root);
}

plist_t typed(plist_t node, plist_type type)
{
    return node != nullptr && plist_get_node_type(node) == type ? node : nullptr;
}

plist_t member(plist_t dict, const char* key, plist_type type)
{
    return typed(dict == nullptr ? nullptr : plist_dict_get_item(dict, key), type);
}

std::optional<std::string> text_member(plist_t dict, const char* key)
{
    plist_t node = member(dict, key, PLIST_STRING);
    if (node == nullptr)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(length));
}

std::optional<bool> bool_member(plist_t dict, const char* key)
{
    plist_t node = member(dict, key, PLIST_BOOLEAN);
    if (node == nullptr)
        return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::uint64_t unsigned_member(plist_t dict, const char* key)
{
    plist_t node = member(dict, key, PLIST_UINT);
    std::uint64_t value = 0;
    if (node != nullptr)
        plist_get_uint_val(node, &value);
    return value;
}

std::vector<plist_t> array_items(plist_t array, plist_type type)
{
    std::vector<plist_t> items;
    if (array == nullptr)
        return items;
    const std::uint32_t count = plist_array_get_size(array);
    for (std::uint32_t i = 0; i < count; ++i)
        if (plist_t item = typed(plist_array_get_item(array, i), type))
            items.push_back(item);
    return items;
}

constexpr std::array<std::string_view, 5> kSystemRoles = {"VM", "System", "Update", "Preboot", "Recovery"};

bool has_system_role(plist_t volume)
{
    for (plist_t role : array_items(member(volume, "Roles", PLIST_ARRAY), PLIST_STRING)) {
        const char* text = plist_get_string_ptr(role, nullptr);
        if (text != nullptr && std::find(kSystemRoles.begin(), kSystemRoles.end(), text) != kSystemRoles.end())
            return true;
    }
    return false;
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
    const PlistTree tree = parse_plist(plist);
    plist_t dict = typed(tree.get(), PLIST_DICT);
    if (dict == nullptr)
        return std::nullopt;
    return VolumeFacts{
        .is_virtual = text_member(dict, "VirtualOrPhysical") == "Virtual",
        .is_disk_image = text_member(dict, "BusProtocol") == "Disk Image",
        .volume_name = text_member(dict, "VolumeName"),
        .internal = bool_member(dict, "Internal"),
        .ejectable = bool_member(dict, "Ejectable").value_or(false),
        .removable_media = bool_member(dict, "RemovableMedia").value_or(false),
    };
}

std::uint64_t apfs_system_volume_bytes(std::string_view boot_info_plist, std::string_view apfs_list_plist)
{
    const PlistTree info = parse_plist(boot_info_plist);
    const auto container = text_member(typed(info.get(), PLIST_DICT), "APFSContainerReference");
    const PlistTree list = parse_plist(apfs_list_plist);
    plist_t containers = member(typed(list.get(), PLIST_DICT), "Containers", PLIST_ARRAY);
    if (!container || containers == nullptr)
        return 0;
    for (plist_t entry : array_items(containers, PLIST_DICT)) {
        if (text_member(entry, "ContainerReference") != *container)
            continue;
        std::uint64_t total = 0;
        for (plist_t volume : array_items(member(entry, "Volumes", PLIST_ARRAY), PLIST_DICT))
            if (has_system_role(volume))
                total = core::saturating_add(total, unsigned_member(volume, "CapacityInUse"));
        return total;
    }
    return 0;
}

}  // namespace brisklane::storage
