/*
 * Runs a fixed sequence of cleanup steps through replaceable service callbacks and reports each
 * one as it starts and ends. run_smart_care walks the step table, turns each step's outcome into a
 * record and adds it to the totals; a failed step does not stop the later ones. Two things pass
 * between steps: the bytes freed by the cache step, which are deducted from the Trash figure, and
 * the single helper outcome shared by the last two. The dry run uses the same scan and filter but
 * asks for previews instead of removing anything.
 */
#include "maintenance/smart_care.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "core/file_names.h"
#include "core/byte_sum.h"
#include "junk/held_files.h"
#include "junk/junk_scan.h"
#include "maintenance/maintenance_helper.h"
#include "maintenance/task_guard.h"
#include "safety/path_guard.h"
#include "safety/trash_commands.h"
#include "storage/volumes.h"

namespace brisklane::maintenance {
namespace {

struct StepTable {
    std::string_view id;
    std::string_view label;
};

// The order is part of the logic: run_smart_care chooses the work by position (0 caches, 1 Trash,
// 2 and 3 the privileged pair), so moving a row means changing those branches too.
constexpr StepTable kSteps[] = {
    {"clear-caches", "Clearing caches & logs"},
    {"empty-trash", "Emptying the Trash"},
    {"flush-dns", "Flushing DNS cache"},
    {"purge-memory", "Purging inactive memory"},
};

// What one step's work yields.
struct StepOutcome {
    // The defaults make an empty `{}` mean a plain success with no bytes and no message, which
    // clear_caches and privileged_step both return.
    SmartCareStatus status = SmartCareStatus::Done;
    std::uint64_t bytes = 0;
    std::optional<std::string> message;
};

std::string_view status_text(SmartCareStatus status)
{
    // There is no default label, so a compiler can warn when a new status is not handled here.
    // Failed leaves the switch and shares the final return.
    switch (status) {
    case SmartCareStatus::Running:
        return "running";
    case SmartCareStatus::Done:
        return "done";
    case SmartCareStatus::Skipped:
        return "skipped";
    case SmartCareStatus::Failed:
        break;
    }
    return "failed";
}

std::string join_error(const std::string& failure)
{
    return "Task join error: " + failure;
}

class Log {
public:
    explicit Log(std::ostream* out) : out_(out) {}
    template <typename... Parts>
    void line(const Parts&... parts) const
    {
        // A null stream switches logging off; otherwise the stream is borrowed and must outlive
        // this object.
        if (out_ == nullptr)
            return;
        *out_ << "[SmartCare] ";
        (*out_ << ... << parts) << '\n';
    }

private:
    std::ostream* out_;
};

// The safe items of the safe categories, split by the path guard.
struct Candidates {
    std::vector<std::string> cleanable;  // in order, duplicates kept
    std::size_t protected_count = 0;
    std::uint64_t cleanable_item_bytes = 0;  // items with at least one cleanable path, for the log
};

Candidates gather_candidates(const std::vector<junk::JunkCategory>& categories, const SmartCareServices& services)
{
    // Sorts each target path of the safe items into one of three groups: held open by this process
    // (dropped without being counted), protected (counted only) or cleanable (kept in order).
    Candidates found;
    // What this process holds open (its logs, its databases) is in use, never junk.
    const std::vector<junk::HeldFile> held = junk::files_held_open();
    for (const junk::JunkItem* item : safe_items(categories)) {
        bool any_cleanable = false;
        for (auto& path : junk::junk_item_target_paths(*item)) {
            if (junk::holds_open_file(path, held))
                continue;
            if (services.is_protected(path)) {
                ++found.protected_count;
                continue;
            }
            any_cleanable = true;
            found.cleanable.push_back(std::move(path));
        }
        // The whole item size is added once if at least one of its paths is cleanable. An item of
        // 500 bytes with one protected and one cleanable path therefore adds 500, which makes this
        // an estimate for the log and not the reported result.
        if (any_cleanable)
            found.cleanable_item_bytes = core::saturating_add(found.cleanable_item_bytes, item->size);
    }
    return found;
}

StepOutcome clear_caches(const SmartCareServices& services, const Log& log)
{
    // The result has two layers: the outer one is guarded's own failure, the inner one the scan's.
    // The outer error gets the join prefix, while the inner one is passed on as it is.
    auto scan = guarded([&] { return services.scan_junk(); });
    const std::optional<std::string> scan_error =
        !scan ? std::optional(join_error(scan.error())) : !*scan ? std::optional(scan->error()) : std::nullopt;
    if (scan_error) {
        log.line("clear-caches: scan_junk FAILED: ", *scan_error);
        return {SmartCareStatus::Failed, 0, scan_error};
    }
    const auto& categories = **scan;
    const Candidates candidates = gather_candidates(categories, services);
    const std::size_t cleanable = candidates.cleanable.size();
    log.line("clear-caches: scan ok, ", categories.size(), " groups, ", cleanable, " cleanable paths (",
        candidates.protected_count, " protected, left alone), ", candidates.cleanable_item_bytes, " bytes to reclaim");
    // An empty list is a success and skips the clean call. The message appears only if protected
    // paths were left; paths skipped because they are held open do not trigger it.
    if (cleanable == 0) {
        log.line("clear-caches: nothing left to clean (", candidates.protected_count, " protected) -> Done");
        if (candidates.protected_count == 0)
            return {};
        return {SmartCareStatus::Done, 0,
            "Caches already clear; " + std::to_string(candidates.protected_count)
                + " protected macOS item(s) left in place (safe to leave)."};
    }

    auto cleaned = guarded([&] { return services.clean_paths(candidates.cleanable); });
    // A failure of the guarded call becomes an outcome with zero bytes and a message, so the count
    // below still decides whether part of the work was done.
    const safety::CleanOutcome clean = cleaned ? *cleaned : safety::CleanOutcome{0, join_error(cleaned.error())};
    auto remaining = guarded([&] { return services.count_existing(candidates.cleanable); });
    // A count that could not be made proves nothing went; only bytes the clean reported do.
    const bool something_went = remaining ? *remaining < cleanable : clean.bytes_freed > 0;
    // Capped at the number of paths asked for, so the subtraction in the log line cannot wrap
    // below zero. With 5 paths and 3 still there, `left` is 3 and 2 are logged as removed; without
    // a count, all 5 are taken as left.
    const std::size_t left = remaining ? std::min(*remaining, cleanable) : cleanable;
    log.line("clear-caches: removed ", cleanable - left, "/", cleanable, " cleanable paths (", left,
        " failed); clean_result_ok=", clean.message ? "false" : "true");
    // No message means the clean reported success, and that stands even if some paths still exist.
    if (!clean.message)
        return {SmartCareStatus::Done, clean.bytes_freed, std::nullopt};
    // A message together with some progress is still Done, with the message passed on so the
    // person sees what stayed behind. Failed is kept for a run that removed nothing.
    if (something_went) {
        log.line("clear-caches: partial success -> Done. detail: ", *clean.message);
        return {SmartCareStatus::Done, clean.bytes_freed, clean.message};
    }
    log.line("clear-caches: nothing removed, FAILED: ", *clean.message);
    return {SmartCareStatus::Failed, 0, clean.message};
}

StepOutcome empty_trash(const SmartCareServices& services, std::uint64_t previous_bytes)
{
    auto emptied = guarded([&] { return services.empty_trash(); });
    // The service's own error is tested first, and only when the guarded call itself went through;
    // the next check handles the guarded call's failure.
    if (emptied && !*emptied)
        return {SmartCareStatus::Failed, 0, emptied->error()};
    if (!emptied)
        return {SmartCareStatus::Failed, 0, join_error(emptied.error())};
    // The items the first step moved are in the Trash too; they were counted there.
    return {SmartCareStatus::Done, core::saturating_sub(**emptied, previous_bytes), std::nullopt};
}

// Translates the helper's answer for one step. A refused prompt counts as Skipped, not Failed, and
// no bytes are claimed even when the helper ran.
StepOutcome privileged_step(const PrivilegedOutcome& outcome)
{
    if (!outcome)
        return {SmartCareStatus::Failed, 0, outcome.error()};
    switch (*outcome) {
    case Privileged::Ran:
        return {};
    case Privileged::Cancelled:
        return {SmartCareStatus::Skipped, 0, "Cancelled"};
    case Privileged::NotAsked:
        break;
    }
    return {SmartCareStatus::Skipped, 0, "Skipped"};
}

// `position` counts from zero and must lie within kSteps; the index shown to the person counts
// from one, so position 0 becomes step 1 of 4.
SmartCareStep record(std::size_t position, const StepOutcome& outcome)
{
    return SmartCareStep{std::string(kSteps[position].id), std::string(kSteps[position].label), outcome.status,
        position + 1, std::size(kSteps), outcome.bytes, outcome.message};
}

}  // namespace

// smart_care_reply writes the same seven keys for each step in another JSON type, so a change to
// one belongs in the other as well. A missing message is written as null, not left out.
void to_json(core::Json& out, const SmartCareStep& step)
{
    out = {{"step", step.step}, {"label", step.label}, {"status", status_text(step.status)}, {"index", step.index},
        {"total", step.total}, {"bytes_reclaimed", step.bytes_reclaimed},
        {"message", step.message ? core::Json(*step.message) : core::Json()}};
}

nlohmann::json smart_care_reply(const SmartCareResult& result)
{
    nlohmann::json steps = nlohmann::json::array();
    for (const auto& step : result.steps)
        steps.push_back({{"step", step.step}, {"label", step.label}, {"status", status_text(step.status)},
            {"index", step.index}, {"total", step.total}, {"bytes_reclaimed", step.bytes_reclaimed},
            {"message", step.message ? nlohmann::json(*step.message) : nlohmann::json()}});
    return {{"total_reclaimed", result.total_reclaimed}, {"steps_done", result.steps_done},
        {"steps_skipped", result.steps_skipped}, {"steps_failed", result.steps_failed}, {"steps", std::move(steps)}};
}

// Both the category and the item must be marked safe. The pointers refer into `categories`, which
// must stay alive and unchanged while they are used.
std::vector<const junk::JunkItem*> safe_items(const std::vector<junk::JunkCategory>& categories)
{
    std::vector<const junk::JunkItem*> items;
    for (const auto& category : categories)
        if (category.safe_default)
            for (const auto& item : category.items)
                if (item.safe_default)
                    items.push_back(&item);
    return items;
}

std::expected<std::vector<junk::JunkCategory>, std::string> scan_care_junk()
{
    junk::JunkScanOptions options;
    options.installer_age_days = 30;
    options.include_language_packs = false;
    return junk::scan_junk(options);
}

// Wires the callbacks to the real scan, path guard, Trash and helper. Tests or other callers can
// fill in the same structure differently.
SmartCareServices default_smart_care_services(const HelperPaths& helper)
{
    SmartCareServices services;
    services.scan_junk = scan_care_junk;
    // A value returned by check_safe_path marks the path as protected, so gather_candidates leaves
    // it alone.
    services.is_protected = [](const std::string& path) { return safety::check_safe_path(path).has_value(); };
    services.clean_paths = [](const std::vector<std::string>& paths) { return safety::clean_paths(paths, "smart_care"); };
    services.count_existing = [](const std::vector<std::string>& paths) {
        return static_cast<std::size_t>(std::count_if(paths.begin(), paths.end(), core::path_exists));
    };
    services.empty_trash = [] { return safety::empty_trash_all(storage::volume_trash_dirs()); };
    // `helper` is captured by value, so the callback stays valid after the caller's paths are
    // gone. One call covers both the DNS flush and the memory purge.
    services.flush_and_purge = [helper] {
        return run_maintenance_helper(HelperVerb::All, AdminLine::flush_and_purge(), helper, PromptPolicy::Allowed);
    };
    services.can_flush_and_purge = [] { return AdminLine::flush_and_purge().has_value(); };
    services.preview_paths = [](const std::vector<std::string>& paths) { return safety::dry_run_preview(paths); };
    services.preview_trash = [] { return safety::empty_trash_preview(safety::user_trash_dirs(storage::volume_trash_dirs())); };
    services.log = &std::cerr;
    return services;
}

// `progress` is called twice per step, first with Running and then with the final status. It must
// hold a callable, because invoking an empty std::function throws, and these calls are not wrapped
// in guarded.
SmartCareResult run_smart_care(const SmartCareServices& services,
                               const std::function<void(const SmartCareStep&)>& progress)
{
    const Log log(services.log);
    SmartCareResult result;
    std::uint64_t previous_bytes = 0;
    std::optional<StepOutcome> privileged;  // one helper run serves the DNS and the memory step
    for (std::size_t position = 0; position < std::size(kSteps); ++position) {
        progress(record(position, StepOutcome{SmartCareStatus::Running, 0, std::nullopt}));
        log.line("step ", position + 1, "/", std::size(kSteps), " starting: ", kSteps[position].id);
        StepOutcome outcome;
        if (position == 0)
            outcome = clear_caches(services, log);
        else if (position == 1)
            outcome = empty_trash(services, previous_bytes);
        else if (!services.can_flush_and_purge())
            outcome = {SmartCareStatus::Skipped, 0, std::string(position == 2 ? kCannotFlushDns : kCannotPurgeMemory)};
        else {
            // The first privileged step that gets here runs the helper and the next one reuses the
            // answer. A cancellation or failure is kept as well, so the person is not asked a
            // second time and both steps report the same result.
            if (!privileged) {
                auto ran = guarded([&] { return services.flush_and_purge(); });
                privileged = privileged_step(ran ? *ran : PrivilegedOutcome(std::unexpected(join_error(ran.error()))));
            }
            outcome = *privileged;
        }
        SmartCareStep step = record(position, outcome);
        progress(step);
        result.total_reclaimed = core::saturating_add(result.total_reclaimed, step.bytes_reclaimed);
        // Read only by the Trash step that follows the cache step. If the caches freed 300 bytes
        // and the Trash then reports 1000, the Trash step claims 700 and the total stays 1000.
        previous_bytes = step.bytes_reclaimed;
        // Each comparison adds 0 or 1. Outcomes are never Running at this point, so the three
        // counters add up to the number of steps.
        result.steps_done += step.status == SmartCareStatus::Done;
        result.steps_skipped += step.status == SmartCareStatus::Skipped;
        result.steps_failed += step.status == SmartCareStatus::Failed;
        result.steps.push_back(std::move(step));
    }
    return result;
}

// Unlike the real run, which records a failure and goes on, the preview gives up at the first
// error, so a partial list is not presented as the full one.
std::expected<nlohmann::json, std::string> smart_care_dry_run(const SmartCareServices& services)
{
    auto scan = guarded([&] { return services.scan_junk(); });
    if (!scan)
        return std::unexpected(join_error(scan.error()));
    if (!*scan)
        return std::unexpected(scan->error());
    // The same filter as in the real run, so held and protected paths are missing from the preview
    // too.
    const Candidates candidates = gather_candidates(**scan, services);
    auto junk_preview = guarded([&] { return services.preview_paths(candidates.cleanable); });
    if (!junk_preview)
        return std::unexpected(join_error(junk_preview.error()));
    if (!*junk_preview)
        return std::unexpected(junk_preview->error());
    auto trash = guarded([&] { return services.preview_trash(); });
    if (!trash)
        return std::unexpected(join_error(trash.error()));
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& path : (**junk_preview).at("paths"))
        paths.push_back(path.get<std::string>());
    for (const auto& path : trash->paths)
        paths.push_back(path);
    // Junk and Trash previews are added without deduction, since nothing has been moved to the
    // Trash between them.
    const std::uint64_t junk_bytes = (**junk_preview).at("total_bytes").get<std::uint64_t>();
    return nlohmann::json{{"paths", std::move(paths)}, {"total_bytes", core::saturating_add(junk_bytes, trash->total_bytes)},
        {"warnings", {std::string(services.can_flush_and_purge() ? kSmartCareWarning : kSmartCareWarningWithoutPrivileged)}}};
}

std::optional<SmartCareGate::Pass> SmartCareGate::try_enter()
{
    bool expected = false;
    // Testing and setting the flag is one atomic operation, so of two callers arriving together
    // just one gets a Pass and the other gets nullopt at once, without waiting.
    if (!running_.compare_exchange_strong(expected, true))
        return std::nullopt;
    return Pass(running_);
}

}  // namespace brisklane::maintenance
