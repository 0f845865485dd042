#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "core/time_text.h"
#include "monitor/history.h"
#include "monitor/history_db.h"
#include "shell/shell.h"

namespace brisklane::app {
namespace {

// Told once, to the page that pulls the history: a file found unreadable at start or by the
// recorder was set aside while no page may have been there to hear it.
constexpr std::string_view set_aside_event = "monitor://history-set-aside";

// These two answer a failed worker with its text alone, without the "Task join error: " that
// the dispatcher puts before other commands' failures.
template <typename Body>
Reply bare_failure(Body body)
{
    try {
        return body();
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

void tell_set_aside(monitor::HistoryFile& file, const CommandContext& context)
{
    if (context.shell == nullptr)
        return;
    if (const auto aside = monitor::take_untold_set_aside(file))
        context.shell->emit(set_aside_event, Json{{"name", aside->filename().string()}}.dump());
}

// get_monitor_history {"after": integer}: the next page of stored samples after the cursor.
Reply get_monitor_history(const Args& args, const CommandContext& context)
{
    return bare_failure([&]() -> Reply {
        const std::int64_t after = args.signed_number("after");
        if (after < -1)
            return std::unexpected(std::string(monitor::kInvalidHistoryCursor));
        monitor::HistoryFile& file = context.state.history->file;
        std::string page;
        auto read = monitor::with_app_history_db(file, [&](sqlite3* db) -> std::expected<void, std::string> {
            auto got = monitor::read_history_page(db, after);
            if (!got)
                return std::unexpected(got.error());
            page = std::move(*got);
            return {};
        });
        tell_set_aside(file, context);
        if (!read)
            return std::unexpected(read.error());
        return JsonText{std::move(page)};
    });
}

// set_monitor_history {"enabled": boolean, "days": integer}: null once stored and applied.
Reply set_monitor_history(const Args& args, const CommandContext& context)
{
    return bare_failure([&]() -> Reply {
        monitor::HistoryRecorder& recorder = *context.state.history;
        const auto run_db = [&recorder](const monitor::HistoryDbWork& work) {
            return monitor::with_app_history_db(recorder.file, work);
        };
        return null_or_error(monitor::set_history_retention(recorder, run_db, args.boolean("enabled"),
            static_cast<std::uint16_t>(args.unsigned_number("days")), std::max<std::int64_t>(core::unix_millis_now(), 0)));
    });
}

}  // namespace

void register_monitor_history_commands(CommandRegistry& registry)
{
    registry.add("get_monitor_history", get_monitor_history);
    registry.add("set_monitor_history", set_monitor_history);
}

}  // namespace brisklane::app
