/*
 * Builds crash records, strips the user's identity from them and keeps them as one JSON file each.
 * Failures arrive two ways: record_failure for those a boundary caught, and on_terminate for those
 * nobody caught. Both collect the thread's own frames, then go through write_record,
 * new_crash_report and save_pending_crash. The home text and the previous terminate handler are
 * process-wide state, so set_report_home and install_panic_hook belong at start, before anything
 * can fail. Reading and deleting records use the same identifier rules as writing them.
 */
#include "app/crash_handler.h"

#include "app/signal_records.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/time_text.h"
#include "core/uuid.h"
#include "platform/os_error.h"
#include "platform/tool_table.h"

namespace brisklane::app {
namespace {

// Identifiers are built, checked and renumbered from these two pieces, so changing either makes
// records already on disk invalid to delete_pending_crash.
constexpr std::string_view id_prefix = "pending_crash_";
constexpr std::string_view id_suffix = ".json";
// Counted in characters, not bytes, and applied to the message and the backtrace separately.
constexpr std::size_t max_text_chars = 4000;

// The process-wide home text: written once at start, read by every sanitising call.
struct ReportHome {
    std::mutex mutex;
    std::string text;
};

// A local static is built on first use, so it is ready whichever caller comes first.
ReportHome& report_home()
{
    static ReportHome home;
    return home;
}

// Returns a copy, so the lock is held only for the copying and not while a long report is
// searched.
std::string stored_home()
{
    auto& home = report_home();
    std::lock_guard lock(home.mutex);
    return home.text;
}

// `from` must not be empty: an empty text is found at every position, and the loop would never
// end. sanitize_report ensures this with its length check.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        // g++ 12 warns of an unbounded and of an overlapping memcpy inside this replace, false
        // positives: the length is the view's own, and replace copies overlapping text apart.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        text.replace(at, from.size(), to);
#pragma GCC diagnostic pop
        // Steps over the inserted text so it is never searched again. With "/home/ann" replaced by
        // "~", "/home/ann/x" becomes "~/x" and the search goes on at 1.
        at += to.size();
    }
}

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead)
{
    // Bytes from 0xF8 up fail this test and get 1 from the next branch; continuation bytes 0x80 to
    // 0xBF fall through to the last return. For example, 0xE2 gives 3.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Where the user-name part after "/Users/" ends: at white space, '"' or '/'.
std::size_t user_name_end(std::string_view text, std::size_t from)
{
    std::size_t at = from;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"' || c == '/')
            break;
        // A sequence cut off at the end of the text is shortened to what is left. Without this the
        // returned position could lie past the end, and the final substr in replace_user_folders
        // would throw.
        const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(c)), text.size() - at);
        // The whole sequence is tested, not its first byte, so that a blank of several bytes can
        // end the name too.
        if (core::is_blank(text.substr(at, length)))
            break;
        at += length;
    }
    return at;
}

// Copies the text between matches and writes "~" for each folder. In "/Users/ann/x" the name runs
// from 7 to 10, so the result is "~/x"; "/Users/Shared/x" stays as it is. An empty name is
// replaced as well.
std::string replace_user_folders(std::string_view text)
{
    constexpr std::string_view users = "/Users/";
    std::string out;
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = text.find(users, copied)) != std::string_view::npos) {
        out.append(text.substr(copied, at - copied));
        const std::size_t name_start = at + users.size();
        const std::size_t name_end = user_name_end(text, name_start);
        if (text.substr(name_start, name_end - name_start) == "Shared")
            out.append(text.substr(at, name_end - at));
        else
            out.push_back('~');
        // Continues right after the name, whose closing character is not consumed: it may be the
        // slash that starts another match.
        copied = name_end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string read_os_release_name()
{
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with("PRETTY_NAME="))
            continue;
        // 12 is the length of "PRETTY_NAME=".
        std::string value = line.substr(12);
        // Only a matching pair of quotes is removed; the size test keeps a lone quote from being
        // taken for both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    // Also reached when the file cannot be opened; the empty text sends compute_os_version on to
    // uname.
    return {};
}

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The version text, and whether sw_vers gave it (a macOS version number without the name).
struct OsVersion {
    std::string text;
    // Stays false for "unknown", so system_name never puts "macOS" before a version that was not
    // found.
    bool from_sw_vers = false;
};

OsVersion compute_os_version()
{
    // Where the tool exists, its answer is final: if it fails, the Linux sources below are not
    // tried.
    if (platform::tool_path("sw_vers")) {
        auto output = core::run_capture("sw_vers", {"-productVersion"}, 10);
        if (!output)
            return {"unknown"};
        return {trim(*output), true};
    }
    // Linux has no sw_vers; the distribution's own name says the same kind of thing.
    if (auto name = read_os_release_name(); !name.empty())
        return {name};
    utsname system{};
    if (::uname(&system) == 0)
        return {fmt::format("{} {}", system.sysname, system.release)};
    return {"unknown"};
}

const OsVersion& os_version()
{
    // Initialised once even when several threads ask together. An "unknown" answer is kept too, so
    // a failed query is not repeated while the process runs.
    static const OsVersion version = compute_os_version();
    return version;
}

std::string report_id(std::int64_t millis)
{
    return fmt::format("{}{}{}", id_prefix, millis, id_suffix);
}

// `required` matters only for an absent key. A key that is present with null or a number is an
// error even when the field is optional.
std::expected<std::string, std::string> read_string_field(const core::Json& object, std::string_view key, bool required)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required)
            return std::unexpected(fmt::format("missing field `{}`", key));
        return std::string();
    }
    if (!found->is_string())
        return std::unexpected(fmt::format("invalid type: {}, expected a string", found->dump()));
    return found->get<std::string>();
}

// Frames of this namespace are the hook's own and are filtered out of every record.
namespace crash_handler {

std::string frame_text(void* address, int index)
{
    Dl_info info{};
    std::string symbol = "??";
    std::string module = "??";
    std::uintptr_t offset = 0;
    if (::dladdr(address, &info) != 0) {
        if (info.dli_fname != nullptr)
            module = std::filesystem::path(info.dli_fname).filename().string();
        // Measured from where the module was loaded, so the number stays the same between runs
        // that load it at different addresses.
        offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        if (info.dli_sname != nullptr) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            // Names that are not mangled C++ names, such as those of C functions, fail to demangle
            // and are shown as they are. The demangled buffer comes from malloc, hence the free
            // below, which accepts null.
            symbol = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
            std::free(demangled);
        }
    }
    if (symbol == "??")
        return fmt::format("  {}: {}+0x{:x}", index, module, offset);  // the executable exports no names
    return fmt::format("  {}: {} ({}+0x{:x})", index, symbol, module, offset);
}

// Innermost frame first, one line each, at most 64 frames; deeper callers are left out.
std::string capture_backtrace()
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += frame_text(frames[i], i);
        text += '\n';
    }
    return text;
}

// The current thread's frames in the program's own code. The first frames are this function,
// capture_backtrace and the caller, which the names alone cannot exclude when the executable
// exports no symbols.
std::string own_frames()
{
    // Lines are dropped after numbering, so the ones that remain keep their original index and the
    // first of them is at least 3.
    std::string frames = capture_backtrace();
    for (int skip = 0; skip < 3; ++skip)
        if (const auto end = frames.find('\n'); end != std::string::npos)
            frames.erase(0, end + 1);
    return filter_backtrace(frames);
}

void write_record(std::string_view message, const std::string& frames)
{
    // Needs to be a variable: save_pending_crash takes it by reference and may change its
    // identifier.
    auto report = new_crash_report("rust_panic", message, frames);
    (void)save_pending_crash(report);
}

// The place the first line names: "brisklane+0x2a" of "  1: brisklane+0x2a".
std::string innermost_frame(std::string_view frames)
{
    std::string_view first = frames.substr(0, frames.find('\n'));
    // The first ": " is the one after the frame's index. The "::" inside a symbol does not match,
    // as no space follows its first colon.
    if (const auto colon = first.find(": "); colon != std::string_view::npos)
        first.remove_prefix(colon + 2);
    return first.empty() ? std::string("an unknown place") : std::string(first);
}

// Null until install_panic_hook stores the handler it replaced; on_terminate checks for that.
std::terminate_handler& previous_handler()
{
    static std::terminate_handler handler = nullptr;
    return handler;
}

std::string current_exception_text()
{
    const auto current = std::current_exception();
    if (!current)
        return "terminate called without an active exception";
    try {
        // Rethrowing is how the stored exception's type is recovered; only those derived from
        // std::exception carry a text.
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "panic with non-string payload";
    }
}

// Writes the record before handing over, because the previous handler normally ends the process
// and nothing after it would run.
[[noreturn]] void on_terminate()
{
    const std::string frames = own_frames();
    write_record(current_exception_text() + " at " + innermost_frame(frames), frames);
    note_crash_recorded();  // the abort that follows is this same crash
    if (auto previous = previous_handler())
        previous();
    // A terminate handler must not return; this covers both a missing previous handler and one
    // that comes back.
    std::abort();
}

}  // namespace crash_handler
}  // namespace

void to_json(core::Json& out, const CrashReport& r)
{
    out = {{"id", r.id}, {"kind", r.kind}, {"timestamp", r.timestamp}, {"message", r.message},
        {"backtrace", r.backtrace}, {"app_version", r.app_version}, {"macos_version", r.macos_version},
        {"arch", r.arch}, {"user_note", r.user_note}};
}

std::string render_crash_report(const CrashReport& report)
{
    // Bytes that are not valid UTF-8 are written as the replacement character. The default setting
    // would throw, and this can run while the process is already terminating.
    return core::Json(report).dump(2, ' ', false, core::Json::error_handler_t::replace);
}

std::expected<CrashReport, std::string> parse_crash_report(std::string_view json_text)
{
    auto parsed = core::parse_json_strict(json_text);
    if (!parsed)
        return std::unexpected(parsed.error());
    if (!parsed->is_object())
        return std::unexpected("invalid type: expected struct CrashReport");
    CrashReport report;
    // Pairs each key with the member it fills. The keys must match those in to_json, and their
    // order decides which problem is reported first: with `id` and `kind` both missing, the error
    // names `id`.
    const std::pair<std::string_view, std::string*> fields[] = {{"id", &report.id}, {"kind", &report.kind},
        {"timestamp", &report.timestamp}, {"message", &report.message}, {"backtrace", &report.backtrace},
        {"app_version", &report.app_version}, {"macos_version", &report.macos_version}, {"arch", &report.arch},
        {"user_note", &report.user_note}};
    for (const auto& [key, target] : fields) {
        auto value = read_string_field(*parsed, key, key != "user_note");
        if (!value)
            return std::unexpected(value.error());
        *target = std::move(*value);
    }
    return report;
}

CrashReport new_crash_report(std::string_view kind, std::string_view message, std::string_view backtrace)
{
    const auto now = core::unix_now();
    // Whole milliseconds, the rest cut off: 1700000000 s and 123456789 ns give 1700000000123.
    const std::int64_t millis = now.seconds * 1000 + now.nanos / 1'000'000;
    CrashReport report;
    report.id = report_id(millis);
    report.kind = std::string(kind);
    report.timestamp = core::rfc3339_utc(now);
    report.message = sanitize_report(truncate_chars(message, max_text_chars));
    report.backtrace = sanitize_report(truncate_chars(backtrace, max_text_chars));
    report.app_version = std::string(crash_app_version);
    report.macos_version = macos_version();
    report.arch = std::string(crash_arch);
    return report;
}

std::optional<std::filesystem::path> crashes_dir()
{
    auto data = core::app_data_dir();
    if (!data)
        return std::nullopt;
    return *data / "crashes";
}

std::expected<void, std::string> save_pending_crash(CrashReport& report)
{
    const auto dir = crashes_dir();
    if (!dir)
        return std::unexpected("no app data dir");
    // Staged under a name of its own, then linked in: link() never replaces an existing
    // record, which rename() would.
    const auto staging = *dir / (".incoming_" + core::uuid_text(core::new_uuid_v4()) + ".tmp");
    std::int64_t millis = 0;
    const auto digits = std::string_view(report.id).substr(id_prefix.size());
    // from_chars stops at the first character that is not a digit, so the ".json" end does no
    // harm. A valid identifier without a number, such as "pending_crash_abc.json", is not
    // renumbered, and a clash on it is an error.
    const bool numbered = is_valid_report_id(report.id) && std::from_chars(digits.data(), digits.data() + digits.size(), millis).ec == std::errc();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Written anew on each attempt: the staging file is removed after every link, and the
        // identifier inside the record must match its file name.
        if (auto written = core::write_atomic_private(staging, render_crash_report(report)); !written)
            return std::unexpected(written.error());
        const auto target = *dir / report.id;
        const int linked = ::link(staging.c_str(), target.c_str());
        // Kept before the removal below, which may overwrite errno.
        const int link_errno = errno;
        std::error_code ignored;
        // Removes only the staging name. After a successful link the record lives on under its
        // target name.
        std::filesystem::remove(staging, ignored);
        if (linked == 0)
            return {};
        if (link_errno != EEXIST || !numbered)
            return std::unexpected(platform::os_error_text(link_errno));
        // Moves on by one millisecond: if 1700000000123 is taken, 1700000000124 is tried next.
        // Only the identifier moves; the timestamp field keeps the real time.
        report.id = report_id(++millis);
    }
    return std::unexpected(platform::os_error_text(EEXIST));
}

std::expected<void, std::string> delete_pending_crash(std::string_view id)
{
    // Checked before the path is built, so an identifier with a slash can never reach unlink.
    if (!is_valid_report_id(id))
        return std::unexpected("invalid report id");
    const auto dir = crashes_dir();
    if (!dir)
        return std::unexpected("no app data dir");
    const auto path = *dir / std::string(id);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(platform::os_error_text(errno));
    return {};
}

bool is_valid_report_id(std::string_view id)
{
    // The two pieces cannot overlap, as one ends in '_' and the other starts with '.'. The part
    // between them may be empty or hold letters.
    if (!id.starts_with(id_prefix) || !id.ends_with(id_suffix))
        return false;
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

std::string truncate_chars(std::string_view text, std::size_t max_chars)
{
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;  // continuation byte
        // Tested when the next character starts, so the cut never splits a sequence and a text of
        // exactly the limit stays whole. With a limit of 2, "ab" is unchanged and "abc" becomes
        // "ab" plus the mark.
        if (chars == max_chars)
            return std::string(text.substr(0, at)) + "\u2026 [truncated]";
        ++chars;
    }
    return std::string(text);
}

std::string sanitize_report(std::string_view text)
{
    std::string out(text);
    // The home goes first because a user name may contain a space: with home "/Users/ann lee",
    // "/Users/ann lee/x" becomes "~/x", while the general rule alone would leave "~ lee/x". A home
    // of just "/" is skipped, or every slash would turn into "~".
    if (const auto home = stored_home(); home.size() >= 2)
        replace_all(out, home, "~");
    return replace_user_folders(out);
}

void set_report_home(std::string home)
{
    auto& stored = report_home();
    std::lock_guard lock(stored.mutex);
    stored.text = std::move(home);
}

const std::string& macos_version() { return os_version().text; }

const std::string& system_name()
{
    // For example "14.5" from sw_vers becomes "macOS 14.5".
    static const std::string name = os_version().from_sw_vers ? "macOS " + os_version().text : os_version().text;
    return name;
}

std::string panic_message(std::string_view payload, std::source_location where)
{
    std::string_view file = where.file_name();
    // Each round drops one leading step up to its slash, so "../../src/a.cpp" becomes "src/a.cpp".
    while (file.starts_with("./") || file.starts_with("../"))
        file.remove_prefix(file.find('/') + 1);
    return fmt::format("{} at {}:{}", payload, file, where.line());
}

std::string filter_backtrace(std::string_view text)
{
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Frames without a symbol still carry the module name, so the executable's own frames pass
        // this test even when it exports no names.
        if (line.find("brisklane") != std::string_view::npos && line.find("crash_handler") == std::string_view::npos) {
            if (!kept.empty())
                kept += '\n';
            kept += line;
        }
        start = end + 1;
    }
    return kept;
}

// Returns after writing, so the boundary that caught the failure can carry on, unlike
// on_terminate.
void record_failure(std::string_view payload, std::source_location where)
{
    crash_handler::write_record(panic_message(payload, where), crash_handler::own_frames());
}

void install_panic_hook()
{
    // A second call would store on_terminate as its own previous handler, and it would then call
    // itself without end.
    crash_handler::previous_handler() = std::set_terminate(crash_handler::on_terminate);
    install_signal_records();
}

}  // namespace brisklane::app
