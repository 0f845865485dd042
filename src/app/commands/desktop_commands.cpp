/*
 * Exposes Quick Look, the save dialog, file-manager actions and settings panes as named commands.
 * The bodies pull their arguments out by key, call one desktop action and turn its outcome into a
 * Reply: a value, null or an error text. They are local to this file, so the rest of the program
 * reaches them through the registration function at the end.
 */
#include "app/commands/command_areas.h"
#include "app/desktop_actions.h"

namespace brisklane::app {
namespace {

Reply quicklook_preview_command(const Args& args, const CommandContext&)
{
    return null_or_error(quicklook_preview(args.text("path")));
}

Reply quicklook_close_command(const Args&, const CommandContext&)
{
    quicklook_close();
    // Closing reports no outcome, so the reply is a default-constructed Json, which is null.
    return Json();
}

Reply save_text_file_command(const Args& args, const CommandContext& context)
{
    // The shell pointer can be null and is dereferenced just below, so this test has to come
    // first.
    if (context.shell == nullptr)
        return std::unexpected("Invalid save location: no save dialog is available");
    auto saved = save_text_file(*context.shell, SaveTextRequest{args.text("defaultName"), args.text("contents"),
        args.optional_text("filterName"), args.optional_texts("extensions")});
    if (!saved)
        return std::unexpected(saved.error());
    return Json(*saved);
}

// A file-manager action on the path argument (its exact bytes), through this desktop's services.
template <std::expected<void, std::string> (*action)(std::string_view, DesktopServices)>
Reply path_action(const Args& args, const CommandContext&)
{
    // The action is a template argument, so each instantiation is a plain function with the
    // command signature and needs no captured state.
    return null_or_error(action(args.text("path"), native_desktop_services()));
}

Reply open_settings_pane_command(const Args& args, const CommandContext&)
{
    return null_or_error(open_settings_pane(args.text("pane")));
}

}  // namespace

void register_desktop_action_commands(CommandRegistry& registry)
{
    registry.add("quicklook_preview", quicklook_preview_command);
    registry.add("quicklook_close", quicklook_close_command);
    registry.add("save_text_file", save_text_file_command);
    registry.add("reveal_in_finder", path_action<reveal_in_finder>);
    registry.add("open_path", path_action<open_path>);
    registry.add("get_info", path_action<get_info>);
    registry.add("open_enclosing_folder", path_action<open_enclosing_folder>);
    registry.add("open_settings_pane", open_settings_pane_command);
}

}  // namespace brisklane::app
