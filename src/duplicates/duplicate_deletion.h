#pragma once  // src/duplicates/duplicate_deletion.h: confirming sampled groups, and moving chosen copies to the Trash

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace brisklane::duplicates {

// One group to confirm: the kept copy and the others, as the page sent them.
struct VerifyGroupRequest {
    std::string original;
    std::vector<std::string> duplicates;
};

// Each duplicate of the request in exactly one list, groups and duplicates in request order.
struct VerifyDuplicatesResult {
    std::vector<std::string> confirmed;        // same whole-file digest as its group's original
    std::vector<std::string> false_positives;  // other bytes, or no second copy at all
    std::vector<std::string> unreadable;       // not compared: unreadable, original unreadable, cancelled
};
// The three lists of paths in their wire form (core/wire_path.h).
void to_json(core::Json& out, const VerifyDuplicatesResult& result);

// Hashes each group's original whole, then its duplicates (up to hash_permits at once), one
// group after another, under a scan registered as `scan_id`; once the scan is cancelled the rest
// is unreadable. A duplicate that is the original itself (the same path, or another path to the
// same file) is a false positive: deleting it would delete the kept copy. Never fails. Blocking.
[[nodiscard]] VerifyDuplicatesResult verify_sampled_duplicates(const std::vector<VerifyGroupRequest>& groups,
                                                               const std::optional<std::string>& scan_id);

// With `dry_run` the preview of removing `paths`. Otherwise refuses, removing nothing, when the
// removal would leave a recorded group without a copy (refuseLastCopy), when a listed member is
// no longer the file its scan compared, or when a listed member of a group compared by samples
// only does not match a copy that stays byte for byte (checked here, whole file); then moves the
// paths to the Trash under a "duplicates" cleanup session and answers {}. The engine's message is
// the error when it skipped or failed items. Blocking.
[[nodiscard]] std::expected<core::Json, std::string> delete_duplicates(const std::vector<std::string>& paths, bool dry_run);

}  // namespace brisklane::duplicates
