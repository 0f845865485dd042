/*
 * Connects the command areas to make_command_registry, which calls each of these functions once on
 * the same registry. A function adds its area's pairs of command name and handler to the registry
 * it is given and returns nothing. The achievements, apps and crash report areas keep their
 * handlers in unnamed namespaces, so these functions are the way in to them.
 */
#pragma once  // src/app/commands/command_areas.h: one registration function per area of commands

#include "app/command_registry.h"

namespace brisklane::app {

// The declarations stand in the same order as the calls in make_command_registry, which makes a
// forgotten call easy to spot.
void register_crash_report_commands(CommandRegistry& registry);
void register_native_text_commands(CommandRegistry& registry);
void register_desktop_action_commands(CommandRegistry& registry);
void register_monitor_state_commands(CommandRegistry& registry);
void register_monitor_commands(CommandRegistry& registry);
void register_monitor_history_commands(CommandRegistry& registry);
void register_monitor_tool_commands(CommandRegistry& registry);
void register_file_safety_commands(CommandRegistry& registry);
void register_junk_commands(CommandRegistry& registry);
void register_storage_commands(CommandRegistry& registry);
void register_storage_report_commands(CommandRegistry& registry);  // storage changes, estimates, System Data, snapshots
void register_volume_commands(CommandRegistry& registry);  // volumes, the disk breakdown and cloud folders
void register_privacy_commands(CommandRegistry& registry);
void register_apps_commands(CommandRegistry& registry);
void register_maintenance_commands(CommandRegistry& registry);
void register_duplicates_commands(CommandRegistry& registry);
void register_media_commands(CommandRegistry& registry);
void register_large_files_commands(CommandRegistry& registry);
void register_achievements_commands(CommandRegistry& registry);
void register_insights_commands(CommandRegistry& registry);
void register_sell_prep_commands(CommandRegistry& registry);

}  // namespace brisklane::app
