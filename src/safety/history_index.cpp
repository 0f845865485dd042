#include "safety/history_index.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>

#include "core/file_read.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time_text.h"
#include "core/wire_path.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "safety/cleanup_session.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

constexpr int kIndexVersion = 1;

// What one pass knows of one manifest of the folder.
struct Listed {
    enum class State { Record, Malformed, Unreadable } state = State::Unreadable;
    fs::path path;
    std::optional<IndexedManifest> entry;  // a record: what the index keeps of it
    std::string problem;                   // the read error or the reader's message
    bool removed = false;
};

std::optional<std::uint64_t> unsigned_field(const core::Json& entry, std::string_view key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::int64_t> signed_field(const core::Json& entry, std::string_view key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer()
        || (it->is_number_unsigned() && it->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return it->get<std::int64_t>();
}

std::optional<IndexedManifest> index_entry(const core::Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string())
        return std::nullopt;
    auto bytes = core::path_from_wire(name->get_ref<const std::string&>());
    const auto inode = unsigned_field(entry, "inode");
    const auto size = unsigned_field(entry, "size_bytes");
    const auto modified = signed_field(entry, "modified_ns");
    const auto when = signed_field(entry, "unix_timestamp");
    if (!bytes || !inode || !size || !modified || !when)
        return std::nullopt;
    return IndexedManifest{std::move(*bytes), *inode, *size, *modified, *when};
}

IndexedManifest identity_of(std::string name, const struct stat& st, std::int64_t unix_timestamp)
{
    return {std::move(name), static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, unix_timestamp};
}

// The index as a map by name; empty when it is missing or cannot be read, which only costs a
// reading of every manifest.
std::map<std::string, IndexedManifest> load_index(const fs::path& dir)
{
    std::map<std::string, IndexedManifest> known;
    const auto text = core::read_file(dir / kHistoryIndexName);
    if (!text)
        return known;
    auto entries = parse_history_index(*text);
    if (entries)
        for (IndexedManifest& e : *entries)
            known.emplace(e.name, std::move(e));
    return known;
}

// Stores the index through a temporary file renamed over it. It is not synced: a lost or torn
// index only makes the next pass read the manifests again.
void save_index(int folder, const std::vector<IndexedManifest>& entries)
{
    const std::string name(kHistoryIndexName);
    const std::string temporary = name + ".tmp";
    const UniqueFd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    int error = fd ? 0 : errno;
    if (fd) {
        if (auto written = platform::write_all(fd.get(), history_index_text(entries)); !written)
            error = written.error();
        else if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
            error = errno;
    }
    if (error != 0)
        std::cerr << "History index not saved (continuing): " << platform::os_error_text(error) << '\n';
}

// Holds the folder's lock, so that passes of the desktop application and the command-line tool
// take turns on the index. A lock that cannot be had (a file system without locks) leaves the
// pass unlocked: the index is checked against the folder in any case.
class FolderLock {
public:
    explicit FolderLock(int folder) : folder_(folder)
    {
        while (::flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { ::flock(folder_, LOCK_UN); }

private:
    int folder_;
};

// Reads one manifest the index does not know as it is now. The identity is taken before the
// read, so a file replaced meanwhile is read again by the next pass instead of trusted.
Listed read_listed(const fs::path& path, const struct stat& st)
{
    Listed listed{Listed::State::Unreadable, path, std::nullopt, {}, false};
    auto text = core::read_file(path);
    if (!text || !core::is_valid_utf8(*text)) {
        listed.problem = text ? "stream did not contain valid UTF-8" : text.error();
        return listed;
    }
    auto session = read_session_manifest(*text);
    if (!session) {
        listed.state = Listed::State::Malformed;
        listed.problem = session.error();
        return listed;
    }
    listed.state = Listed::State::Record;
    listed.entry = identity_of(path.filename().native(), st, session->unix_timestamp);
    return listed;
}

// A manifest of the folder, from the index when it names the file as it is now, else read.
Listed classify(int folder, const fs::path& path, const std::map<std::string, IndexedManifest>& known,
                const std::optional<WrittenManifest>& written)
{
    const std::string name = path.filename().native();
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return read_listed(path, st);  // the read gives the reason in its own words
    if (const auto it = known.find(name); it != known.end() && it->second == identity_of(name, st, it->second.unix_timestamp))
        return {Listed::State::Record, path, it->second, {}, false};
    if (written && written->name == name)
        return {Listed::State::Record, path, identity_of(name, st, written->unix_timestamp), {}, false};
    return read_listed(path, st);
}

// Every manifest of the folder in listing order; an unreadable folder entry ends the listing
// with a line on standard error.
std::expected<std::vector<Listed>, std::string> list_folder(const fs::path& dir, int folder,
                                                            const std::map<std::string, IndexedManifest>& known,
                                                            const std::optional<WrittenManifest>& written)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return std::unexpected("Failed to read history dir: " + platform::os_error_text(ec.value()));
    std::vector<Listed> manifests;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            std::cerr << "Skipping unreadable history entry during purge: " << platform::os_error_text(ec.value()) << '\n';
            break;
        }
        if (is_manifest_name(it->path().filename()))
            manifests.push_back(classify(folder, it->path(), known, written));
    }
    return manifests;
}

void remove_listed(Listed& m, std::size_t& removed, std::string_view failure)
{
    auto gone = remove_session_file(m.path);
    if (!gone) {
        std::cerr << failure << core::path_text(m.path) << ": " << platform::os_error_text(gone.error()) << '\n';
        return;
    }
    m.removed = true;
    ++removed;
}

// Expired and malformed manifests go; a manifest that cannot be read as text stays.
std::size_t purge_listed(std::vector<Listed>& manifests, std::int64_t now_unix)
{
    const std::int64_t cutoff = now_unix - kHistoryRetentionSeconds;
    std::size_t removed = 0;
    for (Listed& m : manifests) {
        if (m.state == Listed::State::Unreadable) {
            std::cerr << "Could not read history manifest " << core::path_text(m.path) << " during purge: " << m.problem << '\n';
            continue;
        }
        if (m.state == Listed::State::Malformed)
            std::cerr << "Purging malformed history manifest " << core::path_text(m.path) << ": " << m.problem << '\n';
        else if (m.entry->unix_timestamp >= cutoff)
            continue;
        remove_listed(m, removed, "Failed to purge old history manifest ");
    }
    return removed;
}

// Beyond the newest kHistoryMaxSessions records, every record goes.
std::size_t prune_listed(std::vector<Listed>& manifests)
{
    std::vector<Listed*> records;
    for (Listed& m : manifests)
        if (m.state == Listed::State::Record && !m.removed)
            records.push_back(&m);
    std::size_t removed = 0;
    if (records.size() <= kHistoryMaxSessions)
        return removed;
    std::stable_sort(records.begin(), records.end(),
                     [](const Listed* a, const Listed* b) { return a->entry->unix_timestamp > b->entry->unix_timestamp; });
    for (std::size_t i = kHistoryMaxSessions; i < records.size(); ++i)
        remove_listed(*records[i], removed, "Failed to prune excess history manifest ");
    return removed;
}

// Saves what the pass knows of the records still in the folder, when that differs from the index.
void update_index(int folder, const std::map<std::string, IndexedManifest>& known, const std::vector<Listed>& manifests)
{
    std::vector<IndexedManifest> kept;
    for (const Listed& m : manifests)
        if (m.entry && !m.removed)
            kept.push_back(*m.entry);
    std::map<std::string, IndexedManifest> now;
    for (const IndexedManifest& e : kept)
        now.emplace(e.name, e);
    if (now != known)
        save_index(folder, kept);
}

std::expected<std::size_t, std::string> history_pass(std::int64_t now_unix, bool prune,
                                                     const std::optional<WrittenManifest>& written)
{
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    std::error_code ec;
    if (!fs::exists(*dir, ec))
        return 0;
    const UniqueFd folder(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::unexpected("Failed to read history dir: " + platform::os_error_text(errno));
    const FolderLock lock(folder.get());
    const auto known = load_index(*dir);
    auto manifests = list_folder(*dir, folder.get(), known, written);
    if (!manifests)
        return std::unexpected(manifests.error());
    std::size_t removed = purge_listed(*manifests, now_unix);
    if (prune)
        removed += prune_listed(*manifests);

    update_index(folder.get(), known, *manifests);
    return removed;
}

}  // namespace

std::string history_index_text(const std::vector<IndexedManifest>& entries)
{
    core::Json list = core::Json::array();
    for (const IndexedManifest& e : entries)
        list.push_back(core::Json::object({{"name", core::wire_path(e.name)},
                                           {"inode", e.inode},
                                           {"size_bytes", e.size_bytes},
                                           {"modified_ns", e.modified_ns},
                                           {"unix_timestamp", e.unix_timestamp}}));
    return core::dump_compact(core::Json::object({{"version", kIndexVersion}, {"manifests", std::move(list)}}));
}

std::expected<std::vector<IndexedManifest>, std::string> parse_history_index(std::string_view text)
{
    auto json = core::parse_json_strict(text);
    if (!json)
        return std::unexpected(json.error());
    if (!json->is_object() || !json->contains("version") || (*json)["version"] != kIndexVersion
        || !json->contains("manifests") || !(*json)["manifests"].is_array())
        return std::unexpected("not a history index of this version");
    std::vector<IndexedManifest> entries;
    for (const core::Json& entry : (*json)["manifests"]) {
        auto read = index_entry(entry);
        if (!read)
            return std::unexpected("malformed entry in the history index");
        entries.push_back(std::move(*read));
    }
    return entries;
}

std::expected<std::size_t, std::string> purge_history(std::int64_t now_unix)
{
    return history_pass(now_unix, false, std::nullopt);
}

std::expected<std::size_t, std::string> purge_history() { return purge_history(core::unix_seconds_now()); }

std::expected<std::size_t, std::string> prune_history(std::int64_t now_unix, const std::optional<WrittenManifest>& written)
{
    return history_pass(now_unix, true, written);
}

std::expected<std::size_t, std::string> prune_history() { return prune_history(core::unix_seconds_now()); }

}  // namespace brisklane::safety
