/*
 * Keeps the achievements store and its exchange with the web service in step. A command that
 * changes the store takes store_mutex_, loads the file, edits a copy and saves it before letting
 * go. A check-in splits this in two: it notes under the lock what to send, talks to the service
 * with the lock released, then loads again and merges the reply. Where both locks are held,
 * checkin_mutex_ is taken before store_mutex_; neither is recursive, so a method holding one must
 * not call another that takes it.
 */
#include "achievements/achievements_service.h"

#include <algorithm>

#include "achievements/device_fingerprint.h"
#include "achievements/local_commands.h"
#include "core/app_paths.h"
#include "core/time_text.h"
#include "platform/machine_id.h"

namespace brisklane::achievements {
namespace {

// What phase one of a check-in decided to send, noted while the store lock was held.
struct Outgoing {
    std::optional<ScanTotals> scan;
    // Filled only together with `scan`, and then at least 1.
    std::uint32_t count = 0;
    std::vector<BadgeId> badges;
    // Filled later than the rest, after the store lock is released.
    std::optional<std::string> token;
    // The store's scan day at sending time, by which merge_reply sees whether a later day's scan
    // came in during the exchange.
    std::optional<DayNumber> scans_day;
};

// Token and scan are left out of the body when absent; the badge list is sent even when empty.
[[nodiscard]] core::Json checkin_request(const std::string& fingerprint, const Outgoing& out)
{
    core::Json body = {{"fingerprint", fingerprint}};
    if (out.token)
        body["token"] = *out.token;
    if (out.scan)
        body["scan"] = {{"files", out.scan->files}, {"bytes", out.scan->bytes}, {"secs", out.scan->secs},
                        {"count", out.count}};
    body["badges"] = out.badges;
    return body;
}

// Step 5 of the check-in: the reply merged into the store as it is now, so that what the local
// commands changed during the exchange survives.
void merge_reply(Store& store, const ServerStatus& reply, const Outgoing& sent, std::int64_t now, DayNumber today)
{
    if (reply.token)
        store.token = reply.token;
    store.last_checkin_day = today;
    // try_emplace keeps the time a badge was first seen when later replies name it again; a clock
    // before 1970 counts as 0.
    for (const BadgeId badge : reply.earned)
        store.server_seen.try_emplace(badge, std::max<std::int64_t>(now, 0));
    // Credits the day the scan was made, even if midnight passed during the exchange.
    if (sent.scan && sent.scans_day)
        add_scan_day(store, *sent.scans_day);
    if (reply.progress.scanned_today == true)
        add_scan_day(store, today);
    const bool same_day = store.scans_day == sent.scans_day;
    // A scan recorded during the exchange changes the totals or the count. With 2 scans sent and 3
    // now in the store, the pending scan stays and goes out with the next check-in.
    const bool unchanged = sent.scan ? store.pending_scan == sent.scan && std::max<std::uint32_t>(store.scans_today, 1) == sent.count
                                     : !store.pending_scan.has_value();
    if (same_day && unchanged)
        store.pending_scan.reset();
    // Removes just the badges that were sent; one earned during the exchange stays queued.
    std::erase_if(store.unsent, [&](BadgeId b) {
        return std::find(sent.badges.begin(), sent.badges.end(), b) != sent.badges.end();
    });
    store.server = reply;
}

}  // namespace

// Takes a number and waits until it is served. The first caller gets ticket 0 and passes at once,
// the second gets 1 and sleeps until the first unlock raises serving_ to 1. mutex_ guards just the
// counters and is not held while the caller works.
void FifoMutex::lock()
{
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
}

void FifoMutex::unlock()
{
    {
        std::lock_guard guard(mutex_);
        ++serving_;
    }
    // Wakes every waiter, because notify_one could pick a thread whose ticket is not next; it
    // would sleep again and the line would stall.
    turn_.notify_all();
}

AchievementsService::AchievementsService(AchievementsEnvironment environment,
                                         std::unique_ptr<CredentialStore> credentials)
    : env_(std::move(environment)), tokens_(std::move(credentials))
{
    // Calling an empty std::function throws, so both gaps are filled here and the other methods
    // call them unchecked.
    if (!env_.data_dir)
        env_.data_dir = [] { return core::app_data_dir(); };
    if (!env_.now_seconds)
        env_.now_seconds = [] { return core::unix_seconds_now(); };
}

std::filesystem::path AchievementsService::store_path_or_empty()
{
    auto dir = env_.data_dir();
    return dir ? *dir / kStoreFileName : std::filesystem::path();
}

// Call with store_mutex_ held. Without a data folder the result is a default store, so reads still
// answer; save_locked asks for the folder again and reports the error once there is a change to
// write.
AchievementsService::Loaded AchievementsService::load_locked()
{
    const auto path = store_path_or_empty();
    if (path.empty())
        return {};
    bool unreadable = false;
    Store store = read_store_file(path, &unreadable);
    return {std::move(store), unreadable ? OldStoreFile::Unreadable : OldStoreFile::Readable};
}

// Call under the same hold of store_mutex_ as the load that gave `loaded`; otherwise another
// thread's change in between would be overwritten.
std::expected<void, std::string> AchievementsService::save_locked(const Loaded& loaded, const Store& store)
{
    // A store that is what the file already holds is not written again: a check-in that
    // changes nothing neither rewrites nor syncs the file. A token read from the file still
    // forces the write, which moves it out of the file.
    if (loaded.file == OldStoreFile::Readable && !store.token && store == loaded.store)
        return {};
    auto dir = env_.data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    // A token found in the file (written by an older build) moves to the credential store
    // before the file is rewritten with null.
    if (store.token)
        tokens_.save(store.token);
    return write_store_file(*dir / kStoreFileName, store, env_.now_seconds(), loaded.file);
}

// Copies the store under the lock and builds the summary after releasing it.
AchievementsSummary AchievementsService::get_achievements()
{
    Store store;
    {
        std::lock_guard lock(store_mutex_);
        store = load_locked().store;
    }
    return build_achievements_summary(store, today());
}

std::expected<bool, std::string> AchievementsService::record_achievement(unsigned badge)
{
    std::lock_guard lock(store_mutex_);
    const Loaded loaded = load_locked();
    Store store = loaded.store;
    const bool added = record_badge(store, badge, env_.now_seconds());
    auto saved = save_locked(loaded, store);
    if (!saved)
        return std::unexpected(saved.error());
    return added;
}

std::expected<void, std::string> AchievementsService::record_achievement_scan(const ScanTotals& totals)
{
    std::lock_guard lock(store_mutex_);
    const Loaded loaded = load_locked();
    Store store = loaded.store;
    record_scan(store, totals, today());
    return save_locked(loaded, store);
}

std::expected<void, std::string> AchievementsService::save_achievement_share(std::string_view platform,
                                                                             std::string_view url)
{
    // Checked before the lock, so a refused link never reaches the store. An accepted but empty
    // link means removal of that platform's entry.
    auto link = checked_share_url(platform, url);
    if (!link)
        return std::unexpected(link.error());
    std::lock_guard lock(store_mutex_);
    const Loaded loaded = load_locked();
    Store store = loaded.store;
    if (link->empty())
        store.share_urls.erase(std::string(platform));
    else
        store.share_urls[std::string(platform)] = *link;
    return save_locked(loaded, store);
}

std::expected<std::string, std::string> AchievementsService::device_fingerprint()
{
    std::lock_guard lock(fingerprint_mutex_);
    // Only a successful read is kept; after a failure the next call tries again.
    if (!fingerprint_) {
        auto id = platform::read_machine_id(env_.system_root);
        if (!id)
            return std::unexpected("no_fingerprint");
        fingerprint_ = fingerprint_from_machine_id(*id);
    }
    return *fingerprint_;
}

std::expected<AchievementsSummary, std::string> AchievementsService::checkin(bool force)
{
    std::lock_guard checkin_lock(checkin_mutex_);
    return checkin_locked(force);
}

// Needs checkin_mutex_ held, so no opt-out can run between the two store phases. A failure during
// the exchange returns before the second phase, leaving the pending scan, unsent badges and last
// check-in day as they were for the next attempt.
std::expected<AchievementsSummary, std::string> AchievementsService::checkin_locked(bool force)
{
    Outgoing out;
    bool send = false;
    {
        std::lock_guard lock(store_mutex_);
        const Loaded loaded = load_locked();
        Store store = loaded.store;
        const DayNumber t1 = today();
        const bool scan_due = store.pending_scan && store.scans_day == t1;
        if (store.pending_scan && !scan_due)
            store.pending_scan.reset();  // a scan of an earlier day is no longer reported
        // `force` does not override a missing opt-in. Otherwise one check-in a day is sent, plus
        // one whenever a scan of today waits: a scan of day 10 still pending on day 11 is dropped,
        // yet day 11's first check-in goes out without it.
        send = store.opted_in && (force || scan_due || store.last_checkin_day != t1);
        if (send) {
            if (scan_due) {
                out.scan = store.pending_scan;
                out.count = std::max<std::uint32_t>(store.scans_today, 1);
            }
            out.badges = store.unsent;
            out.scans_day = store.scans_day;
        }
        // Saved even when nothing is sent, so a dropped scan stays dropped. It also moves a token
        // still in the file to tokens_, where the load below finds it.
        auto saved = save_locked(loaded, store);
        if (!saved)
            return std::unexpected(saved.error());
        if (!send)
            return build_achievements_summary(store, today());
    }

    // The token is read outside the store lock: the credential store may block on the session bus.
    out.token = tokens_.load();
    auto fingerprint = device_fingerprint();
    if (!fingerprint)
        return std::unexpected(fingerprint.error());
    auto url = achievements_url(env_.web, "checkin");
    if (!url)
        return std::unexpected(url.error());
    auto reply = post_json(env_.web, *url, checkin_request(*fingerprint, out));
    if (!reply)
        return std::unexpected(reply.error());
    auto body = decode_failure(*reply);
    if (!body)
        return std::unexpected(body.error());
    auto status = parse_server_status(*body);
    if (!status)
        return std::unexpected("server");

    std::lock_guard lock(store_mutex_);
    // Loaded afresh, since local commands may have changed the file during the exchange.
    const Loaded loaded = load_locked();
    Store store = loaded.store;
    // merge_reply replaces the token only when the reply brings one. Without this line a reply
    // lacking a token would make the save below erase the stored one.
    store.token = out.token;
    merge_reply(store, *status, out, env_.now_seconds(), today());
    tokens_.save(store.token);
    // Cleared so that the file never receives the token.
    store.token.reset();
    auto saved = save_locked(loaded, store);
    if (!saved)
        return std::unexpected(saved.error());
    return build_achievements_summary(store, today());
}

std::expected<core::Json, std::string> AchievementsService::set_opt_in(bool on)
{
    if (on) {
        {
            // The inner block frees the store lock before checkin, which takes it again.
            std::lock_guard lock(store_mutex_);
            const Loaded loaded = load_locked();
            Store store = loaded.store;
            store.opted_in = true;
            auto saved = save_locked(loaded, store);
            if (!saved)
                return std::unexpected(saved.error());
        }
        auto summary = checkin(true);
        if (!summary)
            return std::unexpected(summary.error());
        return core::Json(*summary);
    }

    // Waits for a running check-in, whose merge could otherwise restore server state after the
    // forget. A check-in queued behind this one finds opted_in false and sends nothing.
    std::lock_guard checkin_lock(checkin_mutex_);
    {
        std::lock_guard lock(store_mutex_);
        const Loaded loaded = load_locked();
        Store store = loaded.store;
        store.opted_in = false;
        auto saved = save_locked(loaded, store);
        if (!saved)
            return std::unexpected(saved.error());
    }
    const auto token = tokens_.load();
    bool forget_failed = false;
    // Without a token no request is made and forget_failed stays false.
    if (token) {
        auto confirmed = [&]() -> bool {
            auto fingerprint = device_fingerprint();
            auto url = achievements_url(env_.web, "forget");
            if (!fingerprint || !url)
                return false;
            auto reply = post_json(env_.web, *url, {{"fingerprint", *fingerprint}, {"token", *token}});
            return reply && reply->status >= 200 && reply->status <= 299;
        }();
        // The opt-out stands either way; the page tells the user when the service was not
        // reached, and the token stays so a later opt-out can ask again.
        forget_failed = !confirmed;
        if (confirmed) {
            std::lock_guard lock(store_mutex_);
            const Loaded loaded = load_locked();
            Store store = loaded.store;
            store.server.reset();
            store.last_checkin_day.reset();
            store.scan_days.clear();
            // Every earned badge is queued again, so a later opt-in reports them all to a service
            // that has forgotten this device.
            store.unsent.clear();
            for (const auto& [badge, time] : store.badges)
                store.unsent.push_back(badge);
            tokens_.save(std::nullopt);
            // save_locked would put a token left here back into tokens_.
            store.token.reset();
            auto saved = save_locked(loaded, store);
            if (!saved)
                return std::unexpected(saved.error());
        }
    }
    core::Json reply = get_achievements();
    reply["forget_failed"] = forget_failed;
    return reply;
}

}  // namespace brisklane::achievements
