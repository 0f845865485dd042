#pragma once  // src/maintenance/smart_care.h: the one-click sequence of caches, Trash, DNS flush and memory purge

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "junk/junk.h"
#include "maintenance/admin_prompt.h"
#include "maintenance/system_paths.h"
#include "safety/clean_engine.h"
#include "safety/dry_run.h"

namespace brisklane::maintenance {

enum class SmartCareStatus { Running, Done, Skipped, Failed };

// One step's state; also the payload of every "smart-care://progress" event.
struct SmartCareStep {
    std::string step;   // "clear-caches", "empty-trash", "flush-dns", "purge-memory"
    std::string label;  // fixed English text
    SmartCareStatus status = SmartCareStatus::Running;
    std::uint64_t index = 0;  // from 1
    std::uint64_t total = 4;
    std::uint64_t bytes_reclaimed = 0;  // 0 while running and for the DNS and memory steps
    std::optional<std::string> message;
};

// The event's form: keys in declared order, `message` null when absent.
void to_json(core::Json& out, const SmartCareStep& step);

struct SmartCareResult {
    std::uint64_t total_reclaimed = 0;  // the steps' bytes, saturating
    std::uint64_t steps_done = 0;
    std::uint64_t steps_skipped = 0;
    std::uint64_t steps_failed = 0;
    std::vector<SmartCareStep> steps;  // the four final records, in step order
};

// The command's reply, a generic JSON value whose keys come out in ascending byte order
// (steps, steps_done, steps_failed, steps_skipped, total_reclaimed; inside a step
// bytes_reclaimed, index, label, message, status, step, total).
[[nodiscard]] nlohmann::json smart_care_reply(const SmartCareResult& result);

inline constexpr std::string_view kSmartCareWarning = "Smart Care will clear caches, empty trash, flush DNS, and purge memory";
// The warning, and the two privileged steps' messages, where this system has no tool for them.
inline constexpr std::string_view kSmartCareWarningWithoutPrivileged =
    "Smart Care will clear caches and empty trash; this system cannot flush DNS or purge memory";
inline constexpr std::string_view kCannotFlushDns = "This system cannot flush the DNS cache.";
inline constexpr std::string_view kCannotPurgeMemory = "This system cannot purge inactive memory.";
inline constexpr std::string_view kSmartCareBusy = "Smart Care is already running.";

// The junk scan Smart Care and the scheduled run clean from: installers from 30 days on, no
// language packs, nothing that cancels it. Blocking.
[[nodiscard]] std::expected<std::vector<junk::JunkCategory>, std::string> scan_care_junk();

// The items Smart Care and the scheduled run clean: the safe items of the safe categories, in
// scan order. The scheduled run empties the Trash after it, so an item of a category that is off
// by default must not be taken because the item itself is marked safe.
[[nodiscard]] std::vector<const junk::JunkItem*> safe_items(const std::vector<junk::JunkCategory>& categories);

// What the sequence works with. Tests replace single entries; a service that throws is reported
// as a blocking task that died ("Task join error: ...").
struct SmartCareServices {
    std::function<std::expected<std::vector<junk::JunkCategory>, std::string>()> scan_junk;
    std::function<bool(const std::string& path)> is_protected;  // the path guard reports a reason
    std::function<safety::CleanOutcome(const std::vector<std::string>& paths)> clean_paths;
    // How many of the paths still exist (links followed).
    std::function<std::size_t(const std::vector<std::string>& paths)> count_existing;
    std::function<std::expected<std::uint64_t, std::string>()> empty_trash;
    std::function<PrivilegedOutcome()> flush_and_purge;  // the helper's verb "all", else one prompt
    std::function<bool()> can_flush_and_purge;  // whether this system has the tools of both
    std::function<std::expected<core::Json, std::string>(const std::vector<std::string>& paths)> preview_paths;
    std::function<safety::DryRunPreview()> preview_trash;
    std::ostream* log = nullptr;  // the "[SmartCare]" lines; nothing when null
};

// The real services: the junk scan (30 days, no language packs), the path guard, the clean engine
// with the reason "smart_care", the Trash, the helper at `helper`, the dry-run measures, and
// standard error for the log.
[[nodiscard]] SmartCareServices default_smart_care_services(const HelperPaths& helper);

// Runs the four steps in order, each whatever the earlier ones did, calling `progress` twice per
// step (running, then the final record). Never fails: every failure is a step's status and
// message. Where the system cannot flush DNS and purge memory, those two steps are skipped with
// kCannotFlushDns and kCannotPurgeMemory and nothing is prompted for. Blocks.
[[nodiscard]] SmartCareResult run_smart_care(const SmartCareServices& services,
                                             const std::function<void(const SmartCareStep&)>& progress);

// What a real run would remove, measured without changing anything: the cleanable paths of the
// junk scan, then the Trash's entries, their bytes together, and kSmartCareWarning (or, where the
// system cannot flush DNS and purge memory, kSmartCareWarningWithoutPrivileged). Fails with
// the scan's error text. Blocks.
[[nodiscard]] std::expected<nlohmann::json, std::string> smart_care_dry_run(const SmartCareServices& services);

// Lets one Smart Care run at a time in a process: a second would empty the Trash under the first
// and show a second password prompt.
class SmartCareGate {
public:
    // Releases the gate when destroyed.
    class Pass {
    public:
        explicit Pass(std::atomic<bool>& running) : running_(&running) {}
        Pass(Pass&& other) noexcept : running_(std::exchange(other.running_, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        ~Pass()
        {
            if (running_ != nullptr)
                running_->store(false);
        }

    private:
        std::atomic<bool>* running_;
    };

    // A pass, or nothing while another run holds one.
    [[nodiscard]] std::optional<Pass> try_enter();

private:
    std::atomic<bool> running_{false};
};

}  // namespace brisklane::maintenance
