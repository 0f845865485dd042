#pragma once  // src/storage/local_snapshots.h: the boot volume's local snapshots, listed and deleted through `tmutil`

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brisklane::storage {

// Generous limits: a listing normally takes a second, a deletion may take minutes on a busy
// disk, but a hung tool must not hold the page's request for ever.
inline constexpr std::uint32_t kSnapshotListLimitSecs = 30;
inline constexpr std::uint32_t kSnapshotDeleteLimitSecs = 120;

struct LocalSnapshot {
    std::string name;          // as the tool prints it: com.apple.TimeMachine.2024-01-15-103045.local
    std::string date;          // what identifies it to a deletion; the whole name for managed kinds
    std::string display_date;  // "2024-01-15 10:30:45", or `date` unchanged
    std::string kind;          // "timeMachine", "systemUpdate" or "other"
    bool system_managed = false;  // every kind but "timeMachine"
};

// {"name":…,"date":…,"display_date":…,"kind":…,"system_managed":…}
void to_json(nlohmann::ordered_json& out, const LocalSnapshot& snapshot);

// One line of "tmutil listlocalsnapshots /", trimmed; nothing for a line that is no snapshot name
// (the header, blank lines, anything not starting with "com.apple."). Pure.
[[nodiscard]] std::optional<LocalSnapshot> parse_snapshot_name(std::string_view line);

// Every snapshot name of the listing's text, in line order. Pure.
[[nodiscard]] std::vector<LocalSnapshot> parse_snapshot_listing(std::string_view text);

// Whether `token` is a Time Machine snapshot date, YYYY-MM-DD-HHMMSS, digits only between the
// hyphens. Anything else (a system-update name, "-h", "--") never reaches the tool. Pure.
[[nodiscard]] bool is_deletable_snapshot_token(std::string_view token);

// The snapshots of "/" as "tmutil listlocalsnapshots /" prints them. Errors: "Failed to run
// tmutil: {}" (it did not start, or did not end within the limit), the tool's trimmed error
// output, "tmutil exited with status {}". Blocking.
[[nodiscard]] std::expected<std::vector<LocalSnapshot>, std::string> tmutil_list_local_snapshots();

// Deletes the Time Machine snapshot of `date` (trimmed). Errors: "No snapshot date provided.",
// "Refusing to delete a system-managed or invalid snapshot token: {}", and those of the listing.
// Blocking.
[[nodiscard]] std::expected<void, std::string> tmutil_delete_local_snapshot(std::string_view date);

}  // namespace brisklane::storage
