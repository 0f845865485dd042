#pragma once  // tests/support/ignore_oracle.h: the ignore rules matched exactly as the rule language describes them
//
// A backtracking matcher that tries every way a star can stretch, shortest first. Its time grows
// exponentially with the number of stars, which is why production code never uses it: it is the
// reference the linear matcher is checked against, on small inputs only.

#include <filesystem>
#include <string>
#include <vector>

#include "storage/gitignore.h"

namespace brisklane::testing_support {

// Whether `tokens` match `text` from `start`: every token consumed, and the match ends at the
// end of the text or right before a "/" (with `end_before_slash`, only right before a "/").
[[nodiscard]] bool naive_match_ignore_pattern(const std::vector<storage::IgnoreToken>& tokens, const std::u32string& text,
                                              std::size_t start, bool end_before_slash = false);

// The ignore test of `path` (absolute) against `files`, rule by rule with the matcher above.
[[nodiscard]] bool naive_is_path_ignored(const std::vector<storage::IgnoreFileRules>& files, const std::filesystem::path& path,
                                         bool is_dir);

}  // namespace brisklane::testing_support
