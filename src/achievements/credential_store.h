#pragma once  // src/achievements/credential_store.h: where the device token is kept, outside the achievements file

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brisklane::achievements {

// A store of one secret, the device token the web service issued. The token is a bearer
// credential, so it is kept in the desktop's credential store and never in a file or a log.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The stored token; nothing when none is stored; an error when the store cannot be reached.
    [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> load() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> save(const std::string& token) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> erase() = 0;
};

// Keeps the token in memory only: the tests' store, and the place of the token for the life of
// the process when the desktop has no credential store.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::expected<std::optional<std::string>, std::string> load() override;
    std::expected<void, std::string> save(const std::string& token) override;
    std::expected<void, std::string> erase() override;

private:
    std::mutex mutex_;
    std::optional<std::string> token_;
};

// The Secret Service of the desktop session (through libsecret), under the attributes
// application "com.brisklane.app" and key "device-token". Fails when there is no session bus
// or no keyring service. Blocks on the session bus.
[[nodiscard]] std::unique_ptr<CredentialStore> make_secret_service_store();

// The token with a fallback: the primary store while it answers, and a copy in this process
// when it does not, so a desktop without a keyring still keeps the token until quit. The store
// is asked once; later reads use the copy, since only this process changes the token, and a
// save reaches the store only when the token changed. Safe from any thread.
class TokenKeeper {
public:
    explicit TokenKeeper(std::unique_ptr<CredentialStore> primary) : primary_(std::move(primary)) {}

    [[nodiscard]] std::optional<std::string> load();
    void save(const std::optional<std::string>& token);

private:
    std::mutex mutex_;
    std::unique_ptr<CredentialStore> primary_;  // may be null
    bool primary_failed_ = false;
    bool loaded_ = false;
    std::optional<std::string> in_process_;
};

}  // namespace brisklane::achievements
