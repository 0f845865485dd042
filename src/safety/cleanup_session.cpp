#include "safety/cleanup_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "platform/os_error.h"
#include "platform/unique_fd.h"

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
    BL_TRY_ASSIGN(file.original_path, string_field(*field, "original_path"));
    BL_TRY_ASSIGN(field, member(value, "size", false));
    BL_TRY_ASSIGN(file.size, integer_field<std::uint64_t>(*field, "size"));
    BL_TRY_ASSIGN(field, member(value, "category", false));
    BL_TRY_ASSIGN(file.category, string_field(*field, "category"));
    BL_TRY_ASSIGN(field, member(value, "trashed_name", true));
    if (field != nullptr)
        BL_TRY_ASSIGN(file.trashed_name, string_field(*field, "trashed_name"));
    BL_TRY_ASSIGN(field, member(value, "trash_folder", true));
    if (field != nullptr)
        BL_TRY_ASSIGN(file.trash_folder, string_field(*field, "trash_folder"));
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

// One manifest of the folder. A file that cannot be read as text is never taken for a
// malformed manifest: it is kept, whatever it holds.
struct ListedManifest {
    fs::path path;
    bool readable = true;
    std::string read_error;                              // when not readable
    std::expected<CleanupSession, std::string> session;  // when readable: the record or the reader's message
};

// Every manifest of the folder in listing order, read and parsed; unreadable folder entries
// are reported through `on_bad_entry`.
template <typename OnBadEntry>
std::expected<std::vector<ListedManifest>, std::string> list_manifests(const fs::path& dir, OnBadEntry on_bad_entry)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return std::unexpected("Failed to read history dir: " + platform::os_error_text(ec.value()));
    std::vector<ListedManifest> manifests;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            on_bad_entry(ec);
            break;
        }
        const fs::path path = it->path();
        if (!is_manifest_name(path.filename()))
            continue;
        ListedManifest listed{path, true, {}, std::unexpected(std::string())};
        auto text = core::read_file(path);
        if (!text || !core::is_valid_utf8(*text)) {
            listed.readable = false;
            listed.read_error = text ? "stream did not contain valid UTF-8" : text.error();
        } else {
            listed.session = read_session_manifest(*text);
        }
        manifests.push_back(std::move(listed));
    }
    return manifests;
}

void sync_folder(const fs::path& dir)
{
    platform::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

}  // namespace

void to_json(core::Json& out, const DeletedFile& file)
{
    out = core::Json::object();
    out["original_path"] = file.original_path;
    out["size"] = file.size;
    out["category"] = file.category;
    out["trashed_name"] = file.trashed_name ? core::Json(*file.trashed_name) : core::Json(nullptr);
    if (file.length)
        out["length"] = *file.length;
    if (file.trash_folder)
        out["trash_folder"] = *file.trash_folder;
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

std::expected<std::string, std::string> manifest_text(const CleanupSession& session)
{
    try {
        return core::Json(session).dump(2);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("JSON serialization failed: ") + e.what());
    }
}

std::expected<std::string, std::string> write_session_manifest(const CleanupSession& session)
{
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    auto text = manifest_text(session);
    if (!text)
        return std::unexpected(text.error());
    // The temporary file, its rename and the folder sync happen inside one call: a failure
    // anywhere leaves the previous manifest complete.
    auto written = core::write_atomic_private(*dir / (session.session_id + ".json"), *text);
    if (!written)
        return std::unexpected("Failed to write temp manifest: " + written.error());
    sync_folder(*dir);
    auto pruned = prune_history();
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

std::expected<std::size_t, std::string> purge_history(std::int64_t now_unix)
{
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    std::error_code ec;
    if (!fs::exists(*dir, ec))
        return 0;
    auto manifests = list_manifests(*dir, [](const std::error_code& bad) {
        std::cerr << "Skipping unreadable history entry during purge: " << platform::os_error_text(bad.value()) << '\n';
    });
    if (!manifests)
        return std::unexpected(manifests.error());
    const std::int64_t cutoff = now_unix - kHistoryRetentionSeconds;
    std::size_t removed = 0;
    for (const ListedManifest& m : *manifests) {
        if (!m.readable) {
            std::cerr << "Could not read history manifest " << core::path_text(m.path) << " during purge: " << m.read_error << '\n';
            continue;
        }
        if (m.session) {
            if (m.session->unix_timestamp >= cutoff)
                continue;
        } else {
            std::cerr << "Purging malformed history manifest " << core::path_text(m.path) << ": " << m.session.error() << '\n';
        }
        auto gone = remove_session_file(m.path);
        if (gone)
            ++removed;
        else
            std::cerr << "Failed to purge old history manifest " << core::path_text(m.path) << ": "
                      << platform::os_error_text(gone.error()) << '\n';
    }
    return removed;
}

std::expected<std::size_t, std::string> purge_history() { return purge_history(core::unix_seconds_now()); }

std::expected<std::size_t, std::string> prune_history(std::int64_t now_unix)
{
    auto purged = purge_history(now_unix);
    if (!purged)
        return std::unexpected(purged.error());
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    auto manifests = list_manifests(*dir, [](const std::error_code&) {});
    if (!manifests)
        return std::unexpected(manifests.error());
    std::vector<std::pair<std::int64_t, fs::path>> kept;
    for (const ListedManifest& m : *manifests)
        if (m.readable && m.session)
            kept.emplace_back(m.session->unix_timestamp, m.path);
    std::size_t removed = 0;
    if (kept.size() > kHistoryMaxSessions) {
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = kHistoryMaxSessions; i < kept.size(); ++i) {
            auto gone = remove_session_file(kept[i].second);
            if (gone)
                ++removed;
            else
                std::cerr << "Failed to prune excess history manifest " << core::path_text(kept[i].second) << ": "
                          << platform::os_error_text(gone.error()) << '\n';
        }
    }
    return *purged + removed;
}

std::expected<std::size_t, std::string> prune_history() { return prune_history(core::unix_seconds_now()); }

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
    return core::dump_compact(core::Json::array({std::string(original_path), std::string(trashed_name)})) + '\n';
}

std::string journal_line(std::string_view original_path, std::string_view trashed_name, std::string_view folder)
{
    return core::dump_compact(core::Json::array({std::string(original_path), std::string(trashed_name), std::string(folder)}))
           + '\n';
}

std::string journal_intent_line(std::string_view original_path, std::string_view trashed_name)
{
    return core::dump_compact(core::Json::array({std::string(original_path), std::string(trashed_name), "intent"})) + '\n';
}

std::string journal_intent_line(std::string_view original_path, std::string_view trashed_name, std::string_view folder)
{
    return core::dump_compact(
               core::Json::array({std::string(original_path), std::string(trashed_name), "intent", std::string(folder)}))
           + '\n';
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
        if (!line || !line->is_array() || line->size() < 2 || line->size() > 4
            || !std::all_of(line->begin(), line->end(), [](const core::Json& v) { return v.is_string(); }))
            continue;
        const auto at = [&](std::size_t i) { return (*line)[i].get<std::string>(); };
        const bool intent = line->size() >= 3 && at(2) == "intent";
        // A folder is an absolute path, so it never reads as the word of an intent line.
        if (!intent && line->size() == 4)
            continue;
        std::optional<std::string> folder;
        if (line->size() == (intent ? 4u : 3u)) {
            folder = at(line->size() - 1);
            if (!folder->starts_with('/'))
                continue;
        }
        (intent ? intended : confirmed)[at(0)] = JournalMove{at(1), std::move(folder)};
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
