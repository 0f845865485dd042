#pragma once  // src/duplicates/name_duplicates.h: files whose names say they are copies of one another
//
// Names only: no file is read. A name becomes a list of lower-case word tokens without the words
// copy tools add and without numbers; two names are as similar as the Dice coefficient of their
// token lists; files gather greedily into groups in which every pair is similar enough.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "duplicates/duplicate_records.h"

namespace brisklane::duplicates {

struct NameDuplicateGroup {
    DuplicateFile original;
    std::vector<DuplicateFile> duplicates;  // at least one
    std::uint8_t similarity = 0;  // percent: the mean similarity of the duplicates' names to the original's
    std::uint64_t wasted_space = 0;  // the sum of the duplicates' sizes
};

// The tokens of a file name: the stem (before the last ".", unless that is the first character)
// in full Unicode lower case, split at every character that is neither alphabetic nor numeric,
// without "dup", "copy", "copie", "duplicate" and tokens made only of ASCII digits. A name is
// bytes: each byte outside well-formed UTF-8 is part of its word, as itself (in the token as its
// wire form, core/wire_path.h), so names that differ only in such bytes have different tokens.
[[nodiscard]] std::vector<std::string> name_tokens(std::string_view name);

// 2 × common tokens ÷ all tokens, in percent, rounded half away from zero; 100 for two empty lists.
[[nodiscard]] std::uint8_t name_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The minimum similarity for an optional request value: 80 when absent, else clamped to 1..100.
[[nodiscard]] std::uint8_t effective_threshold(std::optional<std::uint64_t> requested) noexcept;

// Groups `candidates` (in their order) whose token lists reach `threshold` against every member of
// a group; candidates without tokens take no part. The original of a group is its largest member,
// then the oldest (unknown times count as newest), then the first; groups are sorted by
// wasted_space, largest first, ties in order of creation.
[[nodiscard]] std::vector<NameDuplicateGroup> group_by_name(std::vector<DuplicateFile> candidates, std::uint8_t threshold);

// Takes protected members out (check_safe_path); a group left with one member goes, the others
// choose their original again (largest, the last one on ties) and are sorted again. Blocking.
[[nodiscard]] std::vector<NameDuplicateGroup> drop_protected_name_duplicates(std::vector<NameDuplicateGroup> groups);

// The scan_name_duplicates command: the groups under `paths` as a JSON array of
// {"original","duplicates","similarity","wasted_space"}, recorded as the name-duplicate groups
// of the registry (an empty result removes that entry; content groups are untouched). A scan
// cancelled at any point answers [] and leaves the registry as it was. Blocking.
[[nodiscard]] std::expected<core::Json, std::string> scan_name_duplicates(const std::vector<std::string>& paths,
                                                                          std::optional<std::uint64_t> threshold,
                                                                          const std::optional<std::string>& scan_id);

}  // namespace brisklane::duplicates
