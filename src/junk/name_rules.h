#pragma once  // src/junk/name_rules.h: the lexical rules the junk categories share for names and paths

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_names.h"
#include "core/text.h"
#include "junk/junk.h"

namespace brisklane::junk {

using core::ascii_lower;
using core::equals_ascii_ci;
using core::list_names;
using core::name_extension;
using core::name_stem;
using core::path_less;

// Largest first; equal sizes keep their order.
void sort_by_size(std::vector<JunkItem>& items);

// Whether a folder name is one a Trash has: ".Trash", or ".Trash-" followed by a user id, the
// Trash a volume keeps for each user at its top. What lies in a Trash is never junk: cleaning
// it into itself frees nothing, and a clean that moved it would fail on it every time.
[[nodiscard]] bool is_trash_folder_name(std::string_view name);

}  // namespace brisklane::junk
