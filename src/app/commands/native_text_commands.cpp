#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "app/native_texts.h"

namespace brisklane::app {
namespace {

// set_native_language {"lang": text}: always null; an unknown language still relabels the
// menu, in the language that stays.
Reply set_native_language_command(const Args& args, const CommandContext& context)
{
    set_native_language(args.text("lang"));
    if (context.shell != nullptr && context.state.tray_menu_ready.load())
        relabel_tray_menu(*context.shell);
    return Json();
}

}  // namespace

void register_native_text_commands(CommandRegistry& registry)
{
    registry.add("set_native_language", set_native_language_command);
}

}  // namespace brisklane::app
