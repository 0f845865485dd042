#include "app/commands/command_areas.h"
#include "safety/history.h"
#include "safety/protected_paths.h"
#include "safety/restore.h"
#include "safety/trash_commands.h"
#include "storage/volumes.h"

namespace brisklane::app {
namespace {

Reply get_protected_paths(const Args&, const CommandContext&)
{
    return value_or_error(safety::get_protected_paths());
}

Reply add_protected_path(const Args& args, const CommandContext&)
{
    return null_or_error(safety::add_protected_path(args.text("path")));
}

Reply remove_protected_path(const Args& args, const CommandContext&)
{
    return null_or_error(safety::remove_protected_path(args.text("path")));
}

Reply list_cleanup_history(const Args&, const CommandContext&)
{
    auto sessions = safety::list_cleanup_history();
    if (!sessions)
        return std::unexpected(sessions.error());
    return safety::history_json(*sessions);
}

// restore_session {"sessionId"}: the whole restore report (what came back, what stayed in the
// Trash and what it takes there, why, what was gone), so History can tell items still in the
// Trash apart from items that are gone.
Reply restore_session(const Args& args, const CommandContext&)
{
    return value_or_error(safety::restore_session_report(args.text("sessionId")));
}

Reply delete_history_entry(const Args& args, const CommandContext&)
{
    return null_or_error(safety::delete_history_entry(args.text("sessionId")));
}

Reply clear_all_history(const Args&, const CommandContext&)
{
    return value_or_error(safety::clear_all_history());
}

// The Trash folders on external volumes come from the volume list, asked afresh each time.
Reply list_trash(const Args&, const CommandContext&)
{
    return Json(safety::list_trash_items(safety::user_trash_dirs(storage::volume_trash_dirs())));
}

Reply empty_trash(const Args& args, const CommandContext&)
{
    return safety::empty_trash(args.optional_boolean("dryRun").value_or(false), storage::volume_trash_dirs());
}

Reply delete_trash_items(const Args& args, const CommandContext&)
{
    return value_or_error(safety::delete_trash_items(args.texts("paths"), storage::volume_trash_dirs()));
}

}  // namespace

void register_file_safety_commands(CommandRegistry& registry)
{
    registry.add("get_protected_paths", get_protected_paths);
    registry.add("add_protected_path", add_protected_path);
    registry.add("remove_protected_path", remove_protected_path);
    registry.add("list_cleanup_history", list_cleanup_history);
    registry.add("restore_session", restore_session);
    registry.add("delete_history_entry", delete_history_entry);
    registry.add("clear_all_history", clear_all_history);
    registry.add("list_trash", list_trash);
    registry.add("empty_trash", empty_trash);
    registry.add("delete_trash_items", delete_trash_items);
}

}  // namespace brisklane::app
