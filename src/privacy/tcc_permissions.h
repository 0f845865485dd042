#pragma once  // src/privacy/tcc_permissions.h: which applications may use protected resources, from the privacy databases

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::privacy {

// One row of a privacy database.
struct TccEntry {
    std::string service;        // as stored: "kTCCServiceCamera"
    std::string service_label;  // "Camera"
    std::string client;         // as stored: a bundle identifier or a program path
    std::string status;         // "Denied", "Unknown", "Allowed" or "Limited"
    std::optional<std::int64_t> last_modified;  // as stored
    std::string scope;          // "user" or "system"
};
void to_json(core::Json& out, const TccEntry& entry);

struct TccPermissions {
    std::vector<TccEntry> entries;
    bool needs_full_disk_access = false;
    std::optional<std::string> message;
};
void to_json(core::Json& out, const TccPermissions& permissions);

// Why one database could not be read: only whether the system refused access matters.
struct TccDbError {
    bool denied = false;
};

// Where the system keeps its own database; the user's lies at the same place under HOME.
inline constexpr std::string_view kSystemTccDatabase = "/Library/Application Support/com.apple.TCC/TCC.db";
inline constexpr std::string_view kUserTccDatabase = "Library/Application Support/com.apple.TCC/TCC.db";

// The status word of a stored authorisation value: 0 "Denied", 1 "Unknown", 2 "Allowed",
// 3 "Limited"; anything else, and no integer at all, "Unknown".
[[nodiscard]] std::string_view tcc_status(std::optional<std::int64_t> auth_value);

// The display name of a service identifier ("kTCCServiceCamera" gives "Camera"); one outside
// the known list loses a leading "kTCCService", or stays whole without it.
[[nodiscard]] std::string tcc_service_label(std::string_view service);

// The standard output of the system's sqlite3 tool (tool table) run on `database` read-only with
// JSON output and no start-up file (`-init /dev/null`, so ~/.sqliterc cannot change the output),
// as text with invalid UTF-8 replaced. Fails with "Could not run sqlite3: <reason>" when the
// tool cannot start, "sqlite3 did not finish within 15 seconds" when it hangs, and with its
// trimmed standard error (perhaps empty) when it exits with another status. Blocking.
[[nodiscard]] std::expected<std::string, std::string> query_tcc_database(const std::filesystem::path& database,
                                                                         std::string_view query);

// The entries of the tool's JSON output: each object whose "service" and "client" are text.
// Output that is empty, not JSON or not an array gives none.
[[nodiscard]] std::vector<TccEntry> parse_tcc_rows(std::string_view output, std::string_view scope);

// The rows of one database: a read-only open probe first (its EACCES or EPERM is a denial),
// then the current table layout and, if that query fails, the older one whose column is
// "allowed". When both fail, a denial is recognised by "not permitted" or "authorization denied"
// in the second failure. Blocking.
[[nodiscard]] std::expected<std::vector<TccEntry>, TccDbError> query_tcc_access(const std::filesystem::path& database,
                                                                                std::string_view scope);

// Both databases, the user's (under `home`, the value of HOME; unset counts as unreadable) then
// the system's, sorted by label, then client (byte order; the user's rows first among equals),
// with whether Full Disk Access is missing and the note for the user. Never fails. Blocking.
[[nodiscard]] TccPermissions list_tcc_permissions(const std::optional<std::string>& home,
                                                  const std::filesystem::path& system_database = kSystemTccDatabase);

}  // namespace brisklane::privacy
