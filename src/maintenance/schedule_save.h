#pragma once  // src/maintenance/schedule_save.h: saving a schedule from the web UI, with the helper it needs

#include <expected>
#include <string>

#include "core/json.h"
#include "maintenance/scheduler_agent.h"
#include "maintenance/system_paths.h"

namespace brisklane::maintenance {

// The reply of set_cleanup_schedule.
struct ScheduleSaveResult {
    bool helper_needed = false;      // the saved schedule runs the DNS flush or the memory purge
    bool helper_authorized = false;  // needed, and installed (now or before) without a cancelled prompt
};

void to_json(core::Json& out, const ScheduleSaveResult& result);

// An enabled schedule of type "smart-care", or "both" without steps or with the DNS or memory
// step, runs the two tasks that need the helper when nobody is there to answer a prompt.
[[nodiscard]] bool schedule_needs_helper(const CleanupSchedule& schedule);

// Saves the schedule and its agent (apply_cleanup_schedule; its error is the answer), then, when
// the schedule needs the helper and the current helper is not installed already, installs it
// with one administrator prompt (its error is the answer; a cancelled prompt is not). A schedule
// that does not need the helper leaves an installed helper alone: the person may have granted it
// for Smart Care, and removing it would need a prompt nobody asked for. Blocks.
[[nodiscard]] std::expected<ScheduleSaveResult, std::string> save_schedule_with_helper(
    const CleanupSchedule& schedule, const AgentEnvironment& environment, const HelperPaths& helper);

}  // namespace brisklane::maintenance
