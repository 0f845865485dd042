#pragma once  // tests/privacy/privacy_fixtures.h: files in the formats the privacy features read

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::privacy::fixtures {

// Creates the SQLite database at `path` (parents created) and runs `sql` in it. Throws on failure.
void write_sqlite(const std::filesystem::path& path, std::string_view sql);

// A shared-file-list archive in binary form: `$top` → root → items, each item a dictionary whose
// "Name" refers to its name, as the system writes the recent-item lists.
[[nodiscard]] std::string recent_list_archive(const std::vector<std::string>& names);

}  // namespace brisklane::privacy::fixtures
