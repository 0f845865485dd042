#pragma once  // src/safety/history_index.h: purging and pruning the history folder through a small index of its manifests

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::safety {

// The index file beside the manifests. Its name is no manifest name, so every reader of the
// folder, older versions included, passes it over; its temporary file is the same name with
// ".tmp" after it.
inline constexpr std::string_view kHistoryIndexName = "sessions.index";

// What the index remembers of one manifest that read as a session: which file it was when it
// was read (inode, length, modification time) and the session's `unix_timestamp`. An entry
// counts only while the file in the folder still has exactly that identity, so a manifest
// rewritten, replaced, removed or added by anyone else is read again rather than trusted.
struct IndexedManifest {
    std::string name;  // the file name in the history folder, as bytes
    std::uint64_t inode = 0;
    std::uint64_t size_bytes = 0;
    std::int64_t modified_ns = 0;  // nanoseconds since the epoch
    std::int64_t unix_timestamp = 0;
    bool operator==(const IndexedManifest&) const = default;
};

// The index text: compact JSON, `{"version":1,"manifests":[{"name",...},...]}`, names in the
// wire form. Does not fail.
[[nodiscard]] std::string history_index_text(const std::vector<IndexedManifest>& entries);

// Reads an index text strictly; anything else than what history_index_text writes (another
// version, a torn or garbled file) is an error, and the caller then reads every manifest.
[[nodiscard]] std::expected<std::vector<IndexedManifest>, std::string> parse_history_index(std::string_view text);

// A manifest its writer has just put in place: its file name and the time of its session, which
// the pass takes without reading the file back.
struct WrittenManifest {
    std::string name;
    std::int64_t unix_timestamp = 0;
};

// Removes manifests older than seven days before `now_unix` and manifests that do not parse,
// each with its journal; gives the number removed. Problems with single entries go to
// standard error. Fails with the failures of `history_dir` or "Failed to read history dir: ...".
// Only manifests the index does not know as they are now are read; the index is brought up to
// date (rebuilt when missing or unreadable). Blocking; passes of several processes take turns
// on a lock of the folder.
[[nodiscard]] std::expected<std::size_t, std::string> purge_history(std::int64_t now_unix);
[[nodiscard]] std::expected<std::size_t, std::string> purge_history();

// Purges, then keeps the 50 newest manifests (stable by `unix_timestamp`, listing order among
// equals) and removes the rest; gives the total number removed. `written` names a manifest
// just written by this process, which is then not read back.
[[nodiscard]] std::expected<std::size_t, std::string> prune_history(std::int64_t now_unix,
                                                                    const std::optional<WrittenManifest>& written = {});
[[nodiscard]] std::expected<std::size_t, std::string> prune_history();

}  // namespace brisklane::safety
