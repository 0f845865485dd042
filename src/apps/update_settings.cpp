/*
 * Keeps the set of bundles being updated: try_hold enters a key under the mutex, and the Hold it
 * returns removes that key when destroyed, so an UpdateLocks must outlive its holds.
 */
#include "apps/update_settings.h"

#include <utility>

namespace brisklane::apps {

// Nulling the source's pointer makes its destructor do nothing; otherwise the key would be
// released while the new hold still lives.
UpdateLocks::Hold::Hold(Hold&& other) noexcept
    : locks_(std::exchange(other.locks_, nullptr)), key_(std::move(other.key_))
{
}

UpdateLocks::Hold::~Hold()
{
    if (locks_ == nullptr)
        return;
    std::lock_guard lock(locks_->mutex_);
    locks_->busy_.erase(key_);
}

std::optional<UpdateLocks::Hold> UpdateLocks::try_hold(const std::filesystem::path& bundle)
{
    std::string key = bundle.lexically_normal().string();
    while (key.size() > 1 && key.ends_with('/'))
        key.pop_back();
    std::lock_guard lock(mutex_);
    if (!busy_.insert(key).second)
        return std::nullopt;
    return Hold(*this, std::move(key));
}

}  // namespace brisklane::apps
