/*
 * Lists, reads, records and mails crash reports. Pending reports are files in the crashes
 * directory named by their ids, so listing and reading both test a name with is_valid_report_id
 * before using it. Sending follows a fixed order: parse the JSON, sanitise the text, copy it to
 * the clipboard, open a mailto: link, and only then delete the pending file. A failed parse or
 * mail start returns early, which keeps the file for another try.
 */
#include "app/crash_reports.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/file_read.h"
#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "platform/tool_table.h"

namespace brisklane::app {
namespace {

constexpr std::uint32_t clipboard_timeout_secs = 5;
constexpr std::chrono::seconds mail_wait{15};

// The program that opens the mail link: macOS's open, or the desktop's opener on Linux.
std::string mail_opener()
{
    return platform::tool_path("open") ? "open" : "xdg-open";
}

// The callback serves only where the tool table has no pbcopy. A pbcopy that fails or runs out of
// time does not fall back to it.
void copy_to_clipboard(const std::string& text, const std::function<void(std::string_view)>& set_clipboard)
{
    if (!platform::tool_path("pbcopy")) {
        if (set_clipboard)
            set_clipboard(text);
        return;
    }
    core::Command command{.program = "pbcopy", .stdin_bytes = text};
    (void)core::run_with_timeout(command, clipboard_timeout_secs);  // the clipboard is a convenience only
}

std::expected<void, std::string> open_mail_link(const std::string& link)
{
    const std::string program = mail_opener();
    if (!platform::tool_path(program))
        return std::unexpected("could not open mail client: " + platform::os_error_text(ENOENT));
    // Never stopped: the opener may wait for the mail program itself, which then is the
    // user's window with the message in it. One still running after the wait counts as opened.
    const auto run = core::run_detached(core::Command{.program = program, .args = {link}}, mail_wait);
    if (!run)
        return std::unexpected("could not open mail client: the program did not start");
    // An opener still running after the wait has no status and passes here; only a known non-zero
    // status is a failure.
    if (run->wait_status && *run->wait_status != 0)
        return std::unexpected("could not open mail client");
    return {};
}

void sanitize_fields(CrashReport& report)
{
    for (std::string* field : {&report.id, &report.kind, &report.timestamp, &report.message, &report.backtrace,
             &report.app_version, &report.macos_version, &report.arch})
        *field = sanitize_report(*field);
}

}  // namespace

std::vector<std::string> list_pending_crashes()
{
    std::vector<std::string> ids;
    const auto dir = crashes_dir();
    if (!dir)
        return ids;
    std::error_code error;
    std::filesystem::directory_iterator entries(*dir, error);
    if (error)
        return ids;
    // Passing error to the iterator keeps a failing folder from throwing. The ids gathered before
    // the failure are still sorted and returned.
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        if (core::is_valid_utf8(name) && is_valid_report_id(name))
            ids.push_back(name);
    }
    std::ranges::sort(ids);
    return ids;
}

std::expected<std::string, std::string> read_pending_crash(std::string_view id)
{
    // The id becomes part of a file path below, so it has to pass this test before the join.
    if (!is_valid_report_id(id))
        return std::unexpected("invalid report id");
    const auto dir = crashes_dir();
    if (!dir)
        return std::unexpected("no app data dir");
    auto text = core::read_file(*dir / std::string(id));
    if (!text)
        return std::unexpected(text.error());
    if (!core::is_valid_utf8(*text))
        return std::unexpected("stream did not contain valid UTF-8");
    return *text;
}

std::expected<void, std::string> save_js_crash(std::string_view message, std::string_view stack)
{
    auto report = new_crash_report("js_error", message, stack);
    return save_pending_crash(report);
}

std::string create_manual_report()
{
    return render_crash_report(new_crash_report("manual", "User-initiated problem report", ""));
}

// Works on bytes, not characters: a space becomes "%20", a newline "%0A", and the two UTF-8 bytes
// of "é" become "%C3%A9".
std::string percent_encode(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 0x7F would be negative and would format with a minus
        // sign, hence the cast.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved)
            out.push_back(c);
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

CrashMail build_crash_mail(const CrashReport& report)
{
    CrashMail mail;
    mail.subject = fmt::format("Brisklane {} Report", report.kind == "manual" ? "Problem" : "Crash");
    // The limit covers the rendered report alone; the note and headings come on top. Cutting
    // happens before percent_encode, so no "%XX" sequence is split.
    mail.body = "What I was doing:\n" + report.user_note + "\n\n--- Report (sanitized) ---\n"
        + truncate_chars(render_crash_report(report), 6000);
    mail.link = fmt::format("mailto:{}?subject={}&body={}", support_email, percent_encode(mail.subject), percent_encode(mail.body));
    return mail;
}

std::expected<void, std::string> send_crash_report(const std::optional<std::string>& id, std::string_view report_json,
    std::string_view note, const std::function<void(std::string_view)>& set_clipboard)
{
    auto report = parse_crash_report(report_json);
    if (!report)
        return std::unexpected("bad report: " + report.error());
    // The page hands the report back, so none of its text can be trusted to be clean.
    sanitize_fields(*report);
    report->user_note = sanitize_report(truncate_chars(note, 4000));

    // The copy comes before the mail step, so the text is already on the clipboard if no mail
    // program opens.
    copy_to_clipboard(render_crash_report(*report), set_clipboard);
    if (auto opened = open_mail_link(build_crash_mail(*report).link); !opened)
        return opened;
    // An error from this deletion is returned although the mail message has already been opened.
    // Without an id there is no stored file to remove.
    if (id)
        return delete_pending_crash(*id);
    return {};
}

}  // namespace brisklane::app
