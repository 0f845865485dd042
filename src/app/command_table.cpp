/*
 * Describes the commands as constant data: for each one its name, whether it runs inline or as a
 * task, and the names and types of its arguments. The descriptions build up in layers, from plain
 * types through records, choices and arrays to one argument list per command, and the rows of the
 * table tie them together. find_command reaches a row through an index sorted by name, built on
 * first use, and CommandRegistry::add relies on it to refuse a body whose name has no row. Nothing
 * here runs a command or reads an argument.
 */
#include "app/command_table.h"

#include <algorithm>
#include <array>

namespace brisklane::app {
namespace {

// The types are shared by address: arrays and records point at their parts instead of holding
// copies. This works in constant data because objects at namespace scope have fixed addresses, and
// it means a part has to be declared above whatever refers to it.
constexpr ArgType string_type{ArgKind::String};
constexpr ArgType boolean_type{ArgKind::Boolean};
// Choosing an integer type also chooses its range: 8 bits end at 255, 16 bits at 65535 and 32 bits
// at 4294967295. Narrowing the type of an argument therefore shrinks the values its callers can
// send.
constexpr ArgType u8_type{ArgKind::U8};
constexpr ArgType u16_type{ArgKind::U16};
constexpr ArgType u32_type{ArgKind::U32};
constexpr ArgType u64_type{ArgKind::U64};
constexpr ArgType usize_type{ArgKind::Usize};
constexpr ArgType i64_type{ArgKind::I64};
// An array is described by the address of its element's type, so a list of any type described here
// needs one more line like this and no new kind.
constexpr ArgType strings_type{ArgKind::Array, "", &string_type};
// A path has a kind of its own, apart from String. The lists of files below use paths_type, while
// lists of ids, categories and file extensions use strings_type; keep to that split when adding an
// argument.
constexpr ArgType path_type{ArgKind::Path};
constexpr ArgType paths_type{ArgKind::Array, "", &path_type};

// One request pairs a single file with the files to be checked against it.
// verify_sampled_duplicates takes an array of such requests, so its argument nests three deep: an
// array of records that each hold an array of paths.
constexpr FieldSpec verify_group_request_fields[] = {
    {"original", &path_type, true},
    {"duplicates", &paths_type, true},
};
constexpr ArgType verify_group_request_type{ArgKind::Record, "VerifyGroupRequest", nullptr, verify_group_request_fields};
constexpr ArgType verify_group_requests_type{ArgKind::Array, "", &verify_group_request_type};

// All four steps are marked false, so a record may name just one of them, or none. In the schedule
// below the whole `steps` record may be left out as well.
constexpr FieldSpec schedule_steps_fields[] = {
    {"clear_caches", &boolean_type, false},
    {"empty_trash", &boolean_type, false},
    {"flush_dns", &boolean_type, false},
    {"purge_memory", &boolean_type, false},
};
constexpr ArgType schedule_steps_type{ArgKind::Record, "ScheduleSteps", nullptr, schedule_steps_fields};

// The schedule keeps its stored snake_case keys, since the same record is the file's form.
constexpr FieldSpec cleanup_schedule_fields[] = {
    {"enabled", &boolean_type, true},
    {"interval", &string_type, true},
    {"hour", &u8_type, true},
    {"minute", &u8_type, true},
    {"cleanup_type", &string_type, true},
    {"steps", &schedule_steps_type, false},
    {"notify_on_completion", &boolean_type, false},
};
// The description fixes the shape and not the meaning: `hour` and `minute` are any 8-bit number,
// so 24 fits the type as well as 23, and `interval` and `cleanup_type` are plain strings, not
// choices from a list.
constexpr ArgType cleanup_schedule_type{ArgKind::Record, "CleanupSchedule", nullptr, cleanup_schedule_fields};

constexpr FieldSpec review_draft_fields[] = {
    {"rating", &u8_type, true},
    {"review", &string_type, true},
    {"name", &string_type, true},
    {"country", &string_type, true},
    {"email", &string_type, true},
    {"consent", &boolean_type, true},
    {"incentivized", &boolean_type, true},
    {"elapsedMs", &u64_type, true},
};
// Every field is marked true, so a draft has to carry all eight keys. The two yes-or-no fields
// must be stated even when the answer is no. `elapsedMs` is in camelCase, unlike the keys of the
// schedule record.
constexpr ArgType review_draft_type{ArgKind::Record, "ReviewDraft", nullptr, review_draft_fields};

// These keys are not the names in update_source_names: the store is `app_store` here and
// `appstore` there, and `maker` appears only here. Only `homebrew` and `github` are spelled alike
// in both, so a key from one cannot simply be passed on as the other.
constexpr FieldSpec sources_fields[] = {
    {"homebrew", &boolean_type, false},
    {"maker", &boolean_type, false},
    {"app_store", &boolean_type, false},
    {"github", &boolean_type, false},
};
constexpr ArgType sources_type{ArgKind::Record, "Sources", nullptr, sources_fields};

constexpr std::string_view update_source_names[] = {"homebrew", "sparkle", "appstore", "github", "unknown"};
// A choice lists its allowed spellings in the last member and leaves the place for record fields
// empty. A value the page should be able to send has to be in that list, spelled exactly so.
constexpr ArgType update_source_type{ArgKind::Choice, "UpdateSource", nullptr, {}, update_source_names};

constexpr std::string_view compress_level_names[] = {"best", "balanced", "smallest"};
constexpr ArgType compress_level_type{ArgKind::Choice, "CompressLevel", nullptr, {}, compress_level_names};

constexpr std::string_view menubar_metric_names[] = {"cpu", "memory", "gpu", "battery", "disk", "network", "temperature"};
constexpr ArgType menubar_metric_type{ArgKind::Choice, "MenubarMetric", nullptr, {}, menubar_metric_names};
// The metrics are used only as elements of this array. The type carries no rule about length,
// order or repeats, so a list naming `cpu` twice has the same shape as one naming it once.
constexpr ArgType menubar_metrics_type{ArgKind::Array, "", &menubar_metric_type};

// Each of these arrays is the argument list of the command it is named after, and that command's
// row in `table` refers to it. The keys are in camelCase. The closing flag tells whether an
// argument must be given: start_scan needs `path`, while the other three may be left out.
constexpr ArgSpec start_scan_args[] = {
    {"path", &path_type, true},
    {"maxDepth", &usize_type, false},
    {"detailed", &boolean_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec get_disk_usage_args[] = {{"path", &path_type, false}};
constexpr ArgSpec move_to_trash_args[] = {{"path", &path_type, true}};
constexpr ArgSpec get_app_leftovers_args[] = {
    {"bundleId", &string_type, true},
    {"appName", &string_type, true},
};
constexpr ArgSpec get_app_pkg_receipts_args[] = {{"bundleId", &string_type, true}};
constexpr ArgSpec get_leftovers_total_size_args[] = {{"paths", &paths_type, true}};
// The app and its leftovers are separate arguments, and both must be given, so a caller that found
// no leftovers still has to send the key `leftoverPaths`. The two switches may be left out.
constexpr ArgSpec uninstall_app_completely_args[] = {
    {"appPath", &path_type, true},
    {"leftoverPaths", &paths_type, true},
    {"trashApp", &boolean_type, false},
    {"dryRun", &boolean_type, false},
};
constexpr ArgSpec scan_system_junk_args[] = {
    {"includeLanguagePacks", &boolean_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec estimate_reclaimable_args[] = {
    {"categories", &strings_type, true},
    {"scanId", &string_type, false},
};
// `dryRun` is optional wherever it appears, so a body has to cope with its absence.
// clean_apple_junk_items, just below, does not list it, although both take the same `paths`.
constexpr ArgSpec clean_junk_items_args[] = {
    {"paths", &paths_type, true},
    {"dryRun", &boolean_type, false},
};
constexpr ArgSpec clean_apple_junk_items_args[] = {{"paths", &paths_type, true}};
constexpr ArgSpec scan_chat_attachments_args[] = {{"scanId", &string_type, false}};
constexpr ArgSpec clean_chat_attachments_args[] = {{"paths", &paths_type, true}};
// The units are part of the keys, megabytes and days, so a change of unit calls for a new key as
// well. Both limits must be given; the folders to search may be left out.
constexpr ArgSpec scan_large_old_files_args[] = {
    {"minSizeMb", &u64_type, true},
    {"minAgeDays", &u32_type, true},
    {"paths", &paths_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec scan_ignored_folders_args[] = {
    {"minSizeMb", &u64_type, true},
    {"paths", &paths_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec delete_large_files_args[] = {
    {"paths", &paths_type, true},
    {"dryRun", &boolean_type, false},
};
constexpr ArgSpec scan_duplicates_args[] = {
    {"paths", &paths_type, true},
    {"skipDevDirs", &boolean_type, false},
    {"scanId", &string_type, false},
};
// `threshold` is an 8-bit number here but a 32-bit one in scan_similar_images and
// scan_similar_videos: 300 fits those two and not this one.
constexpr ArgSpec scan_name_duplicates_args[] = {
    {"paths", &paths_type, true},
    {"threshold", &u8_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec delete_duplicates_args[] = {
    {"paths", &paths_type, true},
    {"dryRun", &boolean_type, false},
};
constexpr ArgSpec verify_sampled_duplicates_args[] = {
    {"groups", &verify_group_requests_type, true},
    {"scanId", &string_type, false},
};
constexpr ArgSpec get_storage_insights_args[] = {{"scanId", &string_type, false}};
constexpr ArgSpec bulk_clean_category_args[] = {
    {"categoryType", &string_type, true},
    {"paths", &paths_type, true},
};
constexpr ArgSpec submit_review_args[] = {{"draft", &review_draft_type, true}};
constexpr ArgSpec record_achievement_args[] = {{"badge", &u8_type, true}};
constexpr ArgSpec record_achievement_scan_args[] = {
    {"files", &u64_type, true},
    {"bytes", &u64_type, true},
    {"secs", &u32_type, true},
};
constexpr ArgSpec save_achievement_share_args[] = {
    {"platform", &string_type, true},
    {"url", &string_type, true},
};
// The image travels as Base64 text because JSON has no type for raw bytes. That makes it about a
// third longer than the picture: 3 bytes become 4 characters.
constexpr ArgSpec save_badge_image_args[] = {{"badge", &u8_type, true}, {"pngBase64", &string_type, true}};
constexpr ArgSpec save_result_card_args[] = {{"pngBase64", &string_type, true}};
constexpr ArgSpec sync_achievements_args[] = {{"force", &boolean_type, true}};
constexpr ArgSpec set_achievements_opt_in_args[] = {{"on", &boolean_type, true}};
// The id is this command's only argument, so it must be given here, while the scans that accept a
// `scanId` let it be left out. A scan started without one gives the caller no id to send here.
constexpr ArgSpec cancel_scan_args[] = {{"scanId", &string_type, true}};
// Both values are needed in each call, so switching the history off still means sending a number
// of days.
constexpr ArgSpec set_monitor_history_args[] = {{"enabled", &boolean_type, true}, {"days", &u16_type, true}};
// The only signed number among the arguments, so `after` may be negative.
constexpr ArgSpec get_monitor_history_args[] = {{"after", &i64_type, true}};
constexpr ArgSpec get_storage_changes_args[] = {{"volume", &path_type, false}};
constexpr ArgSpec get_agent_usage_args[] = {{"refreshAccounts", &boolean_type, true}};
constexpr ArgSpec eject_volume_args[] = {{"path", &path_type, true}};
constexpr ArgSpec list_volume_holders_args[] = {{"path", &path_type, true}};
constexpr ArgSpec stop_local_container_args[] = {{"id", &string_type, true}};
constexpr ArgSpec control_homebrew_service_args[] = {
    {"name", &string_type, true},
    {"start", &boolean_type, true},
};
constexpr ArgSpec open_main_view_args[] = {{"view", &string_type, true}};
constexpr ArgSpec popover_expand_args[] = {{"expanded", &boolean_type, true}};
constexpr ArgSpec get_top_apps_args[] = {{"limit", &usize_type, false}};
// A system can give a finished process's number to a new one, so the number alone may come to mean
// another program. The name sent beside it gives the body something to compare; quit_process below
// takes the same pair.
constexpr ArgSpec get_process_details_args[] = {{"pid", &u32_type, true}, {"name", &string_type, true}};
constexpr ArgSpec quit_process_args[] = {{"pid", &u32_type, true}, {"name", &string_type, true}};
constexpr ArgSpec get_top_network_apps_args[] = {{"limit", &usize_type, false}};
constexpr ArgSpec search_files_args[] = {{"query", &string_type, true}, {"scanId", &string_type, false}};
constexpr ArgSpec reveal_in_finder_args[] = {{"path", &path_type, true}};
constexpr ArgSpec open_path_args[] = {{"path", &path_type, true}};
constexpr ArgSpec open_enclosing_folder_args[] = {{"path", &path_type, true}};
constexpr ArgSpec get_info_args[] = {{"path", &path_type, true}};
constexpr ArgSpec empty_trash_args[] = {{"dryRun", &boolean_type, false}};
constexpr ArgSpec delete_trash_items_args[] = {{"paths", &paths_type, true}};
constexpr ArgSpec remove_extensions_args[] = {{"paths", &paths_type, true}};
constexpr ArgSpec get_media_info_args[] = {{"paths", &paths_type, true}};
constexpr ArgSpec compress_media_args[] = {
    {"path", &path_type, true},
    {"level", &compress_level_type, true},
};
constexpr ArgSpec trash_ai_models_args[] = {{"ids", &strings_type, true}};
constexpr ArgSpec open_settings_pane_args[] = {{"pane", &string_type, true}};
constexpr ArgSpec set_startup_enabled_args[] = {
    {"path", &path_type, true},
    {"enabled", &boolean_type, true},
};
constexpr ArgSpec scan_similar_images_args[] = {
    {"paths", &paths_type, true},
    {"threshold", &u32_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec scan_similar_videos_args[] = {
    {"paths", &paths_type, true},
    {"threshold", &u32_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec clear_site_data_args[] = {{"paths", &paths_type, true}};
constexpr ArgSpec handoff_photos_duplicates_args[] = {{"uuids", &strings_type, true}};
constexpr ArgSpec check_app_updates_args[] = {{"sources", &sources_type, false}};
// `source` must be one of the names in update_source_names, while `target` and `name` are free
// text. Only `path` may be left out.
constexpr ArgSpec update_app_args[] = {
    {"source", &update_source_type, true},
    {"target", &string_type, true},
    {"name", &string_type, true},
    {"path", &path_type, false},
};
constexpr ArgSpec inspect_app_bundle_args[] = {{"path", &path_type, true}};
constexpr ArgSpec sweep_browser_paths_args[] = {
    {"paths", &paths_type, true},
    {"dryRun", &boolean_type, false},
};
constexpr ArgSpec scan_icloud_evictable_args[] = {{"scanId", &string_type, false}};
constexpr ArgSpec evict_icloud_paths_args[] = {{"paths", &paths_type, true}};
constexpr ArgSpec scan_cloud_providers_args[] = {{"scanId", &string_type, false}};
constexpr ArgSpec icloud_summary_args[] = {{"scanId", &string_type, false}};
constexpr ArgSpec delete_local_snapshot_args[] = {{"date", &string_type, true}};
constexpr ArgSpec scan_largest_items_args[] = {
    {"path", &path_type, true},
    {"limit", &usize_type, false},
    {"scanId", &string_type, false},
};
constexpr ArgSpec run_smart_care_args[] = {{"dryRun", &boolean_type, false}};
constexpr ArgSpec set_low_disk_threshold_args[] = {{"percent", &u8_type, true}};
constexpr ArgSpec read_crash_report_args[] = {{"id", &string_type, true}};
constexpr ArgSpec delete_crash_report_args[] = {{"id", &string_type, true}};
constexpr ArgSpec save_js_crash_args[] = {{"message", &string_type, true}, {"stack", &string_type, true}};
// `reportJson` is a string that holds JSON, not a record, so the fields inside the report are not
// described here. `note` must be given even by a caller with nothing to add, while `id` may be
// left out.
constexpr ArgSpec send_crash_report_args[] = {
    {"id", &string_type, false},
    {"reportJson", &string_type, true},
    {"note", &string_type, true},
};
constexpr ArgSpec set_run_in_background_args[] = {{"enabled", &boolean_type, true}};
// The two thresholds and the switch go together in each call, so changing one means sending the
// other two as well. Only the list of metrics may be left out.
constexpr ArgSpec set_monitor_settings_args[] = {
    {"cpuThreshold", &u8_type, true},
    {"memThreshold", &u8_type, true},
    {"menubarStats", &boolean_type, true},
    {"menubarMetrics", &menubar_metrics_type, false},
};
constexpr ArgSpec set_native_language_args[] = {{"lang", &string_type, true}};
constexpr ArgSpec quicklook_preview_args[] = {{"path", &path_type, true}};
constexpr ArgSpec image_thumbnail_args[] = {{"path", &path_type, true}};
constexpr ArgSpec save_text_file_args[] = {
    {"defaultName", &string_type, true},
    {"contents", &string_type, true},
    {"filterName", &string_type, false},
    {"extensions", &strings_type, false},
};
constexpr ArgSpec add_protected_path_args[] = {{"path", &path_type, true}};
constexpr ArgSpec remove_protected_path_args[] = {{"path", &path_type, true}};
constexpr ArgSpec restore_session_args[] = {{"sessionId", &string_type, true}};
constexpr ArgSpec delete_history_entry_args[] = {{"sessionId", &string_type, true}};
// The record sits under the key `schedule` and is not spread over the top level: the arguments
// have the form {"schedule": {"enabled": true, ...}}.
constexpr ArgSpec set_cleanup_schedule_args[] = {{"schedule", &cleanup_schedule_type, true}};

// One row per command, with {} for a command that takes no arguments. Rows may stand in any order,
// since lookup sorts an index of its own, but a name must occur once: of two rows with the same
// name, find_command would reach only one. A new command needs its row here before a body can be
// registered under that name, and renaming a row without renaming its registration makes
// CommandRegistry::add throw.
constexpr CommandSpec table[] = {
    {"start_scan", CommandKind::Task, start_scan_args},
    {"get_disk_usage", CommandKind::Task, get_disk_usage_args},
    {"get_disk_breakdown", CommandKind::Task, {}},
    {"list_volumes", CommandKind::Task, {}},
    {"move_to_trash", CommandKind::Task, move_to_trash_args},
    {"check_full_disk_access", CommandKind::Inline, {}},
    {"open_full_disk_access_settings", CommandKind::Inline, {}},
    {"get_installed_apps", CommandKind::Task, {}},
    {"get_app_leftovers", CommandKind::Task, get_app_leftovers_args},
    {"get_app_pkg_receipts", CommandKind::Task, get_app_pkg_receipts_args},
    {"get_leftovers_total_size", CommandKind::Task, get_leftovers_total_size_args},
    {"uninstall_app_completely", CommandKind::Task, uninstall_app_completely_args},
    {"scan_system_junk", CommandKind::Task, scan_system_junk_args},
    {"estimate_reclaimable", CommandKind::Task, estimate_reclaimable_args},
    {"clean_junk_items", CommandKind::Task, clean_junk_items_args},
    {"clean_apple_junk_items", CommandKind::Task, clean_apple_junk_items_args},
    {"scan_chat_attachments", CommandKind::Task, scan_chat_attachments_args},
    {"clean_chat_attachments", CommandKind::Task, clean_chat_attachments_args},
    {"scan_large_old_files", CommandKind::Task, scan_large_old_files_args},
    {"scan_ignored_folders", CommandKind::Task, scan_ignored_folders_args},
    {"delete_large_files", CommandKind::Task, delete_large_files_args},
    {"scan_duplicates", CommandKind::Task, scan_duplicates_args},
    {"scan_name_duplicates", CommandKind::Task, scan_name_duplicates_args},
    {"delete_duplicates", CommandKind::Task, delete_duplicates_args},
    {"verify_sampled_duplicates", CommandKind::Task, verify_sampled_duplicates_args},
    {"get_storage_insights", CommandKind::Task, get_storage_insights_args},
    {"bulk_clean_category", CommandKind::Task, bulk_clean_category_args},
    {"submit_review", CommandKind::Task, submit_review_args},
    {"get_achievements", CommandKind::Inline, {}},
    {"record_achievement", CommandKind::Inline, record_achievement_args},
    {"record_achievement_scan", CommandKind::Inline, record_achievement_scan_args},
    {"save_achievement_share", CommandKind::Inline, save_achievement_share_args},
    {"save_badge_image", CommandKind::Inline, save_badge_image_args},
    {"save_result_card", CommandKind::Inline, save_result_card_args},
    {"sync_achievements", CommandKind::Task, sync_achievements_args},
    {"set_achievements_opt_in", CommandKind::Task, set_achievements_opt_in_args},
    {"cancel_scan", CommandKind::Task, cancel_scan_args},
    {"get_system_snapshot", CommandKind::Task, {}},
    {"set_monitor_history", CommandKind::Task, set_monitor_history_args},
    {"get_monitor_history", CommandKind::Task, get_monitor_history_args},
    {"get_storage_changes", CommandKind::Task, get_storage_changes_args},
    {"get_agent_usage", CommandKind::Task, get_agent_usage_args},
    {"get_health_summary", CommandKind::Task, {}},
    {"eject_volume", CommandKind::Task, eject_volume_args},
    {"list_volume_holders", CommandKind::Task, list_volume_holders_args},
    {"list_sleep_blockers", CommandKind::Task, {}},
    {"get_audio_output", CommandKind::Task, {}},
    {"list_local_listeners", CommandKind::Task, {}},
    {"list_local_containers", CommandKind::Task, {}},
    {"stop_local_container", CommandKind::Task, stop_local_container_args},
    {"list_homebrew_packages", CommandKind::Task, {}},
    {"get_homebrew_details", CommandKind::Task, {}},
    {"get_homebrew_cleanup_estimate", CommandKind::Task, {}},
    {"list_homebrew_services", CommandKind::Task, {}},
    {"control_homebrew_service", CommandKind::Task, control_homebrew_service_args},
    {"open_main_view", CommandKind::Inline, open_main_view_args},
    {"popover_expand", CommandKind::Inline, popover_expand_args},
    {"get_top_apps", CommandKind::Task, get_top_apps_args},
    {"get_process_details", CommandKind::Task, get_process_details_args},
    {"quit_process", CommandKind::Task, quit_process_args},
    {"get_top_network_apps", CommandKind::Task, get_top_network_apps_args},
    {"get_sensors", CommandKind::Task, {}},
    {"get_connectivity", CommandKind::Task, {}},
    {"get_public_ip", CommandKind::Task, {}},
    {"search_files", CommandKind::Task, search_files_args},
    {"reveal_in_finder", CommandKind::Task, reveal_in_finder_args},
    {"open_path", CommandKind::Task, open_path_args},
    {"open_enclosing_folder", CommandKind::Task, open_enclosing_folder_args},
    {"get_info", CommandKind::Task, get_info_args},
    {"list_trash", CommandKind::Task, {}},
    {"empty_trash", CommandKind::Task, empty_trash_args},
    {"delete_trash_items", CommandKind::Task, delete_trash_items_args},
    {"list_startup_items", CommandKind::Task, {}},
    {"scan_persistence", CommandKind::Task, {}},
    {"scan_extension_flags", CommandKind::Task, {}},
    {"list_extensions", CommandKind::Task, {}},
    {"remove_extensions", CommandKind::Task, remove_extensions_args},
    {"list_login_items", CommandKind::Task, {}},
    {"list_recent_items", CommandKind::Task, {}},
    {"get_sell_prep_status", CommandKind::Task, {}},
    {"scan_ai_models", CommandKind::Task, {}},
    {"check_macos_updates", CommandKind::Task, {}},
    {"get_security_status", CommandKind::Task, {}},
    {"get_media_info", CommandKind::Task, get_media_info_args},
    {"compress_media", CommandKind::Task, compress_media_args},
    {"trash_ai_models", CommandKind::Task, trash_ai_models_args},
    {"open_settings_pane", CommandKind::Task, open_settings_pane_args},
    {"list_wifi_history", CommandKind::Task, {}},
    {"list_tcc_permissions", CommandKind::Task, {}},
    {"set_startup_enabled", CommandKind::Task, set_startup_enabled_args},
    {"scan_similar_images", CommandKind::Task, scan_similar_images_args},
    {"scan_similar_videos", CommandKind::Task, scan_similar_videos_args},
    {"list_site_data", CommandKind::Task, {}},
    {"clear_site_data", CommandKind::Task, clear_site_data_args},
    {"reset_quicklook_cache", CommandKind::Task, {}},
    {"clear_pasteboard", CommandKind::Task, {}},
    {"scan_photos_duplicates", CommandKind::Task, {}},
    {"handoff_photos_duplicates", CommandKind::Task, handoff_photos_duplicates_args},
    {"maintenance_flush_dns", CommandKind::Task, {}},
    {"maintenance_rebuild_spotlight", CommandKind::Task, {}},
    {"maintenance_purge_memory", CommandKind::Task, {}},
    {"maintenance_clear_purgeable", CommandKind::Task, {}},
    {"maintenance_reindex_mail", CommandKind::Task, {}},
    {"get_drive_health", CommandKind::Task, {}},
    {"get_system_data", CommandKind::Task, {}},
    {"check_app_updates", CommandKind::Task, check_app_updates_args},
    {"update_app", CommandKind::Task, update_app_args},
    {"inspect_app_bundle", CommandKind::Task, inspect_app_bundle_args},
    {"scan_browser_privacy", CommandKind::Task, {}},
    {"sweep_browser_paths", CommandKind::Task, sweep_browser_paths_args},
    {"get_hardware_health", CommandKind::Task, {}},
    {"scan_icloud_evictable", CommandKind::Task, scan_icloud_evictable_args},
    {"evict_icloud_paths", CommandKind::Task, evict_icloud_paths_args},
    {"scan_cloud_providers", CommandKind::Task, scan_cloud_providers_args},
    {"icloud_summary", CommandKind::Task, icloud_summary_args},
    {"scan_mail_attachments", CommandKind::Task, {}},
    {"scan_photos_derivatives", CommandKind::Task, {}},
    {"scan_developer_junk", CommandKind::Task, {}},
    {"list_local_snapshots", CommandKind::Task, {}},
    {"delete_local_snapshot", CommandKind::Task, delete_local_snapshot_args},
    {"get_orphaned_leftovers", CommandKind::Task, {}},
    {"scan_largest_items", CommandKind::Task, scan_largest_items_args},
    {"run_smart_care", CommandKind::Task, run_smart_care_args},
    {"set_low_disk_threshold", CommandKind::Inline, set_low_disk_threshold_args},
    {"check_pending_crashes", CommandKind::Inline, {}},
    {"read_crash_report", CommandKind::Inline, read_crash_report_args},
    {"delete_crash_report", CommandKind::Inline, delete_crash_report_args},
    {"save_js_crash", CommandKind::Inline, save_js_crash_args},
    {"create_manual_report", CommandKind::Inline, {}},
    // A task, not inline: it waits for the clipboard tool and the mail program, which must not
    // freeze the window meanwhile.
    {"send_crash_report", CommandKind::Task, send_crash_report_args},
    {"get_run_in_background", CommandKind::Inline, {}},
    {"set_run_in_background", CommandKind::Inline, set_run_in_background_args},
    {"set_monitor_settings", CommandKind::Inline, set_monitor_settings_args},
    {"get_monitor_settings", CommandKind::Inline, {}},
    {"get_low_disk_threshold", CommandKind::Inline, {}},
    {"get_notification_permission_status", CommandKind::Task, {}},
    {"request_notification_permission", CommandKind::Task, {}},
    {"send_test_notification", CommandKind::Task, {}},
    {"set_native_language", CommandKind::Inline, set_native_language_args},
    {"get_boot_volume_free_percent", CommandKind::Task, {}},
    {"get_cli_install_status", CommandKind::Inline, {}},
    {"install_cli_symlink", CommandKind::Task, {}},
    {"is_cli_installed", CommandKind::Inline, {}},
    {"uninstall_cli_symlink", CommandKind::Task, {}},
    {"quicklook_preview", CommandKind::Task, quicklook_preview_args},
    {"quicklook_close", CommandKind::Task, {}},
    {"image_thumbnail", CommandKind::Task, image_thumbnail_args},
    {"show_main_window", CommandKind::Inline, {}},
    {"save_text_file", CommandKind::Task, save_text_file_args},
    {"get_protected_paths", CommandKind::Task, {}},
    {"add_protected_path", CommandKind::Task, add_protected_path_args},
    {"remove_protected_path", CommandKind::Task, remove_protected_path_args},
    {"list_cleanup_history", CommandKind::Task, {}},
    {"restore_session", CommandKind::Task, restore_session_args},
    {"delete_history_entry", CommandKind::Task, delete_history_entry_args},
    {"clear_all_history", CommandKind::Task, {}},
    {"get_cleanup_schedule", CommandKind::Task, {}},
    {"set_cleanup_schedule", CommandKind::Task, set_cleanup_schedule_args},
    {"maintenance_helper_status", CommandKind::Task, {}},
    {"install_maintenance_helper", CommandKind::Task, {}},
    {"uninstall_maintenance_helper", CommandKind::Task, {}},
};

// Indices of `table` sorted by name, so lookup is a binary search with no allocation.
struct NameIndex {
    // The length follows the table, so adding a row needs no change here. Sorting small indices
    // leaves the rows themselves in their written order, which command_table hands out.
    std::array<unsigned short, std::size(table)> order{};

    NameIndex()
    {
        // Starts with the rows as written: 0, 1, 2 and so on. The counter is an unsigned short, so
        // the table must stay within 65535 rows, or the counter would wrap to 0 before reaching
        // the end.
        for (unsigned short i = 0; i < order.size(); ++i)
            order[i] = i;
        // Compares the names the indices stand for, not the indices. For three rows named b, a, c
        // the order 0, 1, 2 becomes 1, 0, 2.
        std::ranges::sort(order, {}, [](unsigned short i) { return table[i].name; });
    }
};

}  // namespace

// The span views constant data that lasts for the whole run, so callers may keep it. The rows come
// in written order, not sorted by name.
std::span<const CommandSpec> command_table()
{
    return table;
}

const CommandSpec* find_command(std::string_view name)
{
    // Built by the first call and then shared; the language makes sure that threads arriving
    // together build it once. It does not change afterwards, so lookups need no lock.
    static const NameIndex index;
    // Finds the first name that is not less than the one asked for, using the same key as the
    // sort; if the two differed, the search would miss rows.
    const auto it = std::ranges::lower_bound(index.order, name, {}, [](unsigned short i) { return table[i].name; });
    // The search gives a position even for an unknown name, so the name is compared again: "scan"
    // lands on scan_ai_models, differs from it and yields null. A name after all the others, such
    // as "zzz", gives the end, which has to be tested first because there is no index to read
    // there.
    if (it == index.order.end() || table[*it].name != name)
        return nullptr;
    // Points into the constant table, so the caller may keep the pointer and must not free it.
    return &table[*it];
}

}  // namespace brisklane::app
