#pragma once  // src/app/crash_reports.h: what the page does with pending crash reports

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/crash_handler.h"

namespace brisklane::app {

// Where reports are mailed. A setting of the build, not of the user.
inline constexpr std::string_view support_email = "support@brisklane.app";

// Identifiers of the pending reports, oldest first (byte order). A missing or unreadable
// folder gives an empty list; names that are not report identifiers are left out.
[[nodiscard]] std::vector<std::string> list_pending_crashes();

// The text of one report file, unparsed. Errors: "invalid report id", "no app data dir", the
// system's message.
[[nodiscard]] std::expected<std::string, std::string> read_pending_crash(std::string_view id);

// Records a script error of the page as a "js_error" report.
[[nodiscard]] std::expected<void, std::string> save_js_crash(std::string_view message, std::string_view stack);

// A "manual" report, rendered as its file would hold it but not written anywhere.
[[nodiscard]] std::string create_manual_report();

// RFC 3986 percent-encoding: every byte but ASCII letters, digits, "-", ".", "_" and "~"
// becomes "%XX" (upper-case hex).
[[nodiscard]] std::string percent_encode(std::string_view text);

struct CrashMail {
    std::string subject;
    std::string body;
    std::string link;  // mailto: with the subject and body encoded
};

// The message for a report whose note is already filled in and sanitised.
[[nodiscard]] CrashMail build_crash_mail(const CrashReport& report);

// Sends a report the user has seen: every text field of `report_json` (which the page
// supplies) is sanitised again, the note is cut and sanitised, the report goes to the
// clipboard and a new mail message opens in the user's mail program; then the pending report
// `id`, when given, is removed. The clipboard tool runs with a short time limit; the mail
// opener is waited for at most 15 seconds and never stopped (one still running then counts as
// opened). Blocks for as long; never call it on the main thread. Where pbcopy does not exist,
// `set_clipboard` (when given) takes the text. Errors: "bad report: <reader message>", "could
// not open mail client: <reason>" (the program could not start), "could not open mail
// client" (it failed), and those of delete_pending_crash. On a mail failure the report stays.
[[nodiscard]] std::expected<void, std::string> send_crash_report(const std::optional<std::string>& id,
    std::string_view report_json, std::string_view note,
    const std::function<void(std::string_view)>& set_clipboard = {});

}  // namespace brisklane::app
