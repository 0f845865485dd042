#include "achievements/credential_store.h"

namespace brisklane::achievements {

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::load()
{
    std::lock_guard lock(mutex_);
    return token_;
}

std::expected<void, std::string> MemoryCredentialStore::save(const std::string& token)
{
    std::lock_guard lock(mutex_);
    token_ = token;
    return {};
}

std::expected<void, std::string> MemoryCredentialStore::erase()
{
    std::lock_guard lock(mutex_);
    token_.reset();
    return {};
}

std::optional<std::string> TokenKeeper::load()
{
    std::lock_guard lock(mutex_);
    if (!loaded_ && primary_) {
        auto stored = primary_->load();
        if (stored)
            in_process_ = *stored;
        else
            primary_failed_ = true;
    }
    loaded_ = true;
    return in_process_;
}

void TokenKeeper::save(const std::optional<std::string>& token)
{
    std::lock_guard lock(mutex_);
    if (loaded_ && in_process_ == token)
        return;
    loaded_ = true;
    in_process_ = token;
    if (!primary_ || primary_failed_)
        return;
    auto saved = token ? primary_->save(*token) : primary_->erase();
    // Once the store has failed, the copy in this process is the only one; reading the store
    // again later could bring back a token that was meant to be gone.
    if (!saved)
        primary_failed_ = true;
}

}  // namespace brisklane::achievements
