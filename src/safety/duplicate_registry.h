#pragma once  // src/safety/duplicate_registry.h: the latest duplicate groups and the last-copy check

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisklane::safety {

// Which scan found a set of groups; recording a scan replaces only its own source's groups.
enum class DuplicateGroupSource { ContentDuplicates, SimilarMedia, NameDuplicates, StorageInsights };

// Member path texts, the kept original first, then the copies in the scan's order.
using DuplicateGroupMembers = std::vector<std::string>;

// Groups per source, absent until the first scan records groups. Safe from any thread.
class DuplicateRegistry {
public:
    // Replaces `source`'s whole list; the other sources stay.
    void record(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups);

    // The refusal message (coded refuseLastCopy naming one path) when removing all of `paths` would
    // leave some recorded group without a copy, else nothing. Listed paths and members compare by
    // normal form (lexical, parent folder resolved through links, NFC) and, where both exist, by
    // file identity, so another spelling of a member is still recognised. Blocking: reads the status
    // of members while holding the registry's lock.
    [[nodiscard]] std::optional<std::string> would_remove_last_copy(std::span<const std::string> paths) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::map<DuplicateGroupSource, std::vector<DuplicateGroupMembers>>> groups_;
};

// The process-wide registry the scans record into and every removal consults.
[[nodiscard]] DuplicateRegistry& duplicate_groups();

// Shorthands for the process-wide registry.
void record_duplicate_groups(DuplicateGroupSource source, std::vector<DuplicateGroupMembers> groups);
[[nodiscard]] std::optional<std::string> would_remove_last_copy(std::span<const std::string> paths);

}  // namespace brisklane::safety
