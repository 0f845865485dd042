/*
 * Lists the stored cleanup sessions, turns them into JSON, and deletes one of them or all. Listing
 * first runs the purge and prune passes over the history folder, then reads the remaining
 * manifests in full, since the index keeps only file identities and times. A failed pass is
 * reported and the listing goes on, but a manifest that cannot be read fails the whole call.
 * Nothing is held in memory between calls; the folder on disk is the shared state.
 */
#include "safety/history.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>

#include "core/file_read.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "safety/history_index.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

// One listed manifest; nothing when it is malformed and passed over.
std::expected<std::optional<CleanupSession>, std::string> listed_session(const fs::path& path)
{
    auto text = core::read_file(path);
    if (!text)
        return std::unexpected("Failed to read session file: " + text.error());
    if (!core::is_valid_utf8(*text))
        return std::unexpected("Failed to read session file: stream did not contain valid UTF-8");
    auto session = read_session_manifest(*text);
    if (!session) {
        std::cerr << "Skipping malformed session file: " << session.error() << '\n';
        // An empty optional within a successful result makes the caller pass over this one file,
        // while an unexpected value ends the listing.
        return std::nullopt;
    }
    // The stored status alone cannot tell a running clean from one that stopped midway, so
    // is_session_active decides.
    if (session->status == "pending" && !is_session_active(*session))
        session->status = "interrupted";
    return session;
}

}  // namespace

std::expected<std::vector<CleanupSession>, std::string> list_cleanup_history()
{
    if (auto purged = purge_history(); !purged)
        std::cerr << "History auto-purge failed (non-fatal): " << purged.error() << '\n';
    // Runs even when the purge above failed, and purges again before cutting to the limit: with 53
    // unexpired records, the three oldest go here.
    if (auto pruned = prune_history(); !pruned)
        std::cerr << "History auto-purge failed (continuing): " << pruned.error() << '\n';
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    std::error_code ec;
    if (!fs::exists(*dir, ec))
        return std::vector<CleanupSession>{};
    fs::directory_iterator it(*dir, ec);
    if (ec)
        return std::unexpected("Failed to read history dir: " + platform::os_error_text(ec.value()));

    std::vector<CleanupSession> sessions;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::unexpected(platform::os_error_text(ec.value()));
        if (!is_manifest_name(it->path().filename()))
            continue;
        auto session = listed_session(it->path());
        if (!session)
            return std::unexpected(session.error());
        if (*session)
            sessions.push_back(std::move(**session));
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so without
    // this check a partial list would pass as complete.
    if (ec)
        return std::unexpected(platform::os_error_text(ec.value()));
    // Times 100, 300, 100 become 300, then both 100s in listing order.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const CleanupSession& a, const CleanupSession& b) { return a.unix_timestamp > b.unix_timestamp; });
    return sessions;
}

core::Json history_json(const std::vector<CleanupSession>& sessions)
{
    core::Json out = core::Json::array();
    for (const CleanupSession& s : sessions)
        out.push_back(core::Json(s));
    return out;
}

std::expected<void, std::string> delete_history_entry(std::string_view session_id)
{
    return delete_session_files(session_id);
}

std::expected<std::size_t, std::string> clear_all_history()
{
    auto dir = history_dir();
    if (!dir)
        return std::unexpected(dir.error());
    std::error_code ec;
    if (!fs::exists(*dir, ec))
        return 0;
    fs::directory_iterator it(*dir, ec);
    if (ec)
        return std::unexpected("Failed to read history dir: " + platform::os_error_text(ec.value()));
    std::size_t removed = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        // The index file is passed over too; its stale entries are dropped by the next purge or
        // prune pass.
        if (!is_manifest_name(path.filename()))
            continue;
        if (auto gone = remove_session_file(path); gone)
            ++removed;
        else
            std::cerr << "Failed to remove session " << core::path_text(path) << ": "
                      << platform::os_error_text(gone.error()) << '\n';
    }
    return removed;
}

}  // namespace brisklane::safety
