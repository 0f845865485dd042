#pragma once  // src/maintenance/scheduled_run.h: the headless cleanup the launch agent starts

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "junk/junk.h"
#include "maintenance/cleanup_schedule.h"
#include "maintenance/maintenance_tasks.h"
#include "maintenance/system_paths.h"
#include "safety/clean_engine.h"

namespace brisklane::maintenance {

// A native text: the key's text in the interface language with each "{name}" filled, pair by pair.
using NativeText = std::function<std::string(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values)>;

// What the run works with. Tests replace single entries; a service that throws is reported as a
// blocking task that died.
struct ScheduledRunServices {
    std::function<std::expected<std::vector<junk::JunkCategory>, std::string>()> scan_junk;
    std::function<safety::CleanOutcome(const std::vector<std::string>& paths)> clean_paths;
    std::function<std::expected<std::uint64_t, std::string>()> empty_trash;
    std::function<std::expected<MaintenanceResult, std::string>()> flush_dns;
    std::function<std::expected<MaintenanceResult, std::string>()> purge_memory;
    std::function<void(const std::string& body, const std::string& title)> notify;
    NativeText text;
};

// The real services: the junk scan (30 days, no language packs), the clean engine with the reason
// "scheduled", the Trash, the DNS flush and memory purge through the helper at `helper` only
// (PromptPolicy::Never: nobody is there to answer a prompt), and the notification through
// osascript.
[[nodiscard]] ScheduledRunServices default_scheduled_run_services(const HelperPaths& helper, NativeText text);

// Runs the steps `schedule` selects, one after the other, each whatever the others did, and
// returns the summary ("sched.done" with the total and one line per step, or "sched.none").
// Only safe items of safe categories are cleaned, as Smart Care cleans them, because the run may
// empty the Trash right after. The Trash line and the total count the Trash's bytes without the
// bytes the caches step had just moved there. Shows the first line as a notification when the
// schedule asks for one. Never fails. Blocks.
[[nodiscard]] std::string perform_scheduled_cleanup(const CleanupSchedule& schedule, const ScheduledRunServices& services);

// perform_scheduled_cleanup on a blocking pool of its own, waited for; "Failed to start async
// runtime: ..." when the pool cannot take the job.
[[nodiscard]] std::string run_scheduled_cleanup(const CleanupSchedule& schedule, const ScheduledRunServices& services);

}  // namespace brisklane::maintenance
