#include "apps/appcast.h"

#include <pugixml.hpp>

#include "apps/update_records.h"
#include "core/text.h"

namespace brisklane::apps {
namespace {

// Text, CDATA and entities decoded; no DOCTYPE processing beyond skipping it, so a feed cannot
// make the parser fetch or expand anything.
constexpr unsigned kParseOptions = pugi::parse_default;

// The decoded text directly inside `element` (its text and CDATA children joined), trimmed.
std::string element_text(const pugi::xml_node& element)
{
    std::string text;
    for (const pugi::xml_node& child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return std::string(core::trim_white_space(text));
}

// The first element named `name` anywhere inside `item`, as a trimmed text.
std::optional<std::string> element_value(const pugi::xml_node& item, const char* name)
{
    const pugi::xml_node found = item.find_node([name](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::string_view(node.name()) == name;
    });
    if (!found)
        return std::nullopt;
    return element_text(found);
}

std::optional<std::string> attribute_value(const pugi::xml_node& element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        return std::nullopt;
    return std::string(attribute.value());  // as written, untrimmed
}

std::optional<AppcastItem> read_item(const pugi::xml_node& item)
{
    if (element_value(item, "sparkle:channel"))
        return std::nullopt;
    const pugi::xml_node enclosure = item.find_node([](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::string_view(node.name()) == "enclosure";
    });
    AppcastItem out;
    out.short_version = element_value(item, "sparkle:shortVersionString");
    out.version = element_value(item, "sparkle:version");
    if (enclosure) {
        if (!out.short_version)
            out.short_version = attribute_value(enclosure, "sparkle:shortVersionString");
        if (!out.version)
            out.version = attribute_value(enclosure, "sparkle:version");
        out.url = attribute_value(enclosure, "url");
    }
    if (!out.short_version && !out.version)
        return std::nullopt;
    out.minimum_system_version = element_value(item, "sparkle:minimumSystemVersion");
    return out;
}

bool runs_on(const AppcastItem& item, std::uint32_t macos_major)
{
    if (!item.minimum_system_version)
        return true;
    const auto needed = major_version_number(*item.minimum_system_version);
    return !needed || *needed <= macos_major;
}

std::string ordering_key(const AppcastItem& item)
{
    return item.short_version.value_or(item.version.value_or(""));
}

}  // namespace

std::vector<AppcastItem> parse_appcast(std::string_view body)
{
    pugi::xml_document document;
    // A parse error keeps the tree read up to the fault, which is what a truncated feed offers.
    (void)document.load_buffer(body.data(), body.size(), kParseOptions);
    struct ItemWalker : pugi::xml_tree_walker {
        std::vector<AppcastItem> items;
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() == pugi::node_element && std::string_view(node.name()) == "item")
                if (auto item = read_item(node))
                    items.push_back(std::move(*item));
            return true;
        }
    } walker;
    document.traverse(walker);  // document order
    return std::move(walker.items);
}

std::optional<AppcastItem> best_appcast_item(const std::vector<AppcastItem>& items, std::uint32_t macos_major)
{
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items) {
        if (!runs_on(item, macos_major))
            continue;
        if (!best || compare_versions(ordering_key(*best), ordering_key(item)) != VersionOrder::Greater)
            best = item;
    }
    return best;
}

}  // namespace brisklane::apps
