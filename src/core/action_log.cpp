#include "core/action_log.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time_text.h"

namespace brisklane::core {
namespace {

// The folder of the log, created when missing and made private on every call. Only HOME names
// it; an empty HOME would put the log under the working folder, so it counts as unset.
std::optional<std::filesystem::path> private_log_folder()
{
    const auto home = home_env();
    if (!home || home->empty())
        return std::nullopt;
    const auto folder = app_data_dir_in(*home);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0)
        return std::nullopt;
    return folder;
}

std::string next_log_text(const std::filesystem::path& file, const std::string& new_line)
{
    auto old = read_file(file);
    const std::string_view old_text = old && is_valid_utf8(*old) ? std::string_view(*old) : std::string_view();
    auto lines = split_lines(old_text);
    lines.push_back(new_line);
    const std::size_t skip = lines.size() > kActionLogMaxLines ? lines.size() - kActionLogMaxLines : 0;
    std::string text;
    for (std::size_t i = skip; i < lines.size(); ++i) {
        text.append(lines[i]);
        text += '\n';
    }
    return text;
}

}  // namespace

void to_json(Json& out, const ActionLogEntry& entry)
{
    out = Json::object();
    out["action"] = entry.action;
    out["detail"] = entry.detail;
    out["ts"] = entry.ts;
}

void append_action_log(std::string_view action, std::string_view detail)
{
    // Each call reads the whole log and writes it back; two calls interleaving would lose one
    // line. This mutex is the one process-wide owner of that read-modify-write.
    static std::mutex log_mutex;
    try {
        const std::lock_guard lock(log_mutex);
        const auto folder = private_log_folder();
        if (!folder)
            return;
        const ActionLogEntry entry{std::string(action), std::string(detail), rfc3339_utc(unix_now())};
        const auto file = *folder / "actions.jsonl";
        (void)write_atomic_private(file, next_log_text(file, dump_compact(Json(entry))));
    } catch (const std::exception&) {
        // Logging must never disturb the action it records (allocation is all that can throw).
    }
}

}  // namespace brisklane::core
