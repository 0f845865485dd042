#include "safety/cleanup_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/text.h"
#include "core/time_text.h"
#include "core/uuid.h"
#include "core/wire_path.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "safety/history_index.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

// The sessions whose clean runs in this process. Process-wide by nature: the engine marks,
// listings and restore ask; this function is its one owner.
struct ActiveSessions {
    std::mutex mutex;
    std::vector<std::string> ids;
};
ActiveSessions& active_sessions()
{
    static ActiveSessions sessions;
    return sessions;
}

// Reads a manifest field as an integer of type T; JSON fractions, strings and out-of-range
// values are errors.
template <typename T>
std::expected<T, std::string> integer_field(const core::Json& value, std::string_view key)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(n);
        return std::unexpected(fmt::format("invalid value: integer `{}` out of range for field `{}`", n, key));
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (std::numeric_limits<T>::is_signed || n >= 0)
            return static_cast<T>(n);
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected an unsigned integer for field `{}`", n, key));
    }
    return std::unexpected(fmt::format("invalid type: {}, expected an integer for field `{}`", value.type_name(), key));
}

std::expected<std::string, std::string> string_field(const core::Json& value, std::string_view key)
{
    if (!value.is_string())
        return std::unexpected(fmt::format("invalid type: {}, expected a string for field `{}`", value.type_name(), key));
    return value.get<std::string>();
}

// A path or name field: a string in the wire form, read back to the bytes it names.
std::expected<std::string, std::string> path_field(const core::Json& value, std::string_view key)
{
    auto text = string_field(value, key);
    if (!text)
        return text;
    auto bytes = core::path_from_wire(*text);
    if (!bytes)
        return std::unexpected(fmt::format("invalid value: {} for field `{}`", bytes.error(), key));
    return bytes;
}

// The member `key` of `object`: missing is an error unless `optional`, and null counts as missing then.
std::expected<const core::Json*, std::string> member(const core::Json& object, std::string_view key, bool optional)
{
    const auto it = object.find(key);
    if (it == object.end() || (optional && it->is_null())) {
        if (optional)
            return nullptr;
        return std::unexpected(fmt::format("missing field `{}`", key));
    }
    return &*it;
}

#define BL_TRY_ASSIGN(target, expr)                   \
    do {                                              \
        auto bl_result = (expr);                      \
        if (!bl_result)                               \
            return std::unexpected(bl_result.error()); \
        target = std::move(*bl_result);               \
    } while (false)

std::expected<DeletedFile, std::string> read_deleted_file(const core::Json& value)
{
    if (!value.is_object())
        return std::unexpected(fmt::format("invalid type: {}, expected struct DeletedFile", value.type_name()));
    DeletedFile file;
    const core::Json* field = nullptr;
    BL_TRY_ASSIGN(field, member(value, "original_path", false));
    BL_TRY_ASSIGN(file.original_path, path_field(*field, "original_path"));
    BL_TRY_ASSIGN(field, member(value, "size", false));
    BL_TRY_ASSIGN(file.size, integer_field<std::uint64_t>(*field, "size"));
    BL_TRY_ASSIGN(field, member(value, "category", false));
    BL_TRY_ASSIGN(file.category, string_field(*field, "category"));
    BL_TRY_ASSIGN(field, member(value, "trashed_name", true));
    if (field != nullptr)
        BL_TRY_ASSIGN(file.trashed_name, path_field(*field, "trashed_name"));
    BL_TRY_ASSIGN(field, member(value, "trash_folder", true));
    if (field != nullptr)
        BL_TRY_ASSIGN(file.trash_folder, path_field(*field, "trash_folder"));
    BL_TRY_ASSIGN(field, member(value, "length", true));
    if (field != nullptr)
        BL_TRY_ASSIGN(file.length, integer_field<std::uint64_t>(*field, "length"));
    return file;
}

std::expected<CleanupSession, std::string> read_session_object(const core::Json& value)
{
    if (!value.is_object())
        return std::unexpected(fmt::format("invalid type: {}, expected struct CleanupSession", value.type_name()));
    CleanupSession session;
    const core::Json* field = nullptr;
    BL_TRY_ASSIGN(field, member(value, "session_id", false));
    BL_TRY_ASSIGN(session.session_id, string_field(*field, "session_id"));
    BL_TRY_ASSIGN(field, member(value, "timestamp", false));
    BL_TRY_ASSIGN(session.timestamp, string_field(*field, "timestamp"));
    BL_TRY_ASSIGN(field, member(value, "unix_timestamp", false));
    BL_TRY_ASSIGN(session.unix_timestamp, integer_field<std::int64_t>(*field, "unix_timestamp"));
    BL_TRY_ASSIGN(field, member(value, "cleanup_type", false));
    BL_TRY_ASSIGN(session.cleanup_type, string_field(*field, "cleanup_type"));
    BL_TRY_ASSIGN(field, member(value, "deleted_files", false));
    if (!field->is_array())
        return std::unexpected(fmt::format("invalid type: {}, expected a sequence for field `deleted_files`", field->type_name()));
    for (const core::Json& entry : *field) {
        DeletedFile file;
        BL_TRY_ASSIGN(file, read_deleted_file(entry));
        session.deleted_files.push_back(std::move(file));
    }
    BL_TRY_ASSIGN(field, member(value, "total_bytes_freed", false));
    BL_TRY_ASSIGN(session.total_bytes_freed, integer_field<std::uint64_t>(*field, "total_bytes_freed"));
    BL_TRY_ASSIGN(field, member(value, "status", false));
    BL_TRY_ASSIGN(session.status, string_field(*field, "status"));
    BL_TRY_ASSIGN(field, member(value, "pid", true));
    if (field != nullptr)
        BL_TRY_ASSIGN(session.pid, integer_field<std::uint32_t>(*field, "pid"));
    return session;
}

#undef BL_TRY_ASSIGN

// One journal line read back: which item, where it went, and whether the move was only intended.
struct JournalEntry {
    std::string original;
    JournalMove move;
    bool intent = false;
};

// The entry of a parsed line, or nothing for a line of any other shape; a path whose wire form
// is malformed makes a line of another shape too, so it names no move rather than a wrong one.
std::optional<JournalEntry> read_journal_line(const core::Json& line)
{
    if (!line.is_array() || line.size() < 2 || line.size() > 4
        || !std::all_of(line.begin(), line.end(), [](const core::Json& v) { return v.is_string(); }))
        return std::nullopt;
    const auto text = [&](std::size_t i) -> const std::string& { return line[i].get_ref<const std::string&>(); };
    const bool intent = line.size() >= 3 && text(2) == "intent";
    // A folder is an absolute path, so it never reads as the word of an intent line.
    if (!intent && line.size() == 4)
        return std::nullopt;
    auto original = core::path_from_wire(text(0));
    auto name = core::path_from_wire(text(1));
    if (!original || !name)
        return std::nullopt;
    JournalEntry entry{std::move(*original), JournalMove{std::move(*name), std::nullopt}, intent};
    if (line.size() == (intent ? 4u : 3u)) {
        auto folder = core::path_from_wire(text(line.size() - 1));
        if (!folder || !folder->starts_with('/'))
            return std::nullopt;
        entry.move.folder = std::move(*folder);
    }
    return entry;
}

// A text as a JSON string, as the library's dump writes it: a quotation mark, a backslash and the
// control characters escaped, everything else as itself. Text that is not UTF-8 (never a path,
// which is in the wire form) goes through the library, which replaces what does not decode.
void append_json_string(std::string& out, std::string_view text)
{
    if (!core::is_valid_utf8(text)) {
        out += core::dump_compact(core::Json(std::string(text)));
        return;
    }
    out += '"';
    while (!text.empty()) {
        // Most texts need no escape at all: the plain run goes in one append.
        const auto plain = std::find_if(text.begin(), text.end(), [](char c) {
            return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        });
        const auto run = static_cast<std::size_t>(plain - text.begin());
        out.append(text.data(), run);
        text.remove_prefix(run);
        if (text.empty())
            break;
        const char c = text.front();
        text.remove_prefix(1);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));  // the other control characters
        }
    }
    out += '"';
}

// One line of a move journal: the texts as a compact JSON array and a line break, the bytes the
// library's compact dump of that array gives. A clean writes two lines per item, so they are
// written directly too.
std::string journal_text(std::initializer_list<std::string_view> fields)
{
    std::string line = "[";
    for (const std::string_view field : fields) {
        if (line.size() > 1)
            line += ',';
        append_json_string(line, field);
    }
    line += "]\n";
    return line;
}

// One entry of `deleted_files` in the manifest's layout.
void append_entry(std::string& out, const DeletedFile& file)
{
    out += "    {\n      \"original_path\": ";
    append_json_string(out, core::wire_path(file.original_path));
    out += ",\n      \"size\": ";
    out += std::to_string(file.size);
    out += ",\n      \"category\": ";
    append_json_string(out, file.category);
    out += ",\n      \"trashed_name\": ";
    if (file.trashed_name)
        append_json_string(out, core::wire_path(*file.trashed_name));
    else
        out += "null";
    if (file.length) {
        out += ",\n      \"length\": ";
        out += std::to_string(*file.length);
    }
    if (file.trash_folder) {
        out += ",\n      \"trash_folder\": ";
        append_json_string(out, core::wire_path(*file.trash_folder));
    }
    out += "\n    }";
}

}  // namespace

void to_json(core::Json& out, const DeletedFile& file)
{
    out = core::Json::object();
    out["original_path"] = core::wire_path(file.original_path);
    out["size"] = file.size;
    out["category"] = file.category;
    out["trashed_name"] = file.trashed_name ? core::Json(core::wire_path(*file.trashed_name)) : core::Json(nullptr);
    if (file.length)
        out["length"] = *file.length;
    if (file.trash_folder)
        out["trash_folder"] = core::wire_path(*file.trash_folder);
}

void to_json(core::Json& out, const CleanupSession& session)
{
    out = core::Json::object();
    out["session_id"] = session.session_id;
    out["timestamp"] = session.timestamp;
    out["unix_timestamp"] = session.unix_timestamp;
    out["cleanup_type"] = session.cleanup_type;
    out["deleted_files"] = core::Json::array();
    for (const DeletedFile& file : session.deleted_files)
        out["deleted_files"].push_back(core::Json(file));
    out["total_bytes_freed"] = session.total_bytes_freed;
    out["status"] = session.status;
    if (session.pid)
        out["pid"] = *session.pid;
}

std::expected<fs::path, std::string> history_dir()
{
    // A relative home would put the history under whatever folder the process happens to run in.
    const auto data = core::app_data_dir();
    if (!data || !data->is_absolute())
        return std::unexpected("HOME not set");
    const fs::path dir = *data / "history";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return std::unexpected(platform::os_error_text(ec.value()));
    if (::chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return dir;
}

bool is_manifest_name(const fs::path& name)
{
    const std::string text = name.filename().string();
    return text.size() > 5 && text.ends_with(".json");
}

std::expected<fs::path, std::string> session_file_path(std::string_view session_id)
{
    const auto id = core::parse_uuid(session_id);
    if (!id)
        return std::unexpected("Invalid session id: " + std::string(session_id));
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    return *dir / (core::uuid_text(*id) + ".json");
}

fs::path moves_journal_path(const fs::path& manifest)
{
    fs::path journal = manifest;
    journal.replace_extension("moves");
    return journal;
}

std::string manifest_text(const CleanupSession& session)
{
    // Written straight out rather than through a JSON value: a manifest of 200,000 items took
    // over a second to build as a value and dump. The bytes are those of the value's dump(2).
    std::size_t expected = 512;
    for (const DeletedFile& file : session.deleted_files)
        expected += 200 + file.original_path.size() + file.category.size() + file.trashed_name.value_or("").size()
                    + file.trash_folder.value_or("").size();
    std::string out;
    out.reserve(expected);
    out += "{\n  \"session_id\": ";
    append_json_string(out, session.session_id);
    out += ",\n  \"timestamp\": ";
    append_json_string(out, session.timestamp);
    out += ",\n  \"unix_timestamp\": ";
    out += std::to_string(session.unix_timestamp);
    out += ",\n  \"cleanup_type\": ";
    append_json_string(out, session.cleanup_type);
    out += ",\n  \"deleted_files\": ";
    if (session.deleted_files.empty())
        out += "[]";
    for (std::size_t i = 0; i < session.deleted_files.size(); ++i) {
        out += i == 0 ? "[\n" : ",\n";
        append_entry(out, session.deleted_files[i]);
    }
    if (!session.deleted_files.empty())
        out += "\n  ]";
    out += ",\n  \"total_bytes_freed\": ";
    out += std::to_string(session.total_bytes_freed);
    out += ",\n  \"status\": ";
    append_json_string(out, session.status);
    if (session.pid) {
        out += ",\n  \"pid\": ";
        out += std::to_string(*session.pid);
    }
    out += "\n}";
    return out;
}

std::expected<std::string, std::string> write_session_manifest(const CleanupSession& session)
{
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    // The temporary file, its rename and the folder sync happen inside one call: a failure
    // anywhere leaves the previous manifest complete.
    const std::string name = session.session_id + ".json";
    auto written = core::replace_file_private(*dir / name, manifest_text(session));
    if (!written)
        return std::unexpected((written.error().step == core::AtomicWriteStep::Temporary ? "Failed to write temp manifest: "
                                                                                         : "Failed to finalize manifest: ")
                               + written.error().text);
    auto pruned = prune_history(core::unix_seconds_now(), WrittenManifest{name, session.unix_timestamp});
    if (!pruned)
        std::cerr << "History auto-prune failed (continuing): " << pruned.error() << '\n';
    return session.session_id;
}

std::expected<CleanupSession, std::string> read_session_manifest(std::string_view text)
{
    auto json = core::parse_json_strict(text);
    if (!json)
        return std::unexpected(json.error());
    return read_session_object(*json);
}

std::expected<void, int> remove_session_file(const fs::path& manifest)
{
    ::unlink(moves_journal_path(manifest).c_str());
    if (::unlink(manifest.c_str()) != 0)
        return std::unexpected(errno);
    return {};
}

std::expected<void, std::string> delete_session_files(std::string_view session_id)
{
    auto path = session_file_path(session_id);
    if (!path)
        return std::unexpected(path.error());
    auto removed = remove_session_file(*path);
    if (!removed)
        return std::unexpected("Failed to delete session: " + platform::os_error_text(removed.error()));
    return {};
}

bool is_session_active(const CleanupSession& session)
{
    if (session.pid && *session.pid != static_cast<std::uint32_t>(::getpid())) {
        const auto pid = static_cast<std::int32_t>(*session.pid);
        return pid >= 1 && ::kill(pid, 0) == 0;
    }
    ActiveSessions& active = active_sessions();
    std::lock_guard lock(active.mutex);
    return std::find(active.ids.begin(), active.ids.end(), session.session_id) != active.ids.end();
}

std::string mark_session_active(std::string_view session_id)
{
    ActiveSessions& active = active_sessions();
    std::lock_guard lock(active.mutex);
    active.ids.emplace_back(session_id);
    return std::string(session_id);
}

void unmark_session_active(std::string_view session_id)
{
    ActiveSessions& active = active_sessions();
    std::lock_guard lock(active.mutex);
    std::erase(active.ids, session_id);
}

std::string journal_line(std::string_view original_path, std::string_view trashed_name)
{
    return journal_text({core::wire_path(original_path), core::wire_path(trashed_name)});
}

std::string journal_line(std::string_view original_path, std::string_view trashed_name, std::string_view folder)
{
    return journal_text({core::wire_path(original_path), core::wire_path(trashed_name), core::wire_path(folder)});
}

std::string journal_intent_line(std::string_view original_path, std::string_view trashed_name)
{
    return journal_text({core::wire_path(original_path), core::wire_path(trashed_name), "intent"});
}

std::string journal_intent_line(std::string_view original_path, std::string_view trashed_name, std::string_view folder)
{
    return journal_text({core::wire_path(original_path), core::wire_path(trashed_name), "intent", core::wire_path(folder)});
}

std::expected<void, std::string> append_journal_line(const fs::path& journal, std::string_view line, JournalSync sync)
{
    platform::UniqueFd fd(::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(platform::os_error_text(errno));
    // One write in append mode: lines of parallel writers never interleave.
    const ssize_t written = ::write(fd.get(), line.data(), line.size());
    if (written < 0)
        return std::unexpected(platform::os_error_text(errno));
    if (static_cast<std::size_t>(written) != line.size())
        return std::unexpected("failed to write whole buffer");
    // Without the sync a power loss could keep the moved item but lose the name it got.
    if (sync == JournalSync::Data && ::fdatasync(fd.get()) != 0)
        return std::unexpected(platform::os_error_text(errno));
    return {};
}

std::map<std::string, JournalMove> read_journal_moves(const fs::path& journal)
{
    const auto text = core::read_file(journal);
    return text ? parse_journal_moves(*text) : std::map<std::string, JournalMove>{};
}

std::map<std::string, std::string> read_moves_journal(const fs::path& journal)
{
    const auto text = core::read_file(journal);
    return text ? parse_moves_journal(*text) : std::map<std::string, std::string>{};
}

std::map<std::string, JournalMove> parse_journal_moves(std::string_view text)
{
    std::map<std::string, JournalMove> confirmed;
    std::map<std::string, JournalMove> intended;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        auto line = core::parse_json_strict(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!line)
            continue;
        auto read = read_journal_line(*line);
        if (!read)
            continue;
        (read->intent ? intended : confirmed)[std::move(read->original)] = std::move(read->move);
    }
    for (auto& [path, move] : confirmed)
        intended[path] = std::move(move);
    return intended;
}

std::map<std::string, std::string> parse_moves_journal(std::string_view text)
{
    std::map<std::string, std::string> names;
    for (auto& [path, move] : parse_journal_moves(text))
        names[path] = std::move(move.name);
    return names;
}

}  // namespace brisklane::safety
