/*
 * Finds the shared file lists below the user's Library folder and describes each by label, size,
 * date, entry count and names. read_recent_item_lists first tests whether the folder opens, then
 * collect_shared_file_lists walks it and read_list_file builds one record per file. The contents
 * are keyed archives, in which values are often references into one object array;
 * read_list_entries takes that array out and passes it to the helpers that follow references. A
 * file that cannot be understood still yields a record, only without count and names.
 */
#include "privacy/recent_items.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "core/text.h"
#include "core/property_list.h"
#include "core/wire_path.h"
#include "platform/unique_dir.h"
#include "safety/trash.h"
#include "privacy/full_disk_access.h"

namespace brisklane::privacy {
using core::PlistDocument;
using core::PlistNode;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kListFolder = "Library/Application Support/com.apple.sharedfilelist";
constexpr std::string_view kListExtensions[] = {"sfl", "sfl2", "sfl3", "sfl4"};
// Files are read in the base folder and two folder levels below it.
constexpr int kDeepestWalkedFolder = 1;

struct LabelRule {
    std::string_view pattern;
    bool suffix;  // the lowered stem must end with the pattern rather than contain it
    std::string_view label;
    std::string_view kind;
};
// The first matching rule wins, so order matters if patterns overlap. Patterns must be in lower
// case, because they are compared with the lowered stem.
constexpr LabelRule kLabelRules[] = {
    {"recentapplications", false, "Recent Applications", "applications"},
    {"recentdocuments", false, "Recent Documents", "documents"},
    {"recentservers", false, "Recent Servers", "servers"},
    {"recenthosts", false, "Recent Hosts", "servers"},
    {".favoritevolumes", true, "Favorite Volumes", "other"},
};

// Follows one reference: a value that is not a UID comes back unchanged, and a UID is used as an
// index into `objects`. With 10 objects, UID 9 gives the last one and UID 10 gives nothing.
std::optional<PlistNode> resolve(const ArchiveObjects& objects, const PlistNode& value)
{
    const auto uid = value.uid();
    if (!uid)
        return value;
    if (*uid >= objects.size())
        return std::nullopt;
    return objects[static_cast<std::size_t>(*uid)];
}

bool is_dictionary(const std::optional<PlistNode>& node)
{
    return node && node->kind() == PlistNode::Kind::Dictionary;
}

// The item array of an archive with "$top": root, then its items (an array, or a dictionary
// whose own "NS.objects" is one).
std::optional<std::vector<PlistNode>> top_items(const ArchiveObjects& objects, const PlistNode& top)
{
    if (top.kind() != PlistNode::Kind::Dictionary)
        return std::nullopt;
    const auto root = archive_value(objects, top, "root");
    if (!is_dictionary(root))
        return std::nullopt;
    // `items` may be the array itself or an archived dictionary wrapping it; the step below
    // unwraps the second form so that both end as an array.
    auto items = archive_value(objects, *root, "items");
    if (is_dictionary(items))
        items = items->member("NS.objects");
    if (!items || items->kind() != PlistNode::Kind::Array)
        return std::nullopt;
    std::vector<PlistNode> resolved;
    for (const PlistNode& element : items->elements()) {
        auto item = resolve(objects, element);
        // One element that is not a dictionary rejects the whole list, so the count never covers
        // just part of a list.
        if (!is_dictionary(item))
            return std::nullopt;
        resolved.push_back(*item);
    }
    return resolved;
}

// Without "$top": the archived dictionaries that hold a bookmark themselves.
std::optional<std::vector<PlistNode>> bookmark_items(const ArchiveObjects& objects)
{
    // Scans every archived object, since no root says where the items are. Only a dictionary's own
    // "Bookmark" member counts here, not one paired through "NS.keys".
    std::vector<PlistNode> items;
    for (const PlistNode& element : objects)
        if (auto item = resolve(objects, element); is_dictionary(item) && item->member("Bookmark"))
            items.push_back(*item);
    // Finding none leaves the count unknown rather than 0. An empty item array reached through
    // "$top", by contrast, does count as 0.
    if (items.empty())
        return std::nullopt;
    return items;
}

// Prefers the stored name and turns to the bookmark only when that is missing, not a string, empty
// or "$null", the text keyed archives use for a nil object.
std::optional<std::string> item_name(const ArchiveObjects& objects, const PlistNode& item, const BookmarkNamer& bookmark_name)
{
    if (const auto name = archive_value(objects, item, "Name"))
        if (auto text = name->string(); text && !text->empty() && *text != "$null")
            return text;
    const auto bookmark = archive_value(objects, item, "Bookmark");
    const auto bytes = bookmark ? bookmark->data() : std::nullopt;
    // An empty `bookmark_name` function must be caught here, because calling it would throw
    // std::bad_function_call.
    if (!bytes || !bytes->starts_with("book") || !bookmark_name)
        return std::nullopt;
    return bookmark_name(*bytes);
}

std::optional<std::int64_t> modified_since_1970(const struct stat& st)
{
    if (st.st_mtim.tv_sec < 0)
        return std::nullopt;
    return st.st_mtim.tv_sec;
}

bool is_list_file_name(const std::string& name)
{
    const auto extension = safety::split_trash_name(name).extension;
    return extension && std::find(std::begin(kListExtensions), std::end(kListExtensions), *extension) != std::end(kListExtensions);
}

// `st` must be the lstat result for `path`; size and date come from it, so they are filled in even
// when the property list cannot be read.
RecentItemList read_list_file(const fs::path& path, const struct stat& st, bool per_app_folder, const BookmarkNamer& bookmark_name)
{
    const std::string name = path.filename().native();
    // The label is only read; a stem that is not UTF-8 shows its stray bytes as U+FFFD.
    ListLabel label = recent_list_label(core::lossy_utf8(safety::split_trash_name(name).stem), per_app_folder);
    RecentItemList list{.label = std::move(label.label),
                        .kind = std::move(label.kind),
                        .path = core::wire_path(path),
                        .size = static_cast<std::uint64_t>(st.st_size),
                        .modified = modified_since_1970(st)};
    if (const auto plist = PlistDocument::read_file(path)) {
        ListEntries entries = read_list_entries(plist->root(), bookmark_name);
        list.item_count = entries.item_count;
        list.names = std::move(entries.names);
    }
    return list;
}

// `per_app_folder` describes `folder` itself, and `depth` is 0 for the base folder. Records are
// appended to `out` in directory order, which is unspecified, so the caller sorts. An error while
// listing ends this folder only and keeps what was already collected.
void collect_shared_file_lists(const fs::path& folder, bool per_app_folder, std::vector<RecentItemList>& out, int depth,
                               const BookmarkNamer& bookmark_name)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        struct stat st {};
        // lstat reports a symbolic link as a link, so links match neither branch below and the
        // walk cannot leave the tree or loop through them. An entry that has vanished meanwhile is
        // skipped.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        const std::string name = path.filename().native();
        // Folders met at depth 0 and 1 are entered, so files are read at depths 0, 1 and 2; a
        // folder met at depth 2 is left alone.
        if (S_ISDIR(st.st_mode) && depth <= kDeepestWalkedFolder) {
            // Judged afresh from each folder's own name, so a differently named folder inside a
            // per-app one does not inherit the flag.
            const bool per_app = name.find("ApplicationRecentDocuments") != std::string::npos;
            collect_shared_file_lists(path, per_app, out, depth + 1, bookmark_name);
        } else if (S_ISREG(st.st_mode) && is_list_file_name(name)) {
            out.push_back(read_list_file(path, st, per_app_folder, bookmark_name));
        }
    }
}

// Must stay a strict ordering, as std::sort requires: records equal in count and label compare
// false both ways.
bool listed_before(const RecentItemList& a, const RecentItemList& b)
{
    if (a.item_count.has_value() != b.item_count.has_value())
        return a.item_count.has_value();
    // Two empty counts compare equal, and the test above ruled out one empty and one set. Counts
    // that differ here are therefore both present and may be dereferenced.
    if (a.item_count != b.item_count)
        return *a.item_count > *b.item_count;
    return a.label < b.label;
}

}  // namespace

void to_json(core::Json& out, const RecentItemList& list)
{
    // The optional fields start as null so that their keys appear in the reply even when no value
    // replaces them.
    out = {{"label", list.label}, {"kind", list.kind},         {"path", list.path}, {"size", list.size},
           {"modified", nullptr}, {"item_count", nullptr}, {"names", list.names}};
    if (list.modified)
        out["modified"] = *list.modified;
    if (list.item_count)
        out["item_count"] = *list.item_count;
}

void to_json(core::Json& out, const RecentItems& items)
{
    out = {{"lists", items.lists}, {"message", nullptr}};
    if (items.message)
        out["message"] = *items.message;
}

ListLabel recent_list_label(std::string_view stem, bool per_app_folder)
{
    if (per_app_folder)
        return {"Recent Documents: " + std::string(stem), "documents"};
    // Lowering serves the comparison only; the fallback label below keeps the stem's own capitals.
    // A stem "com.example.RecentServers" matches "recentservers" and is labelled "Recent Servers".
    const std::string lowered = core::ascii_lower(stem);
    for (const LabelRule& rule : kLabelRules) {
        const bool matches = rule.suffix ? lowered.ends_with(rule.pattern) : lowered.find(rule.pattern) != std::string::npos;
        if (matches)
            return {std::string(rule.label), std::string(rule.kind)};
    }
    return {std::string(stem), "other"};
}

std::optional<PlistNode> archive_value(const ArchiveObjects& objects, const PlistNode& dictionary, const char* key)
{
    // A member found directly settles the answer: if its reference is out of range the result is
    // nothing, and the paired arrays are not tried.
    if (const auto own = dictionary.member(key))
        return resolve(objects, *own);
    const auto keys = dictionary.member("NS.keys");
    const auto values = dictionary.member("NS.objects");
    if (!keys || !values)
        return std::nullopt;
    const auto key_list = keys->elements();
    const auto value_list = values->elements();
    // Keys and values are paired by position. Stopping at the shorter array keeps the index in
    // range when a damaged archive has arrays of unequal length.
    for (std::size_t i = 0; i < std::min(key_list.size(), value_list.size()); ++i) {
        const auto resolved_key = resolve(objects, key_list[i]);
        // A key that is not a string gives an empty optional, which does not equal `key`, so it is
        // passed over.
        if (resolved_key && resolved_key->string() == key)
            return resolve(objects, value_list[i]);
    }
    return std::nullopt;
}

ListEntries read_list_entries(const PlistNode& root, const BookmarkNamer& bookmark_name)
{
    const auto archived = root.member("$objects");
    if (root.kind() != PlistNode::Kind::Dictionary || !archived || archived->kind() != PlistNode::Kind::Array)
        return {};
    const ArchiveObjects objects = archived->elements();
    const auto top = root.member("$top");
    // The presence of "$top" alone picks the reader. If its contents do not have the expected
    // shape, the bookmark scan is not tried instead.
    const auto items = top ? top_items(objects, *top) : bookmark_items(objects);
    if (!items)
        return {};
    // Counts every item, including those without a name and those beyond the name limit: 40 items
    // give a count of 40 and at most 25 names.
    ListEntries entries{.item_count = items->size()};
    for (const PlistNode& item : *items) {
        // The limit is on names collected, not items visited, so nameless items use up no place.
        if (entries.names.size() >= kMaxRecentNames)
            break;
        if (auto name = item_name(objects, item, bookmark_name); name && !name->empty())
            entries.names.push_back(std::move(*name));
    }
    return entries;
}

RecentItems read_recent_item_lists(const std::optional<std::string>& home, const BookmarkNamer& bookmark_name)
{
    if (!home)
        return {};
    const fs::path base = fs::path(*home) / kListFolder;
    {
        // Whether the folder may be read at all decides between the access message and no lists.
        const platform::UniqueDir probe(::opendir(base.c_str()));
        if (!probe) {
            // errno must be read before another call can overwrite it. The walk swallows its own
            // errors, so this is the one place where refused access can be told from a missing
            // folder.
            if (errno == EACCES || errno == EPERM)
                return RecentItems{.message = std::string(kFullDiskAccessNeeded)};
            return {};
        }
    }
    RecentItems out;
    collect_shared_file_lists(base, false, out.lists, 0, bookmark_name);
    std::sort(out.lists.begin(), out.lists.end(), listed_before);
    return out;
}

}  // namespace brisklane::privacy
