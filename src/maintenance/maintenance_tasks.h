#pragma once  // src/maintenance/maintenance_tasks.h: the five one-shot maintenance tasks

#include <expected>
#include <string>

#include "core/json.h"
#include "maintenance/maintenance_helper.h"
#include "maintenance/system_paths.h"

namespace brisklane::maintenance {

// One task's answer. `cancelled` means nothing ran: the person dismissed the password prompt,
// or an unattended run would have needed one.
struct MaintenanceResult {
    std::string task;  // "flush-dns", "purge-memory", "clear-purgeable", "rebuild-spotlight", "reindex-mail"
    bool cancelled = false;
    std::string message;  // one English sentence for the person
};

// {"task", "status": "ok" or "cancelled", "message"}
void to_json(core::Json& out, const MaintenanceResult& result);

inline constexpr std::string_view kCancelledMessage = "Cancelled — no changes were made.";
inline constexpr std::string_view kNotAskedMessage =
    "Skipped — the maintenance helper is not installed, and an unattended run never asks for a password.";

// The DNS flush through the helper's verb "flush", else its fixed line through the prompt. Blocks.
[[nodiscard]] std::expected<MaintenanceResult, std::string> flush_dns_cache(const HelperPaths& paths,
                                                                            PromptPolicy policy);
// The memory purge through the helper's verb "purge", else "/usr/sbin/purge" through the prompt.
[[nodiscard]] std::expected<MaintenanceResult, std::string> purge_inactive_memory(const HelperPaths& paths,
                                                                                  PromptPolicy policy);
// Thins the start-up volume's local snapshots; always through the prompt. Blocks.
[[nodiscard]] std::expected<MaintenanceResult, std::string> clear_purgeable_space();
// Erases the start-up volume's Spotlight index so the system rebuilds it; always through the prompt.
[[nodiscard]] std::expected<MaintenanceResult, std::string> rebuild_spotlight_index();

// The tasks as the web UI's commands run them: prompts allowed, and the action-log line written
// for the memory purge that ran ("purge_memory", "Freed inactive memory") and for every answer
// of the purgeable-space and Mail tasks ("clear_purgeable" / "reindex_mail" with the message).
// An error text is answered unchanged and logs nothing. Blocks.
enum class MaintenanceTask { FlushDns, PurgeMemory, ClearPurgeable, RebuildSpotlight, ReindexMail };
[[nodiscard]] std::expected<MaintenanceResult, std::string> run_maintenance_command(MaintenanceTask task,
                                                                                    const HelperPaths& paths);

}  // namespace brisklane::maintenance
