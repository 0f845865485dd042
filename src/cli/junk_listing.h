#pragma once  // src/cli/junk_listing.h: printing junk categories and cleaning their safe items, for junk and dev-junk
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "junk/junk.h"

namespace brisklane::cli {

// The items of every category whose `safe_default` is true, in category order and item order
// (the category's own flag does not matter).
[[nodiscard]] std::vector<junk::JunkItem> collect_safe_items(const std::vector<junk::JunkCategory>& categories);

// The saturating sum of the items' sizes.
[[nodiscard]] std::uint64_t items_size(const std::vector<junk::JunkItem>& items);

// The saturating sum of the categories' `total_size`.
[[nodiscard]] std::uint64_t categories_size(const std::vector<junk::JunkCategory>& categories);

// What cleaning the items removes: each item's targets when it has any, else its path, in order.
// The paths keep their bytes, so a name that is not UTF-8 still names the same file.
[[nodiscard]] std::vector<std::string> paths_to_clean(const std::vector<junk::JunkItem>& items);

// A path as the listings print it: its bytes made safe for the terminal.
[[nodiscard]] std::string shown_path(const std::filesystem::path& path);

// Every category: an empty line, its label and total, then its rows; at most `row_limit` rows
// per category and a "… and N more" line for the rest, or every row when there is no limit.
void print_category_listing(std::ostream& out, const std::vector<junk::JunkCategory>& categories,
                            std::optional<std::size_t> row_limit);

// With `apply`, moves the safe items to the Trash under a session of `reason` and reports it:
// first "Left <n> item(s) in place: this program has them open." for the paths
// junk::leave_out_held_paths leaves out (an item all of whose paths stay is not counted), then
// "Cleaned <size>" for what went to the home Trash, and apart, for each volume whose items went
// into that volume's own Trash, what stays there until that Trash is emptied (sizes as the scan
// measured them). Otherwise prints the dry-run notice. Gives the exit status.
[[nodiscard]] std::uint8_t apply_or_preview(const CliContext& context, const std::vector<junk::JunkCategory>& categories,
                                            bool apply, std::string_view reason);

// The failure line "<label painted red> <message>" with its newline, for standard error. Messages
// can quote paths from disk, so they are made safe for the terminal as well.
[[nodiscard]] std::string failure_line(std::string_view label, std::string_view message);

}  // namespace brisklane::cli
