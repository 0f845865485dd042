/*
 * Answers the page's privacy requests by handing each one to a privacy function and turning its
 * result into a Reply. A handler reads what it needs from Args, and functions that work on the
 * user's files also get the home folder, read again for each request. Results that cannot fail are
 * wrapped in Json directly, while those that may carry an error go through value_or_error or an
 * explicit check. The handlers keep no state between calls, and they become reachable only once
 * register_privacy_commands has run.
 */
#include "app/commands/command_areas.h"
#include "app/desktop_actions.h"
#include "core/app_paths.h"
#include "privacy/browser_traces.h"
#include "privacy/connectivity.h"
#include "privacy/full_disk_access.h"
#include "privacy/macos_updates.h"
#include "privacy/quicklook_reset.h"
#include "privacy/recent_items.h"
#include "privacy/security_status.h"
#include "privacy/site_data.h"
#include "privacy/tcc_permissions.h"
#include "privacy/wifi_history.h"
#include "shell/shell.h"

namespace brisklane::app {
namespace {

Reply check_full_disk_access(const Args&, const CommandContext&)
{
    return Json(privacy::check_full_disk_access(core::home_env()));
}

Reply open_full_disk_access_settings(const Args&, const CommandContext&)
{
    // Only macOS keeps a list of programs with access to all files; a Linux desktop's settings
    // say in one sentence that they have none, without running anything.
    if (native_desktop_services() == DesktopServices::Freedesktop)
        return null_or_error(open_settings_pane("full-disk-access"));
    // Reached on every desktop that is not Freedesktop, because the branch above has already
    // returned.
    auto opened = privacy::open_full_disk_access_settings();
    if (!opened)
        return std::unexpected(opened.error());
    // The opened value itself is dropped: success is a null reply, the same shape the commands
    // with nothing to report give.
    return Json();
}

Reply scan_browser_privacy(const Args&, const CommandContext&)
{
    return value_or_error(privacy::scan_browser_privacy(core::home_env()));
}

Reply sweep_browser_paths(const Args& args, const CommandContext&)
{
    // A missing "dryRun" counts as false, so a caller that wants a trial run has to ask for it
    // explicitly. The result is returned without a wrapper, so it must already convert to a Reply.
    return privacy::sweep_browser_paths(args.texts("paths"), args.optional_boolean("dryRun").value_or(false), core::home_env());
}

Reply list_site_data(const Args&, const CommandContext&)
{
    return Json(privacy::list_site_data(core::home_env()));
}

Reply clear_site_data(const Args& args, const CommandContext&)
{
    // Unlike sweep_browser_paths, this takes no "dryRun" argument: a request goes straight to
    // clearing the given paths.
    return value_or_error(privacy::clear_site_data(args.texts("paths"), core::home_env()));
}

Reply list_tcc_permissions(const Args&, const CommandContext&)
{
    return Json(privacy::list_tcc_permissions(core::home_env()));
}

// Without a shell there is no clipboard to clear, and the count stays 0.
Reply clear_pasteboard(const Args&, const CommandContext& context)
{
    return Json(context.shell ? context.shell->clear_clipboard() : 0);
}

Reply reset_quicklook_cache(const Args&, const CommandContext&)
{
    return value_or_error(privacy::reset_quicklook_cache());
}

Reply get_security_status(const Args&, const CommandContext&)
{
    return Json(privacy::collect_security_status());
}

Reply check_macos_updates(const Args&, const CommandContext&)
{
    return Json(privacy::list_macos_updates());
}

Reply list_wifi_history(const Args&, const CommandContext&)
{
    return Json(privacy::read_wifi_history());
}

Reply get_connectivity(const Args&, const CommandContext&)
{
    return Json(privacy::read_connectivity());
}

Reply get_public_ip(const Args&, const CommandContext&)
{
    // The service address is asked for on each request and passed in, so the lookup itself does
    // not choose where it connects. A failed lookup becomes an error reply, not an empty address.
    return value_or_error(privacy::lookup_public_ip(privacy::public_ip_service_url()));
}

Reply list_recent_items(const Args&, const CommandContext&)
{
    return Json(privacy::read_recent_item_lists(core::home_env()));
}

}  // namespace

void register_privacy_commands(CommandRegistry& registry)
{
    // The quoted names are the contract with the callers; renaming a handler is harmless, but
    // changing its text here breaks whoever sends that command.
    registry.add("check_full_disk_access", check_full_disk_access);
    registry.add("open_full_disk_access_settings", open_full_disk_access_settings);
    registry.add("scan_browser_privacy", scan_browser_privacy);
    registry.add("sweep_browser_paths", sweep_browser_paths);
    registry.add("list_site_data", list_site_data);
    registry.add("clear_site_data", clear_site_data);
    registry.add("list_tcc_permissions", list_tcc_permissions);
    registry.add("clear_pasteboard", clear_pasteboard);
    registry.add("reset_quicklook_cache", reset_quicklook_cache);
    registry.add("get_security_status", get_security_status);
    registry.add("check_macos_updates", check_macos_updates);
    registry.add("list_wifi_history", list_wifi_history);
    registry.add("get_connectivity", get_connectivity);
    registry.add("get_public_ip", get_public_ip);
    registry.add("list_recent_items", list_recent_items);
}

}  // namespace brisklane::app
