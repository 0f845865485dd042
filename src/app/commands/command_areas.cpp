/*
 * Builds the full command registry by passing one local object through every area's registration
 * function, then returns it by value, so the caller owns the result and no global is involved.
 */
#include "app/commands/command_areas.h"

namespace brisklane::app {

// Each area adds its bodies here as it is built; a row without a body answers as unknown.
CommandRegistry make_command_registry()
{
    CommandRegistry registry;
    // A new area needs its call here as well as its declaration in the header; with the
    // declaration alone everything still compiles, but its commands have no bodies.
    register_crash_report_commands(registry);
    register_native_text_commands(registry);
    register_desktop_action_commands(registry);
    register_monitor_state_commands(registry);
    register_monitor_commands(registry);
    register_monitor_history_commands(registry);
    register_monitor_tool_commands(registry);
    register_file_safety_commands(registry);
    register_junk_commands(registry);
    register_storage_commands(registry);
    register_storage_report_commands(registry);
    register_volume_commands(registry);
    register_privacy_commands(registry);
    register_apps_commands(registry);
    register_maintenance_commands(registry);
    register_duplicates_commands(registry);
    register_media_commands(registry);
    register_large_files_commands(registry);
    register_achievements_commands(registry);
    register_insights_commands(registry);
    register_sell_prep_commands(registry);
    return registry;
}

}  // namespace brisklane::app
