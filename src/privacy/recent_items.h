#pragma once  // src/privacy/recent_items.h: the recent-item lists the system keeps for the user, read only

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/property_list.h"

namespace brisklane::privacy {

struct RecentItemList {
    std::string label;  // "Recent Applications", "Recent Documents: Preview", or the file's stem
    std::string kind;   // "applications", "documents", "servers" or "other"
    std::string path;   // of the list file, in the wire form (core/wire_path.h)
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;        // seconds since 1970; null before
    std::optional<std::uint64_t> item_count;     // null when the file cannot be read as a list
    std::vector<std::string> names;              // at most kMaxRecentNames, in list order
};
// {"label","kind","path","size","modified","item_count","names"}, nulls written.
void to_json(core::Json& out, const RecentItemList& list);

struct RecentItems {
    std::vector<RecentItemList> lists;
    std::optional<std::string> message;  // set only when the folder may not be read
};
void to_json(core::Json& out, const RecentItems& items);

inline constexpr std::size_t kMaxRecentNames = 25;

// The display name stored in a bookmark (data that begins with "book"), or nothing. The system
// framework that reads bookmarks has no Linux counterpart, so there nothing is passed and
// bookmarked items stay unnamed.
using BookmarkNamer = std::function<std::optional<std::string>(std::string_view bookmark)>;

// The label and kind of a list file whose name has the stem `stem`; `per_app_folder` when it lies
// in a folder whose name contains "ApplicationRecentDocuments".
struct ListLabel {
    std::string label;
    std::string kind;
};
[[nodiscard]] ListLabel recent_list_label(std::string_view stem, bool per_app_folder);

// The elements of a keyed archive's "$objects" array, into which its references (UIDs) point.
using ArchiveObjects = std::vector<core::PlistNode>;

// The value stored under `key` in an archived dictionary of a keyed archive, resolved through
// `objects`: the dictionary's own member, else the object paired with `key` in its
// "NS.keys"/"NS.objects" arrays. A reference out of range resolves to nothing.
[[nodiscard]] std::optional<core::PlistNode> archive_value(const ArchiveObjects& objects, const core::PlistNode& dictionary,
                                                     const char* key);

// The entry count and the first kMaxRecentNames names of a shared-file-list archive; a count of
// nothing when its shape is not that of a list.
struct ListEntries {
    std::optional<std::uint64_t> item_count;
    std::vector<std::string> names;
};
[[nodiscard]] ListEntries read_list_entries(const core::PlistNode& root, const BookmarkNamer& bookmark_name);

// The list files under `home`/Library/Application Support/com.apple.sharedfilelist and two
// folder levels below it (links not followed), with label, kind, size, date, count and names;
// lists with a count first (larger first), then by label. A folder access is refused to gives
// no lists and the Full Disk Access message; a missing folder or unset `home` gives no lists
// and no message. Never fails. Blocking.
[[nodiscard]] RecentItems read_recent_item_lists(const std::optional<std::string>& home,
                                                 const BookmarkNamer& bookmark_name = {});

}  // namespace brisklane::privacy
