#include "maintenance/earlier_places_move.h"

#include "core/app_paths.h"
#include "core/earlier_places.h"
#include "core/file_read.h"
#include "core/text.h"
#include "maintenance/cleanup_schedule.h"
#include "maintenance/scheduler_timer.h"
#include "platform/user_timer.h"

namespace brisklane::maintenance {
namespace {

// Whether the installed service unit appends to `earlier_log`. The unit names its log as
// written, "%" doubled, which a home folder's path never holds in practice; such a unit is left
// as it is.
bool unit_names_log(const AgentEnvironment& environment, const std::filesystem::path& earlier_log)
{
    const auto dir = platform::user_unit_dir(environment.config_home, environment.home);
    if (!dir)
        return false;
    const auto unit = core::read_file_if_exists(scheduler_service_unit(*dir));
    return unit && *unit && (*unit)->find("=append:" + earlier_log.string() + "\n") != std::string::npos;
}

}  // namespace

void move_from_earlier_places(const AgentEnvironment& environment)
{
    if (!environment.home)
        return;
    const std::filesystem::path& home = *environment.home;
    (void)core::move_earlier_places(home);
    if (environment.service != AgentService::SystemdUser)
        return;
    const auto earlier_log = core::macos_places(home).scheduled_run_log;
    if (earlier_log == scheduler_log_path(home) || !unit_names_log(environment, earlier_log))
        return;
    const auto schedule = load_cleanup_schedule(environment.app_data_dir);
    if (!schedule || !*schedule || !(*schedule)->enabled)
        return;
    if (auto applied = apply_cleanup_schedule(**schedule, environment); !applied)
        core::note_in_program_log(home, "Could not have the scheduled cleanup write to " + core::path_text(scheduler_log_path(home))
                                            + ": " + applied.error());
}

}  // namespace brisklane::maintenance
