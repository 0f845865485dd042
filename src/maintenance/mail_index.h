#pragma once  // src/maintenance/mail_index.h: resetting Mail's search index by moving its files to the Trash

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "maintenance/maintenance_tasks.h"

namespace brisklane::maintenance {

// Every "Envelope Index*" file in <home>/Library/Mail/V*/MailData, in ascending path order.
// Folders that cannot be listed add nothing. Blocks.
[[nodiscard]] std::vector<std::filesystem::path> find_mail_index_files(const std::filesystem::path& home);

// Moves Mail's index files to the Trash one at a time so Mail builds a new index at its next
// start; the files can be put back from the Trash. Fails, in this order of testing, with
// "Quit Mail first, then try again." (a process named exactly Mail runs), "HOME not set",
// "No Mail index found. Mail may be unused, or Brisklane needs Full Disk Access." and
// "Couldn't move the Mail index. Check Full Disk Access." (no move succeeded); a reset that moved
// some of the files is a success. Blocks.
[[nodiscard]] std::expected<MaintenanceResult, std::string> reset_mail_index();

}  // namespace brisklane::maintenance
