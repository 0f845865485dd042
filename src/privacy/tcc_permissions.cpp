/*
 * Reads the user's and the system's privacy databases through the sqlite3 tool and turns their
 * rows into one sorted list. For each database an open probe comes first, then up to two queries
 * for the two table layouts, then the parsing of the tool's JSON. A failure shrinks on the way up
 * to one fact, whether access was denied. Once both databases have been tried, the two outcomes
 * together decide the note for the user, so a failed read never discards the rows of the other.
 */
#include "privacy/tcc_permissions.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <tuple>
#include <utility>

#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "privacy/full_disk_access.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

// A database of a few thousand rows answers in well under a second; the limit only bounds a
// tool that hangs.
constexpr std::uint32_t kSqliteTimeoutSecs = 15;

constexpr std::string_view kCurrentQuery = "SELECT service, client, auth_value, last_modified FROM access";
// The alias gives the older column the newer name, so parse_tcc_rows needs to know only one row
// shape.
constexpr std::string_view kOlderQuery = "SELECT service, client, allowed AS auth_value, last_modified FROM access";
constexpr std::string_view kServicePrefix = "kTCCService";

constexpr std::string_view kPartialMessage =
    "Only part of the permissions database could be read. Grant Full Disk Access to see all of it.";
constexpr std::string_view kUnreadableMessage = "The permissions database could not be read.";

// Searched for an exact identifier, so the order has no effect while identifiers are unique. An
// entry is needed where cutting the prefix would not give the label: "kTCCServiceAddressBook"
// would become "AddressBook" instead of "Contacts".
constexpr std::pair<std::string_view, std::string_view> kServiceLabels[] = {
    {"kTCCServiceCamera", "Camera"},
    {"kTCCServicePhotos", "Photos"},
    {"kTCCServiceWillow", "Home Data"},
    {"kTCCServiceCalendar", "Calendars"},
    {"kTCCServiceLocation", "Location"},
    {"kTCCServicePostEvent", "Send Keystrokes"},
    {"kTCCServiceReminders", "Reminders"},
    {"kTCCServiceMicrophone", "Microphone"},
    {"kTCCServiceListenEvent", "Input Monitoring"},
    {"kTCCServiceAddressBook", "Contacts"},
    {"kTCCServiceAppleEvents", "Automation"},
    {"kTCCServiceMediaLibrary", "Media Library"},
    {"kTCCServiceScreenCapture", "Screen Recording"},
    {"kTCCServiceAccessibility", "Accessibility"},
    {"kTCCServiceBluetoothAlways", "Bluetooth"},
    {"kTCCServiceSpeechRecognition", "Speech Recognition"},
    {"kTCCServiceSystemPolicyAllFiles", "Full Disk Access"},
    {"kTCCServiceSystemPolicyDesktopFolder", "Desktop Folder"},
    {"kTCCServiceSystemPolicyNetworkVolumes", "Network Volumes"},
    {"kTCCServiceSystemPolicyDeveloperFiles", "Developer Files"},
    {"kTCCServiceSystemPolicyDocumentsFolder", "Documents Folder"},
    {"kTCCServiceSystemPolicyDownloadsFolder", "Downloads Folder"},
    {"kTCCServiceSystemPolicyRemovableVolumes", "Removable Volumes"},
};

// A JSON member read as a signed 64-bit integer: fractions and numbers out of range are not.
std::optional<std::int64_t> integer_member(const nlohmann::json& row, const char* key)
{
    const auto it = row.find(key);
    if (it == row.end())
        return std::nullopt;
    // The parser stores 2 as unsigned and -2 as signed, and is_number_integer holds for both, so
    // the unsigned case is excluded here and range-checked below.
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<std::int64_t>();
    // 9223372036854775807 is the largest value that passes; one more gives nothing instead of
    // wrapping to a negative number.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    return std::nullopt;
}

// The probe only asks whether the file may be opened; O_NONBLOCK keeps a FIFO put there from
// holding the command.
std::optional<TccDbError> open_probe(const fs::path& database)
{
    const platform::UniqueFd fd(::open(database.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd)
        return std::nullopt;
    // A database that does not exist fails with ENOENT, which is an error but not a denial.
    return TccDbError{.denied = errno == EACCES || errno == EPERM};
}

bool names_a_denial(std::string_view message)
{
    // The text is lowered before the search, so the phrases below must stay in lower case to match
    // "Operation not permitted".
    const std::string lowered = core::ascii_lower(message);
    return lowered.find("not permitted") != std::string::npos || lowered.find("authorization denied") != std::string::npos;
}

// The outcome of one database. Both flags false means it failed for another reason or was not
// tried; append_database never sets both.
struct DatabaseRead {
    bool read = false;
    bool denied = false;
};

DatabaseRead append_database(const fs::path& database, std::string_view scope, std::vector<TccEntry>& entries)
{
    auto rows = query_tcc_access(database, scope);
    // Nothing is appended on failure. A database that answers with no rows still counts as read.
    if (!rows)
        return DatabaseRead{.denied = rows.error().denied};
    entries.insert(entries.end(), std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
    return DatabaseRead{.read = true};
}

// Needs the outcome of both databases, so it runs after the second read.
void decide_message(TccPermissions& out, const DatabaseRead& user, const DatabaseRead& system)
{
    if (user.read || system.read) {
        // With one database read, only a denial of the other earns the note. If both were read,
        // `system.denied` is false and no message is set; a failure without a denial, such as an
        // unset HOME, also stays silent. The flag keeps its default of false on this path.
        const bool other_denied = user.read ? system.denied : user.denied;
        if (other_denied)
            out.message = std::string(kPartialMessage);
        return;
    }
    // With neither read, a denial of either one is enough to ask for Full Disk Access; the general
    // message is left for when no denial was seen.
    out.needs_full_disk_access = user.denied || system.denied;
    out.message = std::string(out.needs_full_disk_access ? kFullDiskAccessNeeded : kUnreadableMessage);
}

}  // namespace

void to_json(core::Json& out, const TccEntry& entry)
{
    // The key is written as null first, so it is present even when the row had no usable time.
    out = {{"service", entry.service}, {"service_label", entry.service_label}, {"client", entry.client},
           {"status", entry.status},   {"last_modified", nullptr},             {"scope", entry.scope}};
    if (entry.last_modified)
        out["last_modified"] = *entry.last_modified;
}

void to_json(core::Json& out, const TccPermissions& permissions)
{
    out = {{"entries", permissions.entries}, {"needs_full_disk_access", permissions.needs_full_disk_access}, {"message", nullptr}};
    if (permissions.message)
        out["message"] = *permissions.message;
}

std::string_view tcc_status(std::optional<std::int64_t> auth_value)
{
    // -1 stands in for a missing value because it has no case of its own; it reaches the default,
    // as 1 does.
    switch (auth_value.value_or(-1)) {
    case 0: return "Denied";
    case 2: return "Allowed";
    case 3: return "Limited";
    default: return "Unknown";
    }
}

std::string tcc_service_label(std::string_view service)
{
    for (const auto& [id, label] : kServiceLabels)
        if (id == service)
            return std::string(label);
    // An unlisted "kTCCServiceExample" is shown as "Example", so a service the table lacks still
    // gets a readable name.
    if (service.starts_with(kServicePrefix))
        service.remove_prefix(kServicePrefix.size());
    return std::string(service);
}

std::expected<std::string, std::string> query_tcc_database(const fs::path& database, std::string_view query)
{
    // Standard error is captured because its text is what query_tcc_access later searches for
    // signs of a denial.
    const core::Command command{
        .program = "sqlite3",
        .args = {"-init", "/dev/null", "-readonly", "-json", database.string(), std::string(query)},
        .stderr_to = core::ErrorOutput::Capture,
    };
    auto run = core::run_command(command, kSqliteTimeoutSecs);
    if (!run) {
        if (run.error().kind == core::RunFailure::Kind::TimedOut)
            return std::unexpected("sqlite3 did not finish within " + std::to_string(kSqliteTimeoutSecs) + " seconds");
        return std::unexpected("Could not run sqlite3: " + platform::os_error_text(run.error().error));
    }
    // Any output printed before a failing exit is dropped, so a caller never gets part of a result
    // as if it were whole.
    if (run->wait_status != 0)
        return std::unexpected(std::string(core::trim_white_space(core::lossy_utf8(run->stderr_bytes))));
    return core::lossy_utf8(run->stdout_bytes);
}

std::vector<TccEntry> parse_tcc_rows(std::string_view output, std::string_view scope)
{
    const std::string_view text = core::trim_white_space(output);
    // sqlite3 prints nothing at all in JSON mode when a query finds no rows, so empty output is an
    // ordinary result.
    if (text.empty())
        return {};
    // With exceptions off, bad JSON gives a discarded value, which is not an array, so the one
    // test below covers both cases.
    const nlohmann::json rows = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!rows.is_array())
        return {};
    std::vector<TccEntry> entries;
    for (const nlohmann::json& row : rows) {
        if (!row.is_object())
            continue;
        const auto service = row.find("service");
        const auto client = row.find("client");
        // The end tests must precede the type tests, since an end iterator cannot be dereferenced.
        // A null or numeric client skips only its own row.
        if (service == row.end() || client == row.end() || !service->is_string() || !client->is_string())
            continue;
        // Only service and client are required: a row with an unusable `auth_value` is kept with
        // the status "Unknown", and one with an unusable time has none.
        entries.push_back(TccEntry{
            .service = service->get<std::string>(),
            .service_label = tcc_service_label(service->get_ref<const std::string&>()),
            .client = client->get<std::string>(),
            .status = std::string(tcc_status(integer_member(row, "auth_value"))),
            .last_modified = integer_member(row, "last_modified"),
            .scope = std::string(scope),
        });
    }
    return entries;
}

std::expected<std::vector<TccEntry>, TccDbError> query_tcc_access(const fs::path& database, std::string_view scope)
{
    // Probing before starting the tool gives a clear error code for a denial, where the tool
    // offers only message text.
    if (auto refused = open_probe(database))
        return std::unexpected(*refused);
    auto output = query_tcc_database(database, kCurrentQuery);
    // Any failure leads to the second query, not just a missing column, so a tool that hangs can
    // use up the time limit twice per database. The second error replaces the first and is the
    // only one examined.
    if (!output) {
        output = query_tcc_database(database, kOlderQuery);
        if (!output)
            return std::unexpected(TccDbError{.denied = names_a_denial(output.error())});
    }
    return parse_tcc_rows(*output, scope);
}

TccPermissions list_tcc_permissions(const std::optional<std::string>& home, const fs::path& system_database)
{
    TccPermissions out;
    // With HOME unset this stays at its defaults: not read and not denied.
    DatabaseRead user;
    if (home)
        user = append_database(fs::path(*home) / kUserTccDatabase, "user", out.entries);
    // The system's rows must be appended after the user's: the stable sort then keeps the user's
    // row first when both databases hold the same label and client.
    const DatabaseRead system = append_database(system_database, "system", out.entries);
    std::stable_sort(out.entries.begin(), out.entries.end(), [](const TccEntry& a, const TccEntry& b) {
        return std::tie(a.service_label, a.client) < std::tie(b.service_label, b.client);
    });
    decide_message(out, user, system);
    return out;
}

}  // namespace brisklane::privacy
