/*
 * Judges installed browser extensions by what their manifests declare, and hands chosen ones to
 * the clean engine for removal. A scan takes the list from collect_extensions, gathers reasons
 * from each item's newest manifest and turns them into a finding with a severity. Removal does not
 * rely on an earlier scan: it lists the extensions under HOME afresh and accepts only paths found
 * in that list. Nothing is kept between calls.
 */
#include "apps/extension_flags.h"

#include <algorithm>
#include <array>

#include "core/app_paths.h"
#include "safety/clean_engine.h"
#include "safety/path_guard.h"

namespace brisklane::apps {
namespace {

// The update services of the Chrome Web Store (two), Microsoft Edge Add-ons (three), Opera
// add-ons (two), Brave and Vivaldi.
constexpr std::array<std::string_view, 9> kStoreHosts{
    "clients2.google.com",
    "update.googleapis.com",
    "edge.microsoft.com",
    "microsoftedge.microsoft.com",
    "extensionwebstorebase.edgesv.net",
    "extension-updates.opera.com",
    "addons.opera.com",
    "go-updater.brave.com",
    "update.vivaldi.com",
};

bool has_member(const core::Json& object, const char* key)
{
    return object.is_object() && object.contains(key);
}

}  // namespace

std::string update_url_host(std::string_view url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find("://"));
    return std::string(rest.substr(0, rest.find_first_of("/:")));
}

bool is_store_host(std::string_view host)
{
    return std::ranges::any_of(kStoreHosts, [&](std::string_view store) {
        // The size test comes first so that the index cannot wrap below zero. For
        // "a.addons.opera.com" (18 bytes) and a 16-byte store host, index 1 holds the "." and it
        // matches; "xaddons.opera.com" has "x" at index 0 and does not.
        return host == store
            || (host.size() > store.size() && host.ends_with(store) && host[host.size() - store.size() - 1] == '.');
    });
}

std::optional<PersistenceFinding> extension_flag_rules(const BrowserExtension& extension)
{
    if (extension.kind != "browser")
        return std::nullopt;
    // The listing reads manifests with NoFollow, so an item shown without a version can still be
    // judged here through a linked version folder.
    const auto manifest = latest_extension_manifest(extension.path, Links::Follow);
    if (!manifest)
        return std::nullopt;
    const core::Json& value = manifest->value;
    std::vector<std::string> reasons;
    bool takes_over = false;
    bool store_checked = false;
    // A manifest can be valid JSON without being an object; it then skips these rules and gets
    // only the missing-address reason below.
    if (value.is_object()) {
        if (const auto settings = value.find("chrome_settings_overrides"); settings != value.end() && settings->is_object()) {
            if (has_member(*settings, "search_provider")) {
                reasons.emplace_back("It changes your default search engine.");
                takes_over = true;
            }
            if (has_member(*settings, "homepage") || has_member(*settings, "startup_pages")) {
                reasons.emplace_back("It changes your homepage or startup pages.");
                takes_over = true;
            }
        }
        if (const auto urls = value.find("chrome_url_overrides"); urls != value.end() && has_member(*urls, "newtab"))
            reasons.emplace_back("It replaces your new-tab page.");
        if (const auto update = value.find("update_url"); update != value.end() && update->is_string()) {
            // Set before the host is judged, so a foreign address gives one reason and not the
            // missing-address one as well. An "update_url" that is not text counts as missing.
            store_checked = true;
            const std::string host = update_url_host(update->get_ref<const std::string&>());
            if (!is_store_host(host))
                reasons.push_back("It updates from outside the browser's extension store (" + host + ").");
        }
    }
    if (!store_checked)
        reasons.emplace_back("It has no store update address, so it was probably installed outside the store.");
    if (reasons.empty())
        return std::nullopt;
    // Two reasons alone are not enough: a new-tab page plus a missing address stays at Review,
    // while a search change plus a homepage change is Suspicious.
    const Severity severity = reasons.size() >= 2 && takes_over ? Severity::Suspicious : Severity::Review;
    return PersistenceFinding{extension.name, extension.path, std::nullopt, severity, std::move(reasons)};
}

std::vector<PersistenceFinding> scan_extension_flags()
{
    auto extensions = collect_extensions();
    if (!extensions)
        return {};
    std::vector<PersistenceFinding> findings;
    for (const BrowserExtension& extension : *extensions)
        if (auto finding = extension_flag_rules(extension))
            findings.push_back(std::move(*finding));
    sort_findings_by_severity(findings);
    return findings;
}

std::expected<std::vector<std::string>, std::string> validate_extension_removal(const std::vector<std::string>& paths)
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string("HOME is not set"));
    // This list leaves `running` false, so the running state is asked separately for each path
    // below.
    const std::vector<BrowserExtension> items = enumerate_extensions(*home);
    std::vector<std::string> accepted;
    for (const std::string& path : paths) {
        // Compared as text, so a trailing slash or another spelling of the same folder is refused.
        const auto item = std::ranges::find(items, path, &BrowserExtension::path);
        if (item == items.end())
            return std::unexpected("Not a recognised extension folder: " + path);
        // A value here means refusal; an empty answer lets the path go on.
        if (safety::check_safe_path(path))
            return std::unexpected(item->name + " is protected and cannot be removed.");
        if (source_is_running(item->source))
            return std::unexpected("Quit " + item->source + " first: it is running and tracks its extensions.");
        if (std::ranges::find(accepted, path) == accepted.end())
            accepted.push_back(path);
    }
    return accepted;
}

std::expected<core::Json, std::string> remove_extensions(const std::vector<std::string>& paths)
{
    // One refused path fails the whole request before anything is moved. An empty request passes
    // and reaches the engine as an empty list.
    auto accepted = validate_extension_removal(paths);
    if (!accepted)
        return std::unexpected(accepted.error());
    const safety::CleanOutcome outcome = safety::clean_paths(*accepted, "extensions");
    if (outcome.message)
        return std::unexpected(*outcome.message);
    return core::Json();
}

}  // namespace brisklane::apps
