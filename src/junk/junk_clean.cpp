#include "junk/junk_clean.h"

#include <algorithm>
#include <system_error>

#include "core/app_paths.h"
#include "safety/clean_engine.h"
#include "safety/dry_run.h"
#include "safety/duplicate_registry.h"
#include "safety/trash.h"
#include "safety/trash_commands.h"
#include "core/text.h"
#include "junk/apple_junk.h"
#include "junk/junk_scan.h"
#include "storage/scan_registry.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kJunkReason = "junk";
constexpr std::uint64_t kInstallerAgeDays = 30;

// The paths that name a folder of the home Trash (the Trash row's targets), and the others.
struct TrashSplit {
    bool names_home_trash = false;
    std::vector<std::string> others;
};

TrashSplit split_home_trash(const std::vector<std::string>& paths)
{
    std::vector<fs::path> trash_folders = safety::user_trash_dirs({});
    if (auto root = safety::home_trash_root())
        trash_folders.push_back(std::move(*root));  // the desktop Trash above its `files`
    TrashSplit split;
    for (const std::string& path : paths) {
        const fs::path normal = fs::path(path).lexically_normal();
        const bool is_trash = std::ranges::any_of(trash_folders, [&](const fs::path& f) { return f.lexically_normal() == normal; });
        if (is_trash)
            split.names_home_trash = true;
        else
            split.others.push_back(path);
    }
    return split;
}

// A folder of the home Trash is emptied as the Trash view empties it (moving the Trash into
// itself would free nothing), before anything else goes to the Trash to stay there.
std::expected<core::Json, std::string> clean_or_message(const std::vector<std::string>& paths, std::string_view reason,
                                                        core::Json on_success)
{
    const TrashSplit split = split_home_trash(paths);
    if (split.names_home_trash) {
        if (auto emptied = safety::empty_trash_all({}); !emptied)
            return std::unexpected(std::move(emptied.error()));
        if (split.others.empty())
            return on_success;
    }
    const safety::CleanOutcome outcome = safety::clean_paths(split.others, reason);
    if (outcome.message)
        return std::unexpected(*outcome.message);
    return on_success;
}

}  // namespace

std::expected<core::Json, std::string> clean_junk_items(const std::vector<std::string>& paths, bool dry_run)
{
    if (dry_run)
        return safety::dry_run_preview(paths);
    return clean_or_message(paths, kJunkReason, core::Json::object());
}

std::expected<core::Json, std::string> clean_apple_junk_items(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        if (!is_apple_junk_path(path))
            return std::unexpected("Refusing to remove " + path + ": not a Mail attachment copy or Photos cache file");
    return clean_or_message(paths, kJunkReason, core::Json());
}

std::expected<core::Json, std::string> bulk_clean_category(std::string_view category_type, const std::vector<std::string>& paths)
{
    if (auto refusal = safety::would_remove_last_copy(paths))
        return std::unexpected(*refusal);
    return clean_or_message(paths, category_type, core::Json());
}

std::expected<core::Json, std::string> move_to_trash(std::string_view path)
{
    const fs::path expanded = core::expand_tilde(path);
    std::error_code ec;
    if (!fs::exists(expanded, ec))
        return std::unexpected("Path does not exist: " + core::path_text(expanded));
    const std::vector<std::string> paths{core::path_text(expanded)};
    if (auto refusal = safety::would_remove_last_copy(paths))
        return std::unexpected(*refusal);
    return clean_or_message(paths, "manual", core::Json());
}

std::expected<core::Json, std::string> scan_system_junk(bool include_language_packs, const std::optional<std::string>& scan_id)
{
    const storage::ScanGuard guard = storage::register_scan(scan_id);  // unregisters however the scan ends
    auto categories = scan_junk(JunkScanOptions{.installer_age_days = kInstallerAgeDays,
                                                .include_language_packs = include_language_packs,
                                                .cancel = guard.flag()});
    if (!categories)
        return std::unexpected(categories.error());
    return junk_categories_json(retain_removable_items(std::move(*categories)));
}

}  // namespace brisklane::junk
