/*
 * Condenses a scanned tree into a snapshot of its large files and folders, and keeps snapshots as
 * JSON files, one set per volume. save_scan_summary adds the time, the disk usage and the
 * protected paths to the entries it is given, and write_scan_summary stores the result and prunes
 * older ones. A file's name joins the volume's key and the timestamp, and pruning finds a volume's
 * files by that name alone. decode_scan_summary reads a stored text back and rejects it whole when
 * a part it needs is malformed. Failures travel as error texts, which save_scan_summary prints.
 */
#include "storage/storage_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/durable_write.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/text.h"
#include "core/time_text.h"
#include "core/wire_path.h"
#include "core/volume_space.h"
#include "platform/os_error.h"
#include "safety/protected_paths.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr std::uint64_t kFolderLimitBytes = 999'999;   // a folder must be larger than this
constexpr std::uint64_t kFileLimitBytes = 9'999'999;   // a file must be larger than this
constexpr std::uint32_t kDeepestParentDepth = 5;       // children of deeper folders are not entries

std::optional<std::uint64_t> unsigned_field(const Json& value)
{
    if (!value.is_number_unsigned())
        return std::nullopt;
    return value.get<std::uint64_t>();
}

std::optional<std::int64_t> signed_field(const Json& value)
{
    // The parser stores numbers without a minus sign as unsigned, so they are tested first:
    // 9223372036854775808 does not fit and gives nothing, where a plain conversion would wrap to a
    // negative.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// The pointer borrows from `object` and is good only while that value lives; null means the key is
// absent, not that it holds a JSON null.
const Json* member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The bytes of a path the snapshot holds in its wire form; nothing for anything else. Snapshots
// written before the wire form hold valid UTF-8 only, which reads as itself.
std::optional<std::string> path_field(const Json* value)
{
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    auto bytes = core::path_from_wire(value->get_ref<const std::string&>());
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

std::expected<SummaryEntry, std::string> decode_entry(const Json& value)
{
    if (!value.is_object())
        return std::unexpected("an entry is not an object");
    auto p = path_field(member(value, "p"));
    const Json* s = member(value, "s");
    const Json* d = member(value, "d");
    if (!p || s == nullptr || !unsigned_field(*s) || d == nullptr || !d->is_boolean())
        return std::unexpected("an entry needs `p`, `s` and `d`");
    return SummaryEntry{.p = std::move(*p), .s = *unsigned_field(*s), .d = d->get<bool>()};
}

// The timestamp in a snapshot name of this volume ("<key>-<number>.json"), or nothing for any
// other name. One optional sign; a sign alone is no number.
std::optional<std::int64_t> name_timestamp(std::string_view name, std::string_view prefix)
{
    constexpr std::string_view suffix = ".json";
    // The length test comes first so that the subtraction below cannot wrap when prefix and suffix
    // would overlap. For "<key>-1700.json" the middle part is "1700".
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number.starts_with('+')) {
        number.remove_prefix(1);
        if (number.empty() || number[0] < '0' || number[0] > '9')  // "+-5" has two signs
            return std::nullopt;
    }
    return core::parse_signed(number);
}

using ProtectedBytes = std::unordered_map<const ScanNode*, std::uint64_t>;

// The allocated bytes of protected nodes below each folder that holds any. The walk measures a
// protected folder into its parents; a snapshot leaves those bytes out, so that protecting a
// folder between two scans reads as no change of its parents rather than a loss or a gain.
// Every node is visited once, after its children (an explicit stack: trees can be deep).
ProtectedBytes protected_bytes_inside(const ScanNode& root)
{
    struct Frame {
        const ScanNode* node;
        std::uint32_t next_child = 0;
        std::uint64_t protected_bytes = 0;
    };
    // Keyed by node address, so the map is good only while the tree is neither moved nor sorted.
    ProtectedBytes found;
    std::vector<Frame> stack{{.node = &root}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A protected node is not entered: its whole allocation counts once, together with any
        // protected folder nested in it. `top` may dangle after the push, hence the immediate
        // continue.
        if (!top.node->is_protected && top.next_child < top.node->child_count && top.node->children != nullptr) {
            const ScanNode* child = &top.node->children[top.next_child++];
            stack.push_back({.node = child});
            continue;
        }
        // A protected folder of 300 directly in the root and one of 50 inside folder F give F 50
        // and the root 350; a folder without any gets no record.
        const std::uint64_t bytes = top.node->is_protected ? top.node->allocation_size : top.protected_bytes;
        if (!top.node->is_protected && bytes > 0)
            found.emplace(top.node, bytes);
        stack.pop_back();
        if (!stack.empty())
            stack.back().protected_bytes = core::saturating_add(stack.back().protected_bytes, bytes);
    }
    return found;
}

}  // namespace

void to_json(Json& out, const SummaryEntry& entry)
{
    out = {{"p", core::wire_path(entry.p)}, {"s", entry.s}, {"d", entry.d}};
}

// These names are the format that decode_scan_summary reads, so a rename must happen in both
// places, and renaming a required one makes stored snapshots unreadable.
void to_json(Json& out, const ScanSummary& summary)
{
    out = {{"version", summary.version}, {"timestamp", summary.timestamp}, {"volume_id", core::wire_path(summary.volume_id)},
        {"used_bytes", summary.used_bytes}, {"entries", summary.entries}, {"protected", core::wire_paths(summary.protected_paths)}};
}

// The key depends on the exact bytes: "/data" and "/data/" give different keys and so separate
// sets of snapshots. It has a fixed 16 hexadecimal digits and no dash, so the prefix of a file
// name ends at a known place.
std::string volume_key(std::string_view volume_path)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : volume_path) {
        // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and
        // the key of a non-ASCII path would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char digits[17] = {};
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::expected<ScanSummary, std::string> decode_scan_summary(std::string_view text)
{
    auto parsed = core::parse_json_strict(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    const Json& root = *parsed;
    if (!root.is_object())
        return std::unexpected("a snapshot is an object");
    const Json* version = member(root, "version");
    const Json* timestamp = member(root, "timestamp");
    auto volume_id = path_field(member(root, "volume_id"));
    const Json* used = member(root, "used_bytes");
    const Json* entries = member(root, "entries");
    // The null checks stand before the dereferences, and the version is held to 32 bits so that
    // the cast below cannot cut it. Members with other names are ignored.
    if (version == nullptr || !unsigned_field(*version) || *unsigned_field(*version) > std::numeric_limits<std::uint32_t>::max()
        || timestamp == nullptr || !signed_field(*timestamp) || !volume_id
        || used == nullptr || !unsigned_field(*used) || entries == nullptr || !entries->is_array())
        return std::unexpected("a snapshot needs `version`, `timestamp`, `volume_id`, `used_bytes` and `entries`");

    ScanSummary summary{
        .version = static_cast<std::uint32_t>(*unsigned_field(*version)),
        .timestamp = *signed_field(*timestamp),
        .volume_id = std::move(*volume_id),
        .used_bytes = *unsigned_field(*used),
    };
    summary.entries.reserve(entries->size());
    // One bad entry rejects the whole snapshot, so a reader never gets a partial list in which
    // folders seem to be missing.
    for (const Json& value : *entries) {
        auto entry = decode_entry(value);
        if (!entry)
            return std::unexpected(entry.error());
        summary.entries.push_back(std::move(*entry));
    }
    // Optional: a snapshot without it decodes with an empty list, but one that is present must be
    // an array of readable paths.
    if (const Json* list = member(root, "protected")) {
        if (!list->is_array())
            return std::unexpected("`protected` is a list of texts");
        for (const Json& value : *list) {
            auto path = path_field(&value);
            if (!path)
                return std::unexpected("`protected` is a list of texts");
            summary.protected_paths.push_back(std::move(*path));
        }
    }
    return summary;
}

std::vector<SummaryEntry> collect_summary_entries(const ScanTree& tree)
{
    return collect_summary_entries(tree.root(), tree.root_path());
}

std::vector<SummaryEntry> collect_summary_entries(const ScanNode& root, std::string_view root_path)
{
    const ProtectedBytes inside = protected_bytes_inside(root);
    struct Pending {
        const ScanNode* node;
        std::string path;
        std::uint32_t depth;
    };
    std::vector<SummaryEntry> entries;
    std::vector<Pending> stack;
    stack.push_back({&root, std::string(root_path), 0});
    while (!stack.empty()) {
        Pending top = std::move(stack.back());
        stack.pop_back();
        const ScanNode& node = *top.node;
        const std::uint64_t limit = node.is_dir ? kFolderLimitBytes : kFileLimitBytes;
        const auto hidden = inside.find(&node);
        // A folder of 5,000,000 bytes with 4,200,000 protected below it has size 800,000, which is
        // not above 999,999, so it gets no entry. std::min keeps the unsigned subtraction from
        // wrapping.
        const std::uint64_t size = node.allocation_size - (hidden == inside.end() ? 0 : std::min(hidden->second, node.allocation_size));
        // Skipping a folder also drops everything below it, and loses nothing: its bytes include
        // its children's, so none of them can exceed a limit the folder fails. A protected root
        // leaves the list empty.
        if (node.is_protected || size <= limit)
            continue;
        entries.push_back({.p = top.path, .s = size, .d = node.is_dir});
        // A folder at depth 5 still adds its children at depth 6; a folder at depth 6 is recorded
        // but not entered.
        if (!node.is_dir || node.children == nullptr || top.depth > kDeepestParentDepth)
            continue;
        // Pushed in list order, so they are taken last-first; readers give the order no meaning.
        for (const ScanNode& child : node.child_span()) {
            std::string path = top.path;
            append_path_component(path, child.name_bytes());
            stack.push_back({&child, std::move(path), top.depth + 1});
        }
    }
    return entries;
}

std::expected<fs::path, std::string> storage_changes_dir()
{
    auto data = core::app_data_dir();
    if (!data)
        return std::unexpected(data.error());
    return *data / "storage-changes";
}

// The order matters: the folder exists and is private before the snapshot is written, and pruning
// runs last so that it counts the new file. An error from pruning is returned although the
// snapshot is already stored.
std::expected<void, std::string> write_scan_summary(const fs::path& dir, const ScanSummary& summary)
{
    if (auto made = core::create_private_folders(dir); !made)
        return std::unexpected(made.error());
    std::error_code ec;
    // Replaces the mode even of a folder that existed before, in case it was open to others.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        return std::unexpected(platform::os_error_text(ec.value()));

    const std::string name = volume_key(summary.volume_id) + "-" + std::to_string(summary.timestamp) + ".json";
    if (auto written = core::write_atomic_private(dir / name, core::dump_compact(Json(summary))); !written)
        return std::unexpected(written.error());
    return prune_scan_summaries(dir, summary.volume_id);
}

// Keeps the `keep` newest snapshots of one volume: with keep 2, stamps 5, 9 and 7 leave 9 and 7.
// Other volumes' files and names of another form are not touched.
std::expected<void, std::string> prune_scan_summaries(const fs::path& dir, std::string_view volume_path, std::size_t keep)
{
    const std::string prefix = volume_key(volume_path) + "-";
    std::vector<std::pair<std::int64_t, fs::path>> snapshots;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = core::lossy_utf8(it->path().filename().string());
        if (const auto stamp = name_timestamp(name, prefix))
            snapshots.emplace_back(*stamp, it->path());
    }
    // The listing is complete before the first removal, and one that breaks off returns an error
    // instead of pruning from a partial view.
    if (ec)
        return std::unexpected("Could not list " + dir.string() + ": " + platform::os_error_text(ec.value()));
    // Numbers are compared, not names: as text, "9" would sort above "10".
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = keep; i < snapshots.size(); ++i) {
        std::error_code ignored;  // a file that stays is removed by a later write
        fs::remove(snapshots[i].second, ignored);
    }
    return {};
}

// Failures are reported on standard error only; the caller gets no sign that the snapshot is
// absent.
void save_scan_summary(const std::string& volume_path, std::vector<SummaryEntry> entries)
{
    // Without the used bytes no snapshot is written at all, whereas a failure to load the
    // protected paths only leaves that list empty.
    const auto space = core::volume_free_space(volume_path);
    if (!space) {
        std::fprintf(stderr, "storage changes: no disk usage for %s: %s\n", volume_path.c_str(), space.error().c_str());
        return;
    }
    // A clock set before 1970 gives the stamp 0 rather than a negative one, and `version` keeps
    // the default of its type.
    ScanSummary summary{.timestamp = std::max<std::int64_t>(core::unix_millis_now(), 0), .volume_id = volume_path, .used_bytes = space->used_bytes,
        .entries = std::move(entries)};
    if (auto loaded = safety::load_protected_paths())
        summary.protected_paths = std::move(loaded->paths);

    auto dir = storage_changes_dir();
    auto written = dir ? write_scan_summary(*dir, summary) : std::unexpected(dir.error());
    if (!written)
        std::fprintf(stderr, "storage changes: could not save scan summary: %s\n", written.error().c_str());
}

}  // namespace brisklane::storage
