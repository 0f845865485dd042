#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "core/app_paths.h"
#include "core/time_text.h"
#include "monitor/history.h"
#include "monitor/history_db.h"

namespace brisklane::app {
namespace {

std::expected<core::sqlite::Database, std::string> open_app_history_db()
{
    auto dir = core::app_data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    return monitor::open_history_db(*dir);
}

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

// get_monitor_history {"after": integer}: the next page of stored samples after the cursor.
Reply get_monitor_history(const Args& args, const CommandContext&)
{
    return bare_failure([&]() -> Reply {
        const std::int64_t after = args.signed_number("after");
        if (after < -1)
            return std::unexpected(std::string(monitor::kInvalidHistoryCursor));
        auto db = open_app_history_db();
        if (!db)
            return std::unexpected(db.error());
        return json_text_or_error(monitor::read_history_page(db->get(), after));
    });
}

// set_monitor_history {"enabled": boolean, "days": integer}: null once stored and applied.
Reply set_monitor_history(const Args& args, const CommandContext& context)
{
    return bare_failure([&]() -> Reply {
        return null_or_error(monitor::set_history_retention(*context.state.history, open_app_history_db,
            args.boolean("enabled"), static_cast<std::uint16_t>(args.unsigned_number("days")),
            std::max<std::int64_t>(core::unix_millis_now(), 0)));
    });
}

}  // namespace

void register_monitor_history_commands(CommandRegistry& registry)
{
    registry.add("get_monitor_history", get_monitor_history);
    registry.add("set_monitor_history", set_monitor_history);
}

}  // namespace brisklane::app
