/*
 * Counts the places each user holds and refuses one more at the bound. take hands out a Slot that
 * remembers its budget and user, and give_back undoes exactly that count when the slot is released
 * or destroyed.
 */
#include "shell/peer_budget.h"

#include <utility>

namespace brisklane::shell {

// The source is left empty, so a place is given back once however often its slot is moved.
PeerBudget::Slot::Slot(Slot&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), uid_(other.uid_)
{
}

PeerBudget::Slot& PeerBudget::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        uid_ = other.uid_;
    }
    return *this;
}

void PeerBudget::Slot::release() noexcept
{
    // The pointer is cleared before the call, so a later release or the destructor finds nothing
    // to give back.
    if (budget_ != nullptr)
        std::exchange(budget_, nullptr)->give_back(uid_);
}

std::optional<PeerBudget::Slot> PeerBudget::take(uid_t uid)
{
    const std::lock_guard lock(mutex_);
    std::size_t& held = held_[uid];
    const bool own = uid == own_uid_;
    if ((own && held >= limits_.own_user)
        || (!own && (held >= limits_.per_other_user || held_by_others_ >= limits_.other_users))) {
        // The lookup above made an entry of zero for a new user; it is removed again, so refused
        // users do not fill the map.
        if (held == 0)
            held_.erase(uid);
        return std::nullopt;
    }
    ++held;
    if (!own)
        ++held_by_others_;
    return Slot(this, uid);
}

void PeerBudget::give_back(uid_t uid) noexcept
{
    const std::lock_guard lock(mutex_);
    const auto found = held_.find(uid);
    if (found == held_.end())
        return;
    if (--found->second == 0)
        held_.erase(found);
    if (uid != own_uid_)
        --held_by_others_;
}

}  // namespace brisklane::shell
