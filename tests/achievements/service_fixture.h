#pragma once  // tests/achievements/service_fixture.h: a service over a temporary data folder, a set clock and a local web service

#include <atomic>
#include <fstream>
#include <memory>

#include "achievements/achievements_service.h"
#include "core/file_read.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace brisklane::achievements::fixtures {

inline constexpr std::int64_t kNoon = 20'000LL * 86'400 + 43'200;  // day 20000, 12:00 UTC

// The service's world: `clock` is the wall clock it reads, `credentials` its token store (kept
// here so tests can look at it), and `server` the web service on 127.0.0.1.
struct ServiceWorld {
    testing_support::TempDir dir;
    testing_support::TestAuthority authority;
    testing_support::LocalHttpsServer server{authority};
    std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(kNoon);
    MemoryCredentialStore* credentials = nullptr;
    std::unique_ptr<AchievementsService> service;

    explicit ServiceWorld(std::string api_base = "")
    {
        std::filesystem::create_directories(dir.path() / "root/etc");
        std::ofstream(dir.path() / "root/etc/machine-id") << "0123456789abcdef0123456789abcdef\n";
        AchievementsEnvironment env;
        const auto data = dir.path() / "data";
        env.data_dir = [data] { return std::expected<std::filesystem::path, std::string>(data); };
        env.now_seconds = [clock = clock] { return clock->load(); };
        env.web.api_base = api_base.empty() ? server.origin() : api_base;
        env.web.site_base = server.origin();
        env.web.trust.ca_file = authority.ca_file();
        env.web.request_timeout_ms = 5'000;
        env.system_root = dir.path() / "root";
        auto store = std::make_unique<MemoryCredentialStore>();
        credentials = store.get();
        service = std::make_unique<AchievementsService>(std::move(env), std::move(store));
    }

    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "data/achievements.json"; }
    [[nodiscard]] Store stored() const { return read_store_file(file()); }
    void store(const Store& s) const { ASSERT_TRUE(write_store_file(file(), s, 0, OldStoreFile::Readable)); }
    [[nodiscard]] DayNumber today() const { return day_of(clock->load()); }
};

}  // namespace brisklane::achievements::fixtures
