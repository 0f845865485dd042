/*
 * Answers the commands for installed apps, their leftovers, startup items, extensions, updates and
 * Homebrew. Handlers hold little logic: they read arguments, call the apps code and shape the
 * result into a Reply. Calls that depend on where things live on disk take the roots from the app
 * state, and the two update commands also share its updates object. Two Homebrew queries answer
 * null when there is no result, which the page can tell apart from an error.
 */
#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "apps/app_updates.h"
#include "apps/extension_flags.h"
#include "apps/extensions.h"
#include "apps/homebrew.h"
#include "apps/inventory.h"
#include "apps/leftovers.h"
#include "apps/login_items.h"
#include "apps/orphans.h"
#include "apps/persistence.h"
#include "apps/receipts.h"
#include "apps/startup_items.h"
#include "apps/uninstaller.h"
#include "apps/update_install.h"
#include "core/action_log.h"

namespace brisklane::app {
namespace {

// Returns a reference into the app state rather than a copy, so it is valid only as long as that
// state. Taking the roots from one place keeps a listing and a later uninstall working from the
// same set.
const apps::SystemRoots& roots_of(const CommandContext& context)
{
    return context.state.apps_roots;
}

Reply get_installed_apps(const Args&, const CommandContext& context)
{
    return Json(apps::installed_apps_with_icons(roots_of(context)));
}

Reply get_app_leftovers(const Args& args, const CommandContext& context)
{
    return Json(apps::unprotected_app_leftovers(args.text("bundleId"), args.text("appName"), roots_of(context)));
}

Reply get_app_pkg_receipts(const Args& args, const CommandContext&)
{
    return Json(apps::read_pkg_receipts(args.text("bundleId")));
}

Reply get_leftovers_total_size(const Args& args, const CommandContext&)
{
    return Json(apps::leftovers_total_size(args.texts("paths")));
}

Reply uninstall_app_completely(const Args& args, const CommandContext& context)
{
    // The two flags are optional and their defaults differ: a request with only appPath and
    // leftoverPaths becomes trashApp true and dryRun false, so a caller that wants a dry run has
    // to ask for it. The fields are filled by position, and swapping the two neighbouring booleans
    // would still compile.
    const apps::UninstallRequest request{args.text("appPath"), args.texts("leftoverPaths"),
        args.optional_boolean("trashApp").value_or(true), args.optional_boolean("dryRun").value_or(false)};
    // The result already fits a Reply, so it goes back without value_or_error or a Json wrapper.
    return apps::uninstall_app_completely(request, roots_of(context));
}

Reply inspect_app_bundle(const Args& args, const CommandContext& context)
{
    return value_or_error(apps::inspect_app_bundle(args.text("path"), roots_of(context)));
}

Reply get_orphaned_leftovers(const Args&, const CommandContext& context)
{
    return Json(apps::find_orphaned_leftovers(roots_of(context)));
}

Reply list_startup_items(const Args&, const CommandContext& context)
{
    return apps::startup_items_reply(roots_of(context));
}

Reply set_startup_enabled(const Args& args, const CommandContext&)
{
    // The page sends the state it wants as a boolean, along with the launch agent's path, instead
    // of asking for a flip of whatever is set now.
    return null_or_error(apps::toggle_launch_agent(args.text("path"), args.boolean("enabled")));
}

Reply scan_persistence(const Args&, const CommandContext& context)
{
    return Json(apps::scan_persistence(roots_of(context)));
}

Reply list_login_items(const Args&, const CommandContext&)
{
    return value_or_error(apps::read_login_items());
}

Reply list_extensions(const Args&, const CommandContext&)
{
    return value_or_error(apps::collect_extensions());
}

Reply scan_extension_flags(const Args&, const CommandContext&)
{
    return Json(apps::scan_extension_flags());
}

Reply remove_extensions(const Args& args, const CommandContext&)
{
    return apps::remove_extensions(args.texts("paths"));
}

// The switches a check was given; keys left out keep their defaults.
apps::UpdateSources read_sources(const Json* given)
{
    // Starts from the defaults of UpdateSources, which are also the whole answer when the page
    // sends no sources at all.
    apps::UpdateSources sources;
    if (given == nullptr)
        return sources;
    // Pairs each JSON key with the address of its field, so the loop writes straight into sources.
    // For example, {"github": false} changes only github and leaves the other three at their
    // defaults. Keys not listed here are ignored, and a listed key must hold a boolean, since
    // get<bool> throws on other types. A new source needs a pair here as well as a field. Note
    // that app_store is spelled with an underscore, unlike the camelCase argument keys.
    for (auto [key, slot] : {std::pair{"homebrew", &sources.homebrew}, std::pair{"maker", &sources.maker},
             std::pair{"app_store", &sources.app_store}, std::pair{"github", &sources.github}})
        if (given->contains(key))
            *slot = given->at(key).get<bool>();
    return sources;
}

Reply check_app_updates(const Args& args, const CommandContext& context)
{
    // This is the same updates object that update_app hands to the installer, so both commands
    // work on shared state.
    return Json(apps::collect_app_updates(read_sources(args.optional_value("sources")), roots_of(context),
                                          context.state.updates));
}

Reply update_app(const Args& args, const CommandContext& context)
{
    // Read as raw JSON and then parsed, so the value must be a string; one that matches no known
    // source ends the command before anything is installed or logged.
    const auto source = apps::parse_update_source(args.value("source").get<std::string>());
    if (!source)
        return std::unexpected(std::string("No update source is known for this app."));
    const apps::UpdateRequest request{*source, args.text("target"), args.optional_text("path")};
    // The locks live in the app state, not in this call, so separate update requests see the same
    // ones.
    auto answer = apps::install_app_update(request, roots_of(context), context.state.updates, context.state.update_locks);
    if (!answer)
        return std::unexpected(answer.error());
    // Reached only after a successful install, so a failed one adds no line here. The name
    // argument serves just this line: name "Notes" with answer "Done" logs "Notes: Done".
    core::append_action_log("update_app", args.text("name") + ": " + *answer);
    return Json(*answer);
}

Reply list_homebrew_packages(const Args&, const CommandContext& context)
{
    return Json(apps::read_homebrew_packages(roots_of(context)));
}

Reply get_homebrew_details(const Args&, const CommandContext& context)
{
    return Json(apps::read_homebrew_details(roots_of(context)));
}

Reply list_homebrew_services(const Args&, const CommandContext& context)
{
    auto services = apps::read_brew_services(roots_of(context));
    // An empty optional becomes JSON null, not an error. Both arms must be Json for the
    // conditional to have one type.
    return services ? Json(*services) : Json(nullptr);
}

Reply control_homebrew_service(const Args& args, const CommandContext& context)
{
    // The action arrives as a boolean, so the page cannot pass a free-form verb for brew.
    return null_or_error(apps::run_brew_service_action(roots_of(context), args.text("name"), args.boolean("start")));
}

Reply get_homebrew_cleanup_estimate(const Args&, const CommandContext& context)
{
    auto line = apps::estimate_brew_cleanup(roots_of(context));
    // Null again stands for no estimate, as in list_homebrew_services.
    return line ? Json(*line) : Json(nullptr);
}

}  // namespace

// Each string must equal its row in the command table byte for byte, because rows are found by
// exact, case-sensitive name. The handler's own name plays no part in the lookup.
void register_apps_commands(CommandRegistry& registry)
{
    registry.add("get_installed_apps", get_installed_apps);
    registry.add("get_app_leftovers", get_app_leftovers);
    registry.add("get_app_pkg_receipts", get_app_pkg_receipts);
    registry.add("get_leftovers_total_size", get_leftovers_total_size);
    registry.add("uninstall_app_completely", uninstall_app_completely);
    registry.add("inspect_app_bundle", inspect_app_bundle);
    registry.add("get_orphaned_leftovers", get_orphaned_leftovers);
    registry.add("list_startup_items", list_startup_items);
    registry.add("set_startup_enabled", set_startup_enabled);
    registry.add("scan_persistence", scan_persistence);
    registry.add("list_login_items", list_login_items);
    registry.add("list_extensions", list_extensions);
    registry.add("scan_extension_flags", scan_extension_flags);
    registry.add("remove_extensions", remove_extensions);
    registry.add("check_app_updates", check_app_updates);
    registry.add("update_app", update_app);
    registry.add("list_homebrew_packages", list_homebrew_packages);
    registry.add("get_homebrew_details", get_homebrew_details);
    registry.add("list_homebrew_services", list_homebrew_services);
    registry.add("control_homebrew_service", control_homebrew_service);
    registry.add("get_homebrew_cleanup_estimate", get_homebrew_cleanup_estimate);
}

}  // namespace brisklane::app
