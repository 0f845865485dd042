#pragma once  // src/apps/update_settings.h: the outside services the update check talks to, and the per-app update lock

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/https_client.h"

namespace brisklane::apps {

// The addresses of the services the update check asks. The desktop application uses the
// defaults; tests and the end-to-end runs point them at a local HTTPS server.
struct UpdateEndpoints {
    std::string app_store_lookup = "https://itunes.apple.com";  // + "/lookup?bundleId=..."
    std::string app_store_web_host = "apps.apple.com";          // macappstore://<host>/app/id<id>
    std::string github_api = "https://api.github.com";          // + "/repos/<owner>/<name>/releases/latest"
    std::string github_web = "https://github.com/";             // every release page begins with this
    std::string cask_catalogue = "https://formulae.brew.sh";    // + "/api/cask.json"
};

struct UpdateSettings {
    UpdateEndpoints endpoints;
    core::HttpsTrust trust;
    // The folder update downloads are unpacked in; empty: the system's temporary folder.
    std::filesystem::path temp_parent;
};

// The applications an update is running for, so that two updates never work on one bundle at
// once (the second would find the first one's staged copy, or trash the new version). Shared
// by every caller in the process; safe from any thread.
class UpdateLocks {
public:
    // Holds one bundle until destroyed.
    class Hold {
    public:
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

    private:
        friend class UpdateLocks;
        Hold(UpdateLocks& locks, std::string key) : locks_(&locks), key_(std::move(key)) {}
        UpdateLocks* locks_;
        std::string key_;
    };

    // The hold of `bundle` (compared in its lexically normal form, without a trailing "/"), or
    // nothing while another hold of it lives.
    [[nodiscard]] std::optional<Hold> try_hold(const std::filesystem::path& bundle);

private:
    std::mutex mutex_;
    std::set<std::string, std::less<>> busy_;
};

}  // namespace brisklane::apps
