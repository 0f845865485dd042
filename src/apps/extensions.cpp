/*
 * Builds the list of browser extensions and of preview and search plug-ins, and reads the
 * manifests that give extensions their names and versions. enumerate_extensions walks the browser
 * data folders, then the plug-in folders, into one vector and sorts it; collect_extensions drops
 * protected items from that and fills in the running flag. Folders that cannot be read leave gaps
 * in the list, while a missing HOME is reported as a failure. An item's source text is what later
 * leads back to its browser.
 */
#include "apps/extensions.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>

#include "core/app_paths.h"
#include "core/file_names.h"
#include "core/file_read.h"
#include "core/text.h"
#include "privacy/browsers.h"
#include "safety/path_guard.h"
#include "safety/sizes.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

using privacy::Browser;

// The Chromium-family browsers whose profiles hold extensions, in the order they are listed;
// where each keeps its profiles comes from the browser table.
constexpr std::array<Browser, 7> kExtensionBrowsers{Browser::GoogleChrome, Browser::Brave, Browser::MicrosoftEdge,
    Browser::Arc, Browser::Vivaldi, Browser::Chromium, Browser::Opera};

// One place where plug-ins live, relative to home. `kind` and `source` are copied into each item
// found there; `source` must differ from the browsers' display names, or source_is_running would
// ask about a browser for a plug-in.
struct PluginRoot {
    std::string_view folder;
    std::string_view extension;  // compared exactly, case included
    std::string_view kind;
    std::string_view source;
};
constexpr std::array<PluginRoot, 2> kPluginRoots{{
    {"Library/QuickLook", "qlgenerator", "quicklook", "Quick Look"},
    {"Library/Spotlight", "mdimporter", "spotlight", "Spotlight"},
}};

bool is_directory(const fs::path& path, Links links)
{
    std::error_code ec;
    // symlink_status describes the link itself, so with NoFollow a link to a folder is not a
    // folder. A status error also counts as no folder.
    const fs::file_status status = links == Links::Follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
    return !ec && fs::is_directory(status);
}

std::optional<core::Json> parse_manifest_text(std::string text)
{
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::string_view rest = text;
    // A loop, because the parser itself would skip only one byte-order mark; text made of nothing
    // but marks ends up empty and is refused below.
    while (rest.starts_with(kBom))
        rest.remove_prefix(kBom.size());
    if (rest.empty())
        return std::nullopt;
    // The library's parser allows exactly one value surrounded by blanks, tabs and line breaks.
    core::Json value = core::Json::parse(rest.begin(), rest.end(), nullptr, false);
    // The last argument of the parse call turns exceptions off, so malformed text arrives here as
    // a discarded value instead of being thrown.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// The message for `key` in one locale's messages.json, if it has a usable one.
std::optional<std::string> locale_message(const fs::path& messages_file, std::string_view key)
{
    auto text = core::read_outside_file(messages_file);
    // The library would skip a byte-order mark; such a file does not count.
    if (!text || text->starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    // The loop below relies on this type's sorted keys: if "NAME" and "name" both match, "NAME" is
    // tried first whatever their order in the file.
    const nlohmann::json messages = nlohmann::json::parse(*text, nullptr, false);
    if (!messages.is_object())
        return std::nullopt;
    for (const auto& [name, entry] : messages.items()) {  // a plain object keeps its keys in byte order
        if (!core::equals_ascii_ci(name, key) || !entry.is_object())
            continue;
        const auto message = entry.find("message");
        if (message == entry.end() || !message->is_string())
            continue;
        const std::string_view trimmed = core::trim_white_space(message->get_ref<const std::string&>());
        // A blank message does not end the search; a later key that differs only in case may still
        // supply the text.
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::nullopt;
}

BrowserExtension browser_item(const fs::path& folder, std::string_view source, const std::string& profile)
{
    BrowserExtension item;
    item.id = core::path_text(folder.filename());
    item.kind = "browser";
    item.source = std::string(source);
    item.profile = profile;
    item.path = core::path_text(folder);
    item.size = safety::path_reclaimable_size(folder);
    // The folder name stands in first, so the item has a name even when no manifest can be read.
    item.name = item.id;
    if (const auto manifest = latest_extension_manifest(folder, Links::NoFollow)) {
        // The manifest may be any JSON value, so the object test guards the lookup. A version
        // given as a number leaves `version` unset.
        const auto version = manifest->value.is_object() ? manifest->value.find("version") : manifest->value.end();
        if (manifest->value.is_object() && version != manifest->value.end() && version->is_string())
            item.version = version->get<std::string>();
        item.name = extension_display_name(*manifest, item.id);
    }
    return item;
}

// The extensions of every profile in one data folder; the folder itself counts as a profile
// without a name.
void add_browser_items(const fs::path& root, std::string_view source, std::vector<BrowserExtension>& items)
{
    // A data folder that does not exist, as for a browser that is not installed, ends here without
    // an error.
    if (!is_directory(root, Links::NoFollow))
        return;
    std::vector<fs::path> candidates{root};
    std::ranges::move(list_subdirectories(root, Links::NoFollow), std::back_inserter(candidates));
    for (const fs::path& candidate : candidates) {
        const fs::path extensions = candidate / "Extensions";
        if (!is_directory(extensions, Links::NoFollow))
            continue;
        // For a root "Data", "Data/Extensions" gives items with an empty profile and
        // "Data/Default/Extensions" gives items with the profile "Default".
        const std::string profile = candidate == root ? std::string() : core::path_text(candidate.filename());
        for (const fs::path& folder : list_subdirectories(extensions, Links::NoFollow)) {
            const std::string name = folder.filename().native();
            // Matched with case: "Temp" is passed over, while a folder named "temp" would be
            // listed as an extension.
            if (name == "Temp" || name.starts_with('.'))
                continue;
            items.push_back(browser_item(folder, source, profile));
        }
    }
}

void add_plugin_items(const fs::path& home, const PluginRoot& row, std::vector<BrowserExtension>& items)
{
    const fs::path folder = home / row.folder;
    for (const fs::path& bundle : list_subdirectories(folder, Links::NoFollow)) {
        const std::string name = bundle.filename().native();
        if (core::name_extension(name) != std::optional<std::string_view>(row.extension))
            continue;
        BrowserExtension item;
        item.id = core::path_text(bundle.filename());
        // The id keeps the full file name and the display name drops the extension:
        // "Foo.qlgenerator" is shown as "Foo".
        item.name = core::lossy_utf8(core::name_stem(name));
        item.kind = std::string(row.kind);
        item.source = std::string(row.source);
        item.path = core::path_text(bundle);
        item.size = safety::path_reclaimable_size(bundle);
        items.push_back(std::move(item));
    }
}

std::optional<Browser> browser_of_source(std::string_view source)
{
    // Looks the browser up by display name, the same text add_browser_items stored as the source.
    // Changing how either side gets that text would make running browsers look closed.
    const auto* found = std::ranges::find(kExtensionBrowsers, source, privacy::browser_display_name);
    if (found == kExtensionBrowsers.end())
        return std::nullopt;
    return *found;
}

}  // namespace

void to_json(core::Json& out, const BrowserExtension& e)
{
    out = core::Json::object();
    out["id"] = e.id;
    out["name"] = e.name;
    // Written as null when absent, so every object carries the same nine keys.
    out["version"] = e.version ? core::Json(*e.version) : core::Json();
    out["kind"] = e.kind;
    out["source"] = e.source;
    out["profile"] = e.profile;
    out["path"] = e.path;
    out["size"] = e.size;
    out["running"] = e.running;
}

// Each result is `dir` joined with the entry's name and is not resolved further. Removal compares
// such paths as text, so two listings from the same home must spell them alike.
std::vector<fs::path> list_subdirectories(const fs::path& dir, Links links)
{
    std::vector<fs::path> folders;
    for (const std::string& name : core::list_names(dir))
        if (is_directory(dir / name, links))
            folders.push_back(dir / name);
    return folders;
}

std::optional<ExtensionManifest> latest_extension_manifest(const fs::path& extension_dir, Links links)
{
    std::vector<fs::path> versions = list_subdirectories(extension_dir, links);
    std::ranges::sort(versions, core::path_less);
    // A version folder whose manifest is missing or malformed does not end the search; the one
    // sorted before it is tried next.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        auto text = core::read_outside_file(*it / "manifest.json");
        if (!text)
            continue;
        // The folder travels with the value because message files are looked up beside the
        // manifest that was accepted, which need not be in the last folder.
        if (auto value = parse_manifest_text(std::move(*text)))
            return ExtensionManifest{std::move(*value), *it};
    }
    return std::nullopt;
}

std::string extension_display_name(const ExtensionManifest& manifest, const std::string& id)
{
    const core::Json& value = manifest.value;
    const auto name = value.is_object() ? value.find("name") : value.end();
    if (!value.is_object() || name == value.end() || !name->is_string())
        return id;
    const std::string trimmed(core::trim_white_space(name->get_ref<const std::string&>()));
    if (trimmed.empty())
        return id;
    // The size test keeps the subtraction below from wrapping: "__MSG__" has 7 bytes and passes
    // both affix tests because they overlap. Such a name, or "__MSG___" with its empty key, is
    // returned as it stands.
    if (trimmed.size() <= 8 || !trimmed.starts_with("__MSG_") || !trimmed.ends_with("__"))
        return trimmed;
    // Drops 6 bytes in front and 2 behind: "__MSG_appName__" has 15 bytes, so 7 are taken from
    // offset 6, giving "appName".
    const std::string key = trimmed.substr(6, trimmed.size() - 8);
    std::vector<std::string> locales;
    if (const auto locale = value.find("default_locale"); locale != value.end() && locale->is_string())
        locales.push_back(locale->get<std::string>());
    // The manifest's own locale comes first: with "de" the order is de, en, en_US. A default of
    // "en" is merely tried twice.
    locales.insert(locales.end(), {"en", "en_US"});
    for (const std::string& locale : locales)
        if (auto message = locale_message(manifest.version_dir / "_locales" / locale / "messages.json", key))
            return *message;
    // An unresolved reference is not shown to the user; the id takes its place.
    return id;
}

std::vector<BrowserExtension> enumerate_extensions(const fs::path& home, privacy::BrowserLayout layout)
{
    std::vector<BrowserExtension> items;
    for (const Browser browser : kExtensionBrowsers)
        for (const fs::path& root : privacy::browser_profile_roots(browser, home, layout))
            add_browser_items(root, privacy::browser_display_name(browser), items);
    for (const PluginRoot& row : kPluginRoots)
        add_plugin_items(home, row, items);
    // Stable, so items equal in size and name keep the order they were found in, browsers before
    // plug-ins.
    std::ranges::stable_sort(items, [](const BrowserExtension& a, const BrowserExtension& b) {
        if (a.size != b.size)
            return a.size > b.size;
        return a.name < b.name;
    });
    return items;
}

bool source_is_running(std::string_view source)
{
    const auto browser = browser_of_source(source);
    return browser && privacy::is_browser_running(*browser);
}

std::expected<std::vector<BrowserExtension>, std::string> collect_extensions()
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string("HOME is not set"));
    std::vector<BrowserExtension> items = enumerate_extensions(*home);
    // Done before the running checks, so a browser whose items are all protected is not asked
    // about.
    std::erase_if(items, [](const BrowserExtension& item) { return safety::is_user_protected(item.path); });
    std::map<std::string, bool, std::less<>> running;
    for (BrowserExtension& item : items) {
        auto known = running.find(item.source);
        if (known == running.end())
            known = running.emplace(item.source, source_is_running(item.source)).first;
        item.running = known->second;
    }
    return items;
}

}  // namespace brisklane::apps
