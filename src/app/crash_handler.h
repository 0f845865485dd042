#pragma once  // src/app/crash_handler.h: crash records, the hook that writes them, and their sanitising

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "core/app_version.h"
#include "core/json.h"

namespace brisklane::app {

inline constexpr std::string_view crash_app_version = core::kAppVersion;
inline constexpr std::string_view crash_arch = "Apple Silicon (arm64)";

// One pending crash report; also the file's content. Every field is text.
struct CrashReport {
    std::string id;         // "pending_crash_<unix ms>.json", also the file name
    std::string kind;       // "rust_panic", "js_error" or "manual"
    std::string timestamp;  // RFC 3339, UTC, "+00:00"
    std::string message;
    std::string backtrace;
    std::string app_version;
    std::string macos_version;
    std::string arch;
    std::string user_note;
};

void to_json(core::Json& out, const CrashReport& report);

// The record as its file holds it: indented by two spaces, keys in declared order, no line
// end after the closing brace.
[[nodiscard]] std::string render_crash_report(const CrashReport& report);

// Reads a record back: every key but `user_note` is required and must be a string; a missing
// `user_note` is empty; other keys are ignored; a repeated key or bad JSON fails with the
// reader's message.
[[nodiscard]] std::expected<CrashReport, std::string> parse_crash_report(std::string_view json_text);

// A fresh record of `kind`, stamped now; message and backtrace are cut to 4000 characters,
// then sanitised. Never fails.
[[nodiscard]] CrashReport new_crash_report(std::string_view kind, std::string_view message, std::string_view backtrace);

// "crashes" in the data folder (core::app_data_dir), or nothing without a home
// folder. Does not create it.
[[nodiscard]] std::optional<std::filesystem::path> crashes_dir();

// Writes the record's file, private (0600 in a 0700 folder) and atomically, so a crash while
// writing never leaves half a record. A record already holding the same identifier (two
// crashes in one millisecond) is never replaced: the new record takes the next free
// millisecond, and `report.id` is updated to match. Errors: "no app data dir" without a home
// folder, otherwise the system's message. Blocks.
[[nodiscard]] std::expected<void, std::string> save_pending_crash(CrashReport& report);

// Removes one record. Errors, tested in this order: "invalid report id", "no app data dir",
// the system's message. A record that is already gone counts as removed.
[[nodiscard]] std::expected<void, std::string> delete_pending_crash(std::string_view id);

// "pending_crash_" ... ".json" made only of ASCII letters, digits, '.' and '_': a plain file
// name, never a path.
[[nodiscard]] bool is_valid_report_id(std::string_view id);

// The text unchanged when it has at most `max_chars` Unicode scalar values, otherwise its
// first `max_chars` of them followed by "… [truncated]".
[[nodiscard]] std::string truncate_chars(std::string_view text, std::size_t max_chars);

// Removes the user's identity from report text: the stored home-folder text (when at least
// two bytes long) becomes "~", then every "/Users/<name>" (the name ending at white space, a
// double quote or '/') becomes "~", except "/Users/Shared".
[[nodiscard]] std::string sanitize_report(std::string_view text);

// The home-folder text sanitize_report replaces. Stored once at start, before any thread
// that may crash exists; empty when there is no home folder.
void set_report_home(std::string home);

// The operating-system version the records carry, computed once. `sw_vers -productVersion`
// where that tool exists; elsewhere the PRETTY_NAME of /etc/os-release, else the kernel's name
// and release; "unknown" when nothing answers.
[[nodiscard]] const std::string& macos_version();

// The system as a sentence names it, computed once: "macOS <version>" where sw_vers answers,
// elsewhere macos_version's text as it stands ("Debian GNU/Linux 12 (bookworm)").
[[nodiscard]] const std::string& system_name();

// "<payload> at <file>:<line>", the message of a panic raised at `where`; the file as the
// build named it, without leading "./" and "../" (src/app/dispatcher.cpp).
[[nodiscard]] std::string panic_message(std::string_view payload, std::source_location where);

// The lines of a rendered backtrace that name the program's own code ("brisklane") and are
// not the crash hook's own frames ("crash_handler"), joined by line feeds.
[[nodiscard]] std::string filter_backtrace(std::string_view text);

// Writes a "rust_panic" record for `payload` raised at `where` (panic_message: the boundary
// that caught the failure, where the caller does not say otherwise) with the current thread's
// filtered backtrace. A record that cannot be written is lost silently. For every boundary
// that catches a failure.
void record_failure(std::string_view payload, std::source_location where = std::source_location::current());

// Makes every uncaught exception and std::terminate write a record first, then runs the
// terminate handler that was in place (which prints the usual message and aborts); such a
// record's message names the innermost frame of the program's own code as its place, which is
// all C++ keeps of where an exception came from. Also installs the records of fatal signals
// (install_signal_records). Once, at start.
void install_panic_hook();

}  // namespace brisklane::app
