#include "junk/junk_clean.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <system_error>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/errcode.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "safety/clean_engine.h"
#include "safety/dry_run.h"
#include "safety/duplicate_registry.h"
#include "safety/sizes.h"
#include "safety/trash.h"
#include "safety/trash_commands.h"
#include "platform/dir_walk.h"
#include "platform/unique_fd.h"
#include "junk/apple_junk.h"
#include "junk/held_files.h"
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

// The device of `path`, or of its nearest folder that exists (the home Trash is made on first use).
std::optional<dev_t> device_of_nearest(fs::path path)
{
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_dev;
        if (!path.has_relative_path())
            return std::nullopt;
        path = path.parent_path();
    }
}

// The top folder of the volume holding `real_dir` (a path without links), or `real_dir` itself
// when a folder on the way cannot be read.
fs::path volume_top_of(const fs::path& real_dir)
{
    const platform::UniqueFd dir{::open(real_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!dir)
        return real_dir;
    const auto top = platform::volume_top_at(dir.get());
    if (!top)
        return real_dir;
    fs::path path = real_dir;
    for (std::size_t level = 0; level < top->levels; ++level)
        path = path.parent_path();
    return path;
}

// The shares of the things about to be cleaned: `paths[i]` frees `size_of(i)`, asked only for a
// thing on another volume than the home Trash's.
std::vector<VolumeTrashShare> shares_of(const std::vector<fs::path>& paths,
                                        const std::function<std::uint64_t(std::size_t)>& size_of)
{
    std::vector<VolumeTrashShare> shares;
    const auto home_trash = safety::home_trash_root();
    const auto home_device = home_trash ? device_of_nearest(*home_trash) : std::nullopt;
    if (!home_device)
        return shares;
    std::vector<dev_t> devices;  // of each share, in its order
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The engine sends an item where its folder, links followed, lies.
        std::error_code ec;
        const fs::path parent = fs::weakly_canonical(paths[i].parent_path(), ec);
        struct stat st {};
        if (ec || ::stat(parent.c_str(), &st) != 0 || st.st_dev == *home_device)
            continue;
        const auto at = static_cast<std::size_t>(std::ranges::find(devices, st.st_dev) - devices.begin());
        if (at == devices.size()) {
            devices.push_back(st.st_dev);
            shares.push_back({volume_top_of(parent), 0});
        }
        shares[at].bytes = core::saturating_add(shares[at].bytes, size_of(i));
    }
    return shares;
}

std::string in_use_warning(const std::string& path)
{
    const std::string name = core::lossy_utf8(core::display_name(path));
    return core::coded_segment(core::with_param(
        core::CodedMessage{"keptInUse", "'" + name + "' stays in place: this app has it open.", {}, {}}, "name", name));
}

core::Json shares_json(const std::vector<VolumeTrashShare>& shares)
{
    core::Json out = core::Json::array();
    for (const VolumeTrashShare& share : shares)
        out.push_back({{"top", core::wire_path(share.top)}, {"bytes", share.bytes}});
    return out;
}

}  // namespace

std::vector<std::string> leave_out_held_paths(std::vector<std::string>& paths)
{
    return drop_held_paths(paths, files_held_open());
}

std::vector<VolumeTrashShare> volume_trash_shares(const std::vector<JunkItem>& items)
{
    std::vector<fs::path> paths;
    for (const JunkItem& item : items)
        paths.push_back(item.path);
    return shares_of(paths, [&items](std::size_t i) { return items[i].size; });
}

std::vector<VolumeTrashShare> volume_trash_shares(const std::vector<std::string>& paths)
{
    const std::vector<fs::path> places(paths.begin(), paths.end());
    return shares_of(places, [&places](std::size_t i) { return safety::path_reclaimable_size(places[i]); });
}

std::expected<core::Json, std::string> clean_junk_items(const std::vector<std::string>& paths, bool dry_run)
{
    std::vector<std::string> cleaned = paths;
    const std::vector<std::string> in_use = leave_out_held_paths(cleaned);
    if (dry_run) {
        auto preview = safety::dry_run_preview(cleaned);
        if (preview)
            for (const std::string& path : in_use)
                (*preview)["warnings"].push_back(in_use_warning(path));
        return preview;
    }
    // Where the items will wait is read while they are still in place.
    const std::vector<VolumeTrashShare> shares = volume_trash_shares(cleaned);
    auto reply = clean_or_message(cleaned, kJunkReason, core::Json::object());
    if (!reply)
        return reply;
    if (!in_use.empty())
        (*reply)["in_use"] = core::wire_paths(in_use);
    if (!shares.empty())
        (*reply)["volume_trash"] = shares_json(shares);
    return reply;
}

std::expected<core::Json, std::string> clean_apple_junk_items(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        if (!is_apple_junk_path(path))
            return std::unexpected("Refusing to remove " + core::lossy_utf8(path) + ": not a Mail attachment copy or Photos cache file");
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
    const std::vector<std::string> paths{expanded.native()};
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
