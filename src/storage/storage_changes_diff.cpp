// The comparison half of storage_changes.h: reading a volume's snapshots and telling what grew
// and what shrank between the two newest.

#include <algorithm>
#include <map>
#include <system_error>

#include "core/json.h"
#include "core/file_read.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "core/wire_path.h"
#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "storage/storage_changes.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The limit is inclusive in both directions and applies to what remains of a row's change after
// its descendants' share is taken off. A remainder of 10,000,000 is listed, one of 9,999,999 is
// not.
constexpr std::int64_t kReportedChangeBytes = 10'000'000;
constexpr std::size_t kListedChanges = 20;

// Paths as their components, for "inside or equal" by whole components.
struct SplitPath {
    // Kept apart from the components because these do not show a leading slash: without it "/a"
    // and "a" would compare as equal.
    bool absolute = false;
    std::vector<std::string> parts;
};

SplitPath split(std::string_view text)
{
    SplitPath out{.absolute = text.starts_with('/')};
    for (const std::string_view part : safety::path_components(text))
        out.parts.emplace_back(part);
    return out;
}

// A path in lower case for comparing. Folded through its wire form, so that two names that
// differ only in bytes that are not UTF-8 stay two names (folding the bytes themselves would
// turn both into U+FFFD).
std::string folded(std::string_view path)
{
    return core::unicode_lower(core::wire_path(path));
}

// Looks at the first path_length components of path only, so a caller can test an ancestor without
// building its path; path_length must not exceed path.parts.size(). The size test has to come
// before std::equal, which reads as many components from path as prefix has. "/a/b/c" is inside
// "/a/b", "/a/bc" is not.
bool inside_or_equal(const SplitPath& path, const SplitPath& prefix, std::size_t path_length)
{
    return path.absolute == prefix.absolute && prefix.parts.size() <= path_length
        && std::equal(prefix.parts.begin(), prefix.parts.end(), path.parts.begin());
}

bool inside_any(const SplitPath& path, std::size_t path_length, const std::vector<SplitPath>& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
        [&](const SplitPath& prefix) { return inside_or_equal(path, prefix, path_length); });
}

// The text before the last component ("/a/b" gives "/a", "/a" gives "/"), or nothing for "/" and
// a single relative name.
std::optional<std::string_view> parent_text(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    // "/" must end the climb here. The steps below would give "/" as its own parent, and the loop
    // in changed_items might never finish.
    if (slash == std::string_view::npos || path == "/")
        return std::nullopt;
    std::string_view parent = path.substr(0, slash);
    // Doubled slashes leave some behind: "/a//b" is cut to "/a/" and then to "/a", the spelling a
    // row is looked up by.
    while (parent.size() > 1 && parent.ends_with('/'))
        parent.remove_suffix(1);
    return parent.empty() ? std::string_view("/") : parent;
}

std::string changed_item_name(std::string_view path)
{
    // A root has no components, and ".." names nothing useful by itself, so both show the whole
    // path.
    const auto parts = safety::path_components(path);
    if (parts.empty() || parts.back() == "..")
        return std::string(path);
    return std::string(parts.back());
}

// The root counts as one, which makes "/" 1, "/a" 2 and "/a/b" 3. A parent therefore has a smaller
// count than its child, as the sort in changed_items needs.
std::size_t component_count(std::string_view path)
{
    return safety::path_components(path).size() + (path.starts_with('/') ? 1 : 0);
}

// Both sizes of one path, side by side. A size stays 0 when that snapshot has no entry for the
// path.
struct Row {
    std::uint64_t previous = 0;
    std::uint64_t current = 0;
    // Sum of the changes handed up by rows below this one; it is complete only once all deeper
    // rows have been handled.
    std::int64_t explained = 0;
    bool is_dir = false;
};

// A size of 0 decides first, and otherwise the sign of the unexplained change, not the two sizes.
// A folder going from 100 MB to 105 MB while a listed child grew by 20 MB has a delta of -15 MB
// and is "reduced".
std::string change_type(const StorageChangeItem& item)
{
    if (item.previous_size == 0)
        return "new";
    if (item.current_size == 0)
        return "deleted";
    return item.delta_bytes <= 0 ? "reduced" : "grew";
}

// Joins both snapshots by path, then works upwards from the deepest rows so that a change is
// credited to the most specific location large enough to list. Both sides are filtered with the
// same protected list; otherwise a folder protected between the two scans would look like a
// decrease.
std::vector<StorageChangeItem> changed_items(const ScanSummary& previous, const ScanSummary& current,
    const std::vector<std::string>& protected_paths)
{
    // The order below holds views of these keys. They stay valid because map nodes do not move and
    // no row is added or removed after the two filling loops. The transparent comparator lets find
    // take a view.
    std::map<std::string, Row, std::less<>> rows;
    for (const SummaryEntry& e : exclude_protected_entries(previous.entries, protected_paths))
        rows[e.p] = Row{.previous = e.s, .is_dir = e.d};
    for (const SummaryEntry& e : exclude_protected_entries(current.entries, protected_paths)) {
        // Creates the row with a previous size of 0 when the path is only in the newer snapshot; a
        // path only in the older one keeps its current size of 0 and its old is_dir.
        Row& row = rows[e.p];
        row.current = e.s;
        row.is_dir = e.d;
    }

    std::vector<std::pair<std::size_t, std::string_view>> order;
    order.reserve(rows.size());
    for (const auto& [path, row] : rows)
        order.emplace_back(component_count(path), path);
    // Deepest first, so every path is settled before any of its ancestors.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<StorageChangeItem> items;
    for (const auto& [count, path] : order) {
        const Row& row = rows.find(path)->second;
        const std::int64_t diff = static_cast<std::int64_t>(row.current - row.previous);  // two's complement
        // Example: "/a" goes from 100 to 150 MB and "/a/b" from 10 to 50 MB. "/a/b" is listed with
        // 40 MB and passes that on; "/a" has a difference of 50 MB, less 40 explained, and is
        // listed with 10 MB.
        const std::int64_t adjusted = static_cast<std::int64_t>(static_cast<std::uint64_t>(diff) - static_cast<std::uint64_t>(row.explained));
        // An unlisted row hands up only what was listed below it. Its own small change thus
        // remains in the ancestor's remainder, where several such changes can together reach the
        // limit.
        std::int64_t passed_on = row.explained;
        // The scanned volume itself is never an item; its overall change is reported as
        // net_delta_bytes.
        if ((adjusted >= kReportedChangeBytes || adjusted <= -kReportedChangeBytes) && path != current.volume_id) {
            StorageChangeItem item{.path = std::string(path), .name = changed_item_name(path), .previous_size = row.previous,
                .current_size = row.current, .delta_bytes = adjusted, .is_dir = row.is_dir};
            item.change_type = change_type(item);
            items.push_back(std::move(item));
            // A listed row accounts for its full difference, which already includes what its
            // descendants explained.
            passed_on = diff;
        }
        if (passed_on == 0)
            continue;
        // Only the nearest ancestor with a row receives the amount, since that row passes it
        // further up in its turn. Adding it to every ancestor would count it more than once.
        for (auto parent = parent_text(path); parent; parent = parent_text(*parent)) {
            if (const auto it = rows.find(*parent); it != rows.end()) {
                it->second.explained = static_cast<std::int64_t>(static_cast<std::uint64_t>(it->second.explained) + static_cast<std::uint64_t>(passed_on));
                break;
            }
        }
    }
    return items;
}

}  // namespace

void to_json(Json& out, const StorageChangeItem& item)
{
    out = {{"path", core::wire_path(item.path)}, {"name", core::wire_path(item.name)}, {"previous_size", item.previous_size}, {"current_size", item.current_size},
        {"delta_bytes", item.delta_bytes}, {"change_type", item.change_type}, {"is_dir", item.is_dir}};
}

void to_json(Json& out, const StorageChanges& changes)
{
    // An absent value becomes null, so the keys are present whatever the status is.
    const auto optional = [](const auto& value) { return value ? Json(*value) : Json(); };
    out = {{"status", changes.status}, {"volume_id", core::wire_path(changes.volume_id)}, {"previous_used", optional(changes.previous_used)},
        {"current_used", optional(changes.current_used)}, {"net_delta_bytes", optional(changes.net_delta_bytes)},
        {"previous_scan_timestamp", optional(changes.previous_scan_timestamp)},
        {"current_scan_timestamp", optional(changes.current_scan_timestamp)}, {"grown", changes.grown},
        {"reduced", changes.reduced}};
}

std::vector<ScanSummary> read_scan_summaries(const fs::path& dir, std::string_view volume_path)
{
    const std::string prefix = volume_key(volume_path) + "-";
    std::vector<ScanSummary> found;
    std::error_code ec;
    // A folder that cannot be opened yields no iterations. An error midway ends the loop but keeps
    // the snapshots already found.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // The converted name serves only for the two tests; the file is opened by its real path.
        const std::string name = core::lossy_utf8(it->path().filename().string());
        if (!name.starts_with(prefix) || !name.ends_with(".json"))
            continue;
        const auto text = core::read_file(it->path());
        if (!text)
            continue;
        auto summary = decode_scan_summary(*text);
        // The key in the file name is a hash, which two volume paths could share, so the stored
        // path decides.
        if (summary && summary->version == 1 && summary->volume_id == volume_path)
            found.push_back(std::move(*summary));
    }
    return found;
}

std::vector<SummaryEntry> exclude_protected_entries(std::vector<SummaryEntry> entries, const std::vector<std::string>& protected_paths)
{
    std::vector<SplitPath> prefixes;
    // An empty path would split into a relative prefix without components, which contains every
    // relative path.
    for (const std::string& path : protected_paths)
        if (!path.empty())
            prefixes.push_back(split(folded(path)));
    if (prefixes.empty())
        return entries;

    // Runs parallel to entries by index. It is complete before roots takes pointers into it and
    // must not grow afterwards.
    std::vector<SplitPath> lowered;
    lowered.reserve(entries.size());
    for (const SummaryEntry& e : entries)
        lowered.push_back(split(folded(e.p)));

    // A protected root is the entry that is a protected folder itself: inside, its parent not.
    std::vector<std::pair<const SplitPath*, std::uint64_t>> roots;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SplitPath& path = lowered[i];
        // With "/a/b" protected, "/a/b" is a root but "/a/b/c" is not, so the bytes of c are not
        // subtracted a second time from "/a". The empty test keeps the length from wrapping below
        // 0 for "/".
        if (inside_any(path, path.parts.size(), prefixes)
            && (path.parts.empty() || !inside_any(path, path.parts.size() - 1, prefixes)))
            roots.emplace_back(&path, entries[i].s);
    }

    std::vector<SummaryEntry> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SplitPath& path = lowered[i];
        if (inside_any(path, path.parts.size(), prefixes))
            continue;
        SummaryEntry entry = std::move(entries[i]);
        // Here the kept entry is the prefix and the root the path. If "/a" holds 100 bytes and the
        // protected "/a/b" 30, "/a" is left with 70. The sizes in roots are copies, so moving
        // entries does not disturb them.
        for (const auto& [root, size] : roots)
            if (inside_or_equal(*root, path, root->parts.size()))
                entry.s = entry.s > size ? entry.s - size : 0;
        kept.push_back(std::move(entry));
    }
    return kept;
}

StorageChanges compare_scan_summaries(std::string_view volume_path, std::vector<ScanSummary> snapshots,
    const std::optional<std::vector<std::string>>& loaded_protected)
{
    StorageChanges changes{.status = "no_scan", .volume_id = std::string(volume_path)};
    if (snapshots.empty())
        return changes;
    // Snapshots with equal timestamps keep the order they came in, so the last of them is taken as
    // the newest.
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const ScanSummary& a, const ScanSummary& b) { return a.timestamp < b.timestamp; });
    ScanSummary& current = snapshots.back();
    if (loaded_protected)
        current.protected_paths.insert(current.protected_paths.end(), loaded_protected->begin(), loaded_protected->end());
    changes.current_used = current.used_bytes;
    changes.current_scan_timestamp = current.timestamp;
    if (snapshots.size() == 1) {
        changes.status = "no_baseline";
        return changes;
    }

    const ScanSummary& previous = snapshots[snapshots.size() - 2];
    std::vector<std::string> protected_paths = previous.protected_paths;
    // A folder protected in either snapshot or now is left out of both sides.
    protected_paths.insert(protected_paths.end(), current.protected_paths.begin(), current.protected_paths.end());

    for (StorageChangeItem& item : changed_items(previous, current, protected_paths))
        (item.delta_bytes > 0 ? changes.grown : changes.reduced).push_back(std::move(item));
    // The path breaks ties, which keeps the order, and the cut to 20 below, the same from one call
    // to the next.
    std::sort(changes.grown.begin(), changes.grown.end(), [](const auto& a, const auto& b) {
        return a.delta_bytes != b.delta_bytes ? a.delta_bytes > b.delta_bytes : a.path < b.path;
    });
    std::sort(changes.reduced.begin(), changes.reduced.end(), [](const auto& a, const auto& b) {
        return a.delta_bytes != b.delta_bytes ? a.delta_bytes < b.delta_bytes : a.path < b.path;
    });
    if (changes.grown.size() > kListedChanges)
        changes.grown.resize(kListedChanges);
    if (changes.reduced.size() > kListedChanges)
        changes.reduced.resize(kListedChanges);

    changes.status = "ready";
    changes.previous_used = previous.used_bytes;
    changes.previous_scan_timestamp = previous.timestamp;
    // Taken from the volume's used space, so it also covers protected folders and changes too
    // small to list. Going from 500 to 460 gives -40.
    changes.net_delta_bytes = static_cast<std::int64_t>(current.used_bytes - previous.used_bytes);
    return changes;
}

std::expected<StorageChanges, std::string> diff_storage_snapshots(std::string_view volume_path)
{
    auto dir = storage_changes_dir();
    if (!dir)
        return std::unexpected(dir.error());
    auto snapshots = read_scan_summaries(*dir, volume_path);
    // Stays empty when the list cannot be loaded; the comparison then relies on the lists stored
    // in the snapshots. Without snapshots the list is not read, as the answer is "no_scan" anyway.
    std::optional<std::vector<std::string>> loaded;
    if (!snapshots.empty())
        if (auto list = safety::load_protected_paths())
            loaded = std::move(list->paths);
    return compare_scan_summaries(volume_path, std::move(snapshots), loaded);
}

}  // namespace brisklane::storage
