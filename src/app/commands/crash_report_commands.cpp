/*
 * Answers the commands that list, read, delete, create and send crash reports, passing arguments
 * on to the crash report functions and their errors back to the page. Only sending needs the
 * context, for the shell's clipboard.
 */
#include "app/commands/command_areas.h"
#include "app/crash_reports.h"
#include "shell/shell.h"

namespace brisklane::app {
namespace {

Reply check_pending_crashes(const Args&, const CommandContext&)
{
    return Json(list_pending_crashes());
}

Reply read_crash_report(const Args& args, const CommandContext&)
{
    auto text = read_pending_crash(args.text("id"));
    if (!text)
        return std::unexpected(text.error());
    return Json(*text);
}

Reply delete_crash_report(const Args& args, const CommandContext&)
{
    return null_or_error(delete_pending_crash(args.text("id")));
}

Reply save_js_crash_command(const Args& args, const CommandContext&)
{
    return null_or_error(save_js_crash(args.text("message"), args.text("stack")));
}

// The suffix keeps this handler from hiding the function it calls without a qualifier; the
// registered name has no suffix.
Reply create_manual_report_command(const Args&, const CommandContext&)
{
    return Json(create_manual_report());
}

Reply send_crash_report_command(const Args& args, const CommandContext& context)
{
    // Stays empty when there is no shell, which the receiver can test for; calling an empty
    // std::function throws.
    std::function<void(std::string_view)> set_clipboard;
    // Captures the shell pointer itself, not the context, and drops the clipboard result, so a
    // failed copy goes unreported here.
    if (context.shell != nullptr)
        set_clipboard = [shell = context.shell](std::string_view text) { (void)shell->set_clipboard_text(text); };
    return null_or_error(send_crash_report(args.optional_text("id"), args.text("reportJson"), args.text("note"), set_clipboard));
}

}  // namespace

void register_crash_report_commands(CommandRegistry& registry)
{
    registry.add("check_pending_crashes", check_pending_crashes);
    registry.add("read_crash_report", read_crash_report);
    registry.add("delete_crash_report", delete_crash_report);
    registry.add("save_js_crash", save_js_crash_command);
    registry.add("create_manual_report", create_manual_report_command);
    registry.add("send_crash_report", send_crash_report_command);
}

}  // namespace brisklane::app
