#pragma once  // src/achievements/achievements_service.h: the achievements store, its locks and its commands

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "achievements/credential_store.h"
#include "achievements/store.h"
#include "achievements/web_client.h"
#include "core/json.h"

namespace brisklane::achievements {

// What the service reads from outside: the data folder, the clock, the web service and the
// machine's identifier. The defaults are the real ones; tests replace each.
struct AchievementsEnvironment {
    std::function<std::expected<std::filesystem::path, std::string>()> data_dir;  // default: core::app_data_dir
    std::function<std::int64_t()> now_seconds;                                    // default: the wall clock
    WebServiceSettings web = default_web_service_settings();
    std::filesystem::path system_root{"/"};  // holds etc/machine-id
};

// A lock served in the order of arrival, so check-ins and opt-outs run one after the other as
// they were asked for.
class FifoMutex {
public:
    void lock();
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

// One per process: every read and every load-change-save of achievements.json holds the store
// lock (never during network traffic); a check-in or opt-out holds the check-in lock for its
// whole run, exchange included. Safe from any thread; the check-in calls block on the network.
class AchievementsService {
public:
    AchievementsService(AchievementsEnvironment environment, std::unique_ptr<CredentialStore> credentials);

    // The summary of the stored file. Never fails.
    [[nodiscard]] AchievementsSummary get_achievements();

    // True when `badge` was newly earned. The store is written back when it changed; the error is
    // the save's text.
    [[nodiscard]] std::expected<bool, std::string> record_achievement(unsigned badge);
    [[nodiscard]] std::expected<void, std::string> record_achievement_scan(const ScanTotals& totals);
    // "invalid_share_urls" for a link or platform the rules refuse (the store is not touched).
    [[nodiscard]] std::expected<void, std::string> save_achievement_share(std::string_view platform,
                                                                          std::string_view url);

    // The check-in with the web service when one is due (or `force`), merged into the store.
    // Fails with "no_fingerprint", "server", "offline", "rate_limited", the service's error
    // word, or a save's text.
    [[nodiscard]] std::expected<AchievementsSummary, std::string> checkin(bool force);

    // Opting in saves the choice and checks in at once, answering the check-in's summary or
    // failure (the choice stays saved either way). Opting out saves the choice and, when a token
    // is stored, asks the service to forget this device; it answers the summary followed by
    // `forget_failed`, true when that request did not get a 2xx answer (the token is then kept).
    [[nodiscard]] std::expected<core::Json, std::string> set_opt_in(bool on);

    [[nodiscard]] const WebServiceSettings& web_settings() const { return env_.web; }

    // The device identifier sent to the web service, or "no_fingerprint".
    [[nodiscard]] std::expected<std::string, std::string> device_fingerprint();

private:
    [[nodiscard]] std::filesystem::path store_path_or_empty();
    // The stored file as the last read found it, which the next save needs to know.
    struct Loaded {
        Store store;
        OldStoreFile file = OldStoreFile::Readable;
    };
    [[nodiscard]] Loaded load_locked();
    [[nodiscard]] std::expected<void, std::string> save_locked(const Loaded& loaded, const Store& store);
    [[nodiscard]] DayNumber today() { return day_of(env_.now_seconds()); }
    [[nodiscard]] std::expected<AchievementsSummary, std::string> checkin_locked(bool force);

    AchievementsEnvironment env_;
    TokenKeeper tokens_;
    std::mutex store_mutex_;
    FifoMutex checkin_mutex_;
    std::mutex fingerprint_mutex_;
    std::optional<std::string> fingerprint_;
};

}  // namespace brisklane::achievements
