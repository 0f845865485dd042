/*
 * Runs the steps of a schedule with nobody present and turns what happened into one text.
 * perform_scheduled_cleanup maps the schedule to a Selection, then runs caches, Trash, DNS flush
 * and memory purge in that order, each adding its line to a shared Summary. A failing step writes
 * a failure line and the next one still runs. The caches step must come before the Trash step,
 * because its byte count is subtracted there. run_scheduled_cleanup wraps all this in a pool job
 * and waits for it.
 */
#include "maintenance/scheduled_run.h"

#include <exception>
#include <future>
#include <memory>

#include "core/blocking_pool.h"
#include "core/byte_sum.h"
#include "core/number_text.h"
#include "core/runner.h"
#include "junk/junk_clean.h"
#include "maintenance/smart_care.h"
#include "maintenance/task_guard.h"
#include "safety/trash_commands.h"
#include "storage/volumes.h"

namespace brisklane::maintenance {
namespace {

// Bounds the wait for osascript, so a stuck notification cannot keep the run from ending.
constexpr std::uint32_t kNotifyLimitSecs = 30;

struct Selection {
    bool caches = false;
    bool trash = false;
    bool dns = false;
    bool purge = false;
};

// Only "both" looks at the schedule's own steps; "smart-care" and "junk" have fixed selections. An
// unknown type selects nothing, and the run then ends with "sched.none".
Selection selected_steps(const CleanupSchedule& schedule)
{
    if (schedule.cleanup_type == "smart-care")
        return {true, true, true, true};
    if (schedule.cleanup_type == "junk")
        return {true, false, false, false};
    if (schedule.cleanup_type != "both")
        return {};
    const ScheduleSteps steps = schedule.steps.value_or(ScheduleSteps{});
    return {steps.clear_caches, steps.empty_trash, steps.flush_dns, steps.purge_memory};
}

// Everything the run has said so far.
struct Summary {
    // Refers to the services' own text function, so a Summary must not outlive the services it was
    // made from.
    const NativeText& text;
    std::vector<std::string> lines;
    std::uint64_t total = 0;

    void add(std::string_view key, const std::vector<std::pair<std::string, std::string>>& values = {})
    {
        lines.push_back(text(key, values));
    }
};

// The bytes the caches step moved to the Trash: the Trash step frees them again.
std::uint64_t run_caches(const ScheduledRunServices& services, Summary& summary)
{
    // Two layers can fail: the outer value is missing when the service threw, the inner one when
    // it answered with an error. Both give the same failure line, the first with "Task join error:
    // " in front.
    auto scan = guarded([&] { return services.scan_junk(); });
    if (!scan || !*scan) {
        summary.add("sched.cachesFail", {{"err", !scan ? "Task join error: " + scan.error() : scan->error()}});
        return 0;
    }
    std::vector<std::string> paths;
    for (const junk::JunkItem* item : safe_items(**scan))
        for (auto& path : junk::junk_item_target_paths(*item))
            paths.push_back(std::move(path));
    // The run's own log is its standard output, open while it writes, and a log folder is junk
    // to the scan: nothing this process holds open is.
    (void)junk::leave_out_held_paths(paths);
    // Tested after the held paths are left out, since that can empty the list as well. The engine
    // is then not called, and the step still reports "0 B".
    if (paths.empty()) {
        summary.add("sched.caches", {{"size", "0 B"}});
        return 0;
    }
    auto cleaned = guarded([&] { return services.clean_paths(paths); });
    // Any message in the outcome makes the step a failure, and its bytes are not added to the
    // total.
    if (!cleaned || cleaned->message) {
        summary.add("sched.cachesFail", {{"err", !cleaned ? "Task join error: " + cleaned.error() : *cleaned->message}});
        return 0;
    }
    summary.total = core::saturating_add(summary.total, cleaned->bytes_freed);
    summary.add("sched.caches", {{"size", core::format_size_short(cleaned->bytes_freed)}});
    return cleaned->bytes_freed;
}

void run_trash(const ScheduledRunServices& services, std::uint64_t moved_by_caches, Summary& summary)
{
    auto emptied = guarded([&] { return services.empty_trash(); });
    if (!emptied) {
        summary.lines.push_back("Empty Trash task error: " + emptied.error());
        return;
    }
    if (!*emptied) {
        summary.add("sched.trashFail", {{"err", emptied->error()}});
        return;
    }
    // Keeps bytes from being counted twice: if caches moved 300 MB and emptying freed 500 MB, this
    // line reports 200 MB and the total becomes 500 MB. The subtraction stops at 0 when less was
    // freed than was moved.
    const std::uint64_t freed = core::saturating_sub(**emptied, moved_by_caches);
    summary.total = core::saturating_add(summary.total, freed);
    summary.add("sched.trash", {{"size", core::format_size_short(freed)}});
}

// Adds exactly one line on each path. A cancelled result uses the failure key with its message as
// the reason, so a step skipped for want of the helper is not shown as done. `task_error` is put
// in front only when the task threw.
void run_privileged(const std::function<std::expected<MaintenanceResult, std::string>()>& task, std::string_view done_key,
                    std::string_view fail_key, std::string_view task_error, Summary& summary)
{
    auto result = guarded([&] { return task(); });
    if (!result)
        summary.lines.push_back(std::string(task_error) + result.error());
    else if (!*result)
        summary.add(fail_key, {{"err", result->error()}});
    else if ((*result)->cancelled)
        summary.add(fail_key, {{"err", (*result)->message}});
    else
        summary.add(done_key);
}

// Text without a line break comes back whole, because find then gives npos and substr takes
// everything.
std::string first_line(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

// Best effort: the outcome is dropped, so a missing or failing osascript does not change the run's
// text.
void notify_with_osascript(const std::string& body, const std::string& title)
{
    core::Command command;
    command.program = "osascript";
    // The texts arrive as arguments, never inside the script, so no text can change it.
    command.args = {"-e", "on run argv", "-e", "display notification (item 1 of argv) with title (item 2 of argv)", "-e",
        "end run", body, title};
    (void)core::run_command(command, kNotifyLimitSecs);
}

}  // namespace

ScheduledRunServices default_scheduled_run_services(const HelperPaths& helper, NativeText text)
{
    ScheduledRunServices services;
    services.scan_junk = scan_care_junk;
    services.clean_paths = [](const std::vector<std::string>& paths) { return safety::clean_paths(paths, "scheduled"); };
    services.empty_trash = [] { return safety::empty_trash_all(storage::volume_trash_dirs()); };
    // The helper paths are copied into the lambda, so the services stay usable after the caller's
    // `helper` is gone.
    services.flush_dns = [helper] { return flush_dns_cache(helper, PromptPolicy::Never); };
    services.purge_memory = [helper] { return purge_inactive_memory(helper, PromptPolicy::Never); };
    services.notify = notify_with_osascript;
    services.text = std::move(text);
    return services;
}

std::string perform_scheduled_cleanup(const CleanupSchedule& schedule, const ScheduledRunServices& services)
{
    const Selection selection = selected_steps(schedule);
    Summary summary{services.text, {}, 0};
    std::uint64_t moved_by_caches = 0;
    if (selection.caches)
        moved_by_caches = run_caches(services, summary);
    if (selection.trash)
        run_trash(services, moved_by_caches, summary);
    if (selection.dns)
        run_privileged(services.flush_dns, "sched.dns", "sched.dnsFail", "Flush DNS task error: ", summary);
    if (selection.purge)
        run_privileged(services.purge_memory, "sched.purge", "sched.purgeFail", "Purge memory task error: ", summary);

    std::string lines;
    for (const auto& line : summary.lines)
        lines += (lines.empty() ? "" : "\n") + line;
    // Tests for lines, not bytes: each selected step adds a line even when it fails or frees
    // nothing, so "sched.none" means that no step was selected.
    const std::string text = summary.lines.empty()
        ? services.text("sched.none", {})
        : services.text("sched.done", {{"size", core::format_size_short(summary.total)}, {"lines", lines}});
    if (schedule.notify_on_completion)
        services.notify(first_line(text), services.text("sched.title", {}));
    return text;
}

std::string run_scheduled_cleanup(const CleanupSchedule& schedule, const ScheduledRunServices& services)
{
    try {
        core::BlockingPool pool;
        // Held by both this function and the job, so the promise still exists while set_value
        // finishes, even if the waiting side has already returned.
        auto done = std::make_shared<std::promise<std::string>>();
        auto text = done->get_future();
        // The job borrows `schedule` and `services` by reference; that holds because get() below
        // waits for the text before this function returns.
        if (!pool.submit([done, &schedule, &services] { done->set_value(perform_scheduled_cleanup(schedule, services)); }))
            return "Failed to start async runtime: the pool refused the job";
        return text.get();
    } catch (const std::exception& failure) {
        return std::string("Failed to start async runtime: ") + failure.what();
    }
}

}  // namespace brisklane::maintenance
