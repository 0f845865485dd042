/*
 * Pins the command table to a hand-written copy of the wire interface. The golden rows hold a
 * command's name, argument text and kind; type_text and arguments_text render a CommandSpec into
 * the same wording, so the first test can compare plain strings by position. The other tests check
 * the names, the set of inline commands and find_command against the live table. A command that is
 * added, moved or changed has to be mirrored in golden, and the name count and the inline list
 * change with it where they are affected.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fmt/format.h>

#include "app/command_table.h"

namespace brisklane::app {
namespace {

struct GoldenRow {
    const char* name;
    // Must match the output of arguments_text to the byte: backticks around the key, "; " between
    // arguments, ", optional" at the end of one that may be left out, and "none" for an empty
    // list.
    const char* arguments;  // as the wire interface lists them
    const char* kind;
};

// The wire interface, row by row in registration order.
constexpr GoldenRow golden[] = {
    {"start_scan", "`path` string; `maxDepth` usize, optional; `detailed` boolean, optional; `scanId` string, optional", "task"},
    {"get_disk_usage", "`path` string, optional", "task"},
    {"get_disk_breakdown", "none", "task"},
    {"list_volumes", "none", "task"},
    {"move_to_trash", "`path` string", "task"},
    {"check_full_disk_access", "none", "inline"},
    {"open_full_disk_access_settings", "none", "inline"},
    {"get_installed_apps", "none", "task"},
    {"get_app_leftovers", "`bundleId` string; `appName` string", "task"},
    {"get_app_pkg_receipts", "`bundleId` string", "task"},
    {"get_leftovers_total_size", "`paths` array of strings", "task"},
    {"uninstall_app_completely", "`appPath` string; `leftoverPaths` array of strings; `trashApp` boolean, optional; `dryRun` boolean, optional", "task"},
    {"scan_system_junk", "`includeLanguagePacks` boolean, optional; `scanId` string, optional", "task"},
    {"estimate_reclaimable", "`categories` array of strings; `scanId` string, optional", "task"},
    {"clean_junk_items", "`paths` array of strings; `dryRun` boolean, optional", "task"},
    {"clean_apple_junk_items", "`paths` array of strings", "task"},
    {"scan_chat_attachments", "`scanId` string, optional", "task"},
    {"clean_chat_attachments", "`paths` array of strings", "task"},
    {"scan_large_old_files", "`minSizeMb` u64; `minAgeDays` u32; `paths` array of strings, optional; `scanId` string, optional", "task"},
    {"scan_ignored_folders", "`minSizeMb` u64; `paths` array of strings, optional; `scanId` string, optional", "task"},
    {"delete_large_files", "`paths` array of strings; `dryRun` boolean, optional", "task"},
    {"scan_duplicates", "`paths` array of strings; `skipDevDirs` boolean, optional; `scanId` string, optional", "task"},
    {"scan_name_duplicates", "`paths` array of strings; `threshold` u8, optional; `scanId` string, optional", "task"},
    {"delete_duplicates", "`paths` array of strings; `dryRun` boolean, optional", "task"},
    {"verify_sampled_duplicates", "`groups` array of `VerifyGroupRequest`; `scanId` string, optional", "task"},
    {"get_storage_insights", "`scanId` string, optional", "task"},
    {"bulk_clean_category", "`categoryType` string; `paths` array of strings", "task"},
    {"submit_review", "`draft` `ReviewDraft`", "task"},
    {"get_achievements", "none", "inline"},
    {"record_achievement", "`badge` u8", "inline"},
    {"record_achievement_scan", "`files` u64; `bytes` u64; `secs` u32", "inline"},
    {"save_achievement_share", "`platform` string; `url` string", "inline"},
    {"save_badge_image", "`badge` u8; `pngBase64` string", "inline"},
    {"save_result_card", "`pngBase64` string", "inline"},
    {"sync_achievements", "`force` boolean", "task"},
    {"set_achievements_opt_in", "`on` boolean", "task"},
    {"cancel_scan", "`scanId` string", "task"},
    {"get_system_snapshot", "none", "task"},
    {"set_monitor_history", "`enabled` boolean; `days` u16", "task"},
    {"get_monitor_history", "`after` i64", "task"},
    {"get_storage_changes", "`volume` string, optional", "task"},
    {"get_agent_usage", "`refreshAccounts` boolean", "task"},
    {"get_health_summary", "none", "task"},
    {"eject_volume", "`path` string", "task"},
    {"list_volume_holders", "`path` string", "task"},
    {"list_sleep_blockers", "none", "task"},
    {"get_audio_output", "none", "task"},
    {"list_local_listeners", "none", "task"},
    {"list_local_containers", "none", "task"},
    {"stop_local_container", "`id` string", "task"},
    {"list_homebrew_packages", "none", "task"},
    {"get_homebrew_details", "none", "task"},
    {"get_homebrew_cleanup_estimate", "none", "task"},
    {"list_homebrew_services", "none", "task"},
    {"control_homebrew_service", "`name` string; `start` boolean", "task"},
    {"open_main_view", "`view` string", "inline"},
    {"popover_expand", "`expanded` boolean", "inline"},
    {"get_top_apps", "`limit` usize, optional", "task"},
    {"get_process_details", "`pid` u32; `name` string", "task"},
    {"quit_process", "`pid` u32; `name` string", "task"},
    {"get_top_network_apps", "`limit` usize, optional", "task"},
    {"get_sensors", "none", "task"},
    {"get_connectivity", "none", "task"},
    {"get_public_ip", "none", "task"},
    {"search_files", "`query` string; `scanId` string, optional", "task"},
    {"reveal_in_finder", "`path` string", "task"},
    {"open_path", "`path` string", "task"},
    {"open_enclosing_folder", "`path` string", "task"},
    {"get_info", "`path` string", "task"},
    {"list_trash", "none", "task"},
    {"empty_trash", "`dryRun` boolean, optional", "task"},
    {"delete_trash_items", "`paths` array of strings", "task"},
    {"list_startup_items", "none", "task"},
    {"scan_persistence", "none", "task"},
    {"scan_extension_flags", "none", "task"},
    {"list_extensions", "none", "task"},
    {"remove_extensions", "`paths` array of strings", "task"},
    {"list_login_items", "none", "task"},
    {"list_recent_items", "none", "task"},
    {"get_sell_prep_status", "none", "task"},
    {"scan_ai_models", "none", "task"},
    {"check_macos_updates", "none", "task"},
    {"get_security_status", "none", "task"},
    {"get_media_info", "`paths` array of strings", "task"},
    {"compress_media", "`path` string; `level` `CompressLevel`", "task"},
    {"trash_ai_models", "`ids` array of strings", "task"},
    {"open_settings_pane", "`pane` string", "task"},
    {"list_wifi_history", "none", "task"},
    {"list_tcc_permissions", "none", "task"},
    {"set_startup_enabled", "`path` string; `enabled` boolean", "task"},
    {"scan_similar_images", "`paths` array of strings; `threshold` u32, optional; `scanId` string, optional", "task"},
    {"scan_similar_videos", "`paths` array of strings; `threshold` u32, optional; `scanId` string, optional", "task"},
    {"list_site_data", "none", "task"},
    {"clear_site_data", "`paths` array of strings", "task"},
    {"reset_quicklook_cache", "none", "task"},
    {"clear_pasteboard", "none", "task"},
    {"scan_photos_duplicates", "none", "task"},
    {"handoff_photos_duplicates", "`uuids` array of strings", "task"},
    {"maintenance_flush_dns", "none", "task"},
    {"maintenance_rebuild_spotlight", "none", "task"},
    {"maintenance_purge_memory", "none", "task"},
    {"maintenance_clear_purgeable", "none", "task"},
    {"maintenance_reindex_mail", "none", "task"},
    {"get_drive_health", "none", "task"},
    {"get_system_data", "none", "task"},
    {"check_app_updates", "`sources` `Sources`, optional", "task"},
    {"update_app", "`source` `UpdateSource`; `target` string; `name` string; `path` string, optional", "task"},
    {"inspect_app_bundle", "`path` string", "task"},
    {"scan_browser_privacy", "none", "task"},
    {"sweep_browser_paths", "`paths` array of strings; `dryRun` boolean, optional", "task"},
    {"get_hardware_health", "none", "task"},
    {"scan_icloud_evictable", "`scanId` string, optional", "task"},
    {"evict_icloud_paths", "`paths` array of strings", "task"},
    {"scan_cloud_providers", "`scanId` string, optional", "task"},
    {"icloud_summary", "`scanId` string, optional", "task"},
    {"scan_mail_attachments", "none", "task"},
    {"scan_photos_derivatives", "none", "task"},
    {"scan_developer_junk", "none", "task"},
    {"list_local_snapshots", "none", "task"},
    {"delete_local_snapshot", "`date` string", "task"},
    {"get_orphaned_leftovers", "none", "task"},
    {"scan_largest_items", "`path` string; `limit` usize, optional; `scanId` string, optional", "task"},
    {"run_smart_care", "`dryRun` boolean, optional", "task"},
    {"set_low_disk_threshold", "`percent` u8", "inline"},
    {"check_pending_crashes", "none", "inline"},
    {"read_crash_report", "`id` string", "inline"},
    {"delete_crash_report", "`id` string", "inline"},
    {"save_js_crash", "`message` string; `stack` string", "inline"},
    {"create_manual_report", "none", "inline"},
    {"send_crash_report", "`id` string, optional; `reportJson` string; `note` string", "task"},
    {"get_run_in_background", "none", "inline"},
    {"set_run_in_background", "`enabled` boolean", "inline"},
    {"set_monitor_settings", "`cpuThreshold` u8; `memThreshold` u8; `menubarStats` boolean; `menubarMetrics` array of `MenubarMetric`, optional", "inline"},
    {"get_monitor_settings", "none", "inline"},
    {"get_low_disk_threshold", "none", "inline"},
    {"get_notification_permission_status", "none", "task"},
    {"request_notification_permission", "none", "task"},
    {"send_test_notification", "none", "task"},
    {"set_native_language", "`lang` string", "inline"},
    {"get_boot_volume_free_percent", "none", "task"},
    {"get_cli_install_status", "none", "inline"},
    {"install_cli_symlink", "none", "task"},
    {"is_cli_installed", "none", "inline"},
    {"uninstall_cli_symlink", "none", "task"},
    {"quicklook_preview", "`path` string", "task"},
    {"quicklook_close", "none", "task"},
    {"image_thumbnail", "`path` string", "task"},
    {"show_main_window", "none", "inline"},
    {"save_text_file", "`defaultName` string; `contents` string; `filterName` string, optional; `extensions` array of strings, optional", "task"},
    {"get_protected_paths", "none", "task"},
    {"add_protected_path", "`path` string", "task"},
    {"remove_protected_path", "`path` string", "task"},
    {"list_cleanup_history", "none", "task"},
    {"restore_session", "`sessionId` string", "task"},
    {"delete_history_entry", "`sessionId` string", "task"},
    {"clear_all_history", "none", "task"},
    {"get_cleanup_schedule", "none", "task"},
    {"set_cleanup_schedule", "`schedule` `CleanupSchedule`", "task"},
    {"maintenance_helper_status", "none", "task"},
    {"install_maintenance_helper", "none", "task"},
    {"uninstall_maintenance_helper", "none", "task"},
};

// Renders an argument type in the wording of the golden rows. Arrays recurse into their element,
// so an array of MenubarMetric reads "array of" followed by that name in backticks, and a nested
// array would repeat "array of".
std::string type_text(const ArgType& type)
{
    switch (type.kind) {
    // Falls through to the next label, so String and Path give the same text, and a change between
    // the two leaves the golden row as it is.
    case ArgKind::String:
    case ArgKind::Path: return "string";  // a path is a string in its wire form
    case ArgKind::Boolean: return "boolean";
    case ArgKind::U8: return "u8";
    case ArgKind::U16: return "u16";
    case ArgKind::U32: return "u32";
    case ArgKind::U64: return "u64";
    case ArgKind::Usize: return "usize";
    case ArgKind::I64: return "i64";
    case ArgKind::Array:
        // The plural is chosen by the rendered text and not by the kind, so arrays of String and
        // of Path both give "array of strings". Other elements keep their own form: a U8 element
        // would give "array of u8". For this kind element must point at a type, since it is
        // dereferenced here.
        return type_text(*type.element) == "string" ? "array of strings" : "array of " + type_text(*type.element);
    // Records and choices print the same way, as their own name in backticks, such as Sources or
    // UpdateSource, so name has to hold the spelling of the interface.
    case ArgKind::Record:
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    case ArgKind::Choice: return fmt::format("`{}`", type.name);
    }
    // Reached only when kind holds no value listed above. The switch has no default label, which
    // lets a compiler that checks enum switches point out a kind without a case; until it gets
    // one, the question mark fails the comparison with golden.
    return "?";
}

// Joins the arguments in table order, so that order is part of what the row test compares. A
// required path of kind Path followed by an optional limit of kind Usize gives the path as
// "string", then "; ", then the limit as "usize, optional".
std::string arguments_text(const CommandSpec& spec)
{
    // An empty list needs a word of its own: the loop would otherwise leave an empty string, which
    // no golden row holds.
    if (spec.args.empty())
        return "none";
    std::string text;
    for (const auto& arg : spec.args) {
        // The text is empty only before the first argument, since each one adds at least its
        // backticks, so no separator leads the list.
        if (!text.empty())
            text += "; ";
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        text += fmt::format("`{}` {}{}", arg.key, type_text(*arg.type), arg.required ? "" : ", optional");
    }
    return text;
}

// Compares by index, so a table with the right commands in another order fails too. A command
// inserted without its golden row already stops the test at the size check.
TEST(CommandTable, MatchesTheWireInterfaceRowByRow)
{
    const auto table = command_table();
    // An assertion and not an expectation, because the loop indexes golden with positions of the
    // table; a longer table would read past the end of the array.
    ASSERT_EQ(table.size(), std::size(golden));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(golden[i].name);
        EXPECT_EQ(table[i].name, golden[i].name);
        EXPECT_EQ(arguments_text(table[i]), golden[i].arguments);
        // The std::string makes this a comparison of contents; with two const char pointers
        // EXPECT_EQ would compare addresses. Whatever is not Inline counts as "task".
        EXPECT_EQ(table[i].kind == CommandKind::Inline ? "inline" : "task", std::string(golden[i].kind));
    }
}

TEST(CommandTable, NamesAreUniqueAndWellFormed)
{
    std::set<std::string_view> names;
    for (const auto& spec : command_table()) {
        SCOPED_TRACE(std::string(spec.name));
        EXPECT_TRUE(names.insert(spec.name).second) << "registered twice";
        // The bounds are those of the present names: get_info has 8 characters and
        // get_notification_permission_status has 34. A shorter or longer name needs them widened.
        EXPECT_GE(spec.name.size(), 8u);
        EXPECT_LE(spec.name.size(), 34u);
        // Finds the first character outside lower-case letters and the underscore; npos means
        // there is none. Digits are refused as well as capitals and hyphens.
        EXPECT_EQ(spec.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos);
    }
    // The set holds distinct names, so a duplicate would lower this count as well as fail the
    // insert above. Adding or removing a command changes it.
    EXPECT_EQ(names.size(), 161u);
}

// Compares the whole set of inline commands, so it fails both when a listed one becomes a task and
// when one that is not listed becomes inline.
TEST(CommandTable, ExactlyTheSynchronousCommandsAreInline)
{
    const std::set<std::string_view> expected = {"check_full_disk_access", "open_full_disk_access_settings",
        "get_achievements", "record_achievement", "record_achievement_scan", "save_achievement_share",
        "save_badge_image", "save_result_card", "open_main_view", "popover_expand", "set_low_disk_threshold",
        "check_pending_crashes", "read_crash_report", "delete_crash_report", "save_js_crash",
        "create_manual_report", "get_run_in_background", "set_run_in_background",
        "set_monitor_settings", "get_monitor_settings", "get_low_disk_threshold", "set_native_language",
        "get_cli_install_status", "is_cli_installed", "show_main_window"};
    std::set<std::string_view> inline_names;
    for (const auto& spec : command_table())
        if (spec.kind == CommandKind::Inline)
            inline_names.insert(spec.name);
    EXPECT_EQ(inline_names, expected);
}

TEST(CommandTable, LookupIsExactByteForByte)
{
    // Compared by address: find_command has to return a pointer to the very entry that
    // command_table lists, not to a copy, and the entries must stay in place between the calls.
    for (const auto& spec : command_table())
        EXPECT_EQ(find_command(spec.name), &spec) << spec.name;
    // The strings depart from get_info in one way each: a capital, a trailing blank, one letter
    // more, one letter less, nothing at all, all capitals. A lookup that folded case, trimmed
    // blanks or matched by prefix would return an entry for at least one of them.
    for (const char* near_miss : {"Get_info", "get_info ", "get_infos", "get_inf", "", "GET_INFO"})
        EXPECT_EQ(find_command(near_miss), nullptr) << near_miss;
}

}  // namespace
}  // namespace brisklane::app
