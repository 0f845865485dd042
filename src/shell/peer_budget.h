#pragma once  // src/shell/peer_budget.h: how many connections not yet signed in each local user may hold

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

namespace brisklane::shell {

// The bounds on connections that have not signed in (their head is still coming, or they ask
// for a page or the token exchange). The application's own user has a budget of its own: it
// can already start the program again for a fresh address, so it needs no guarding against,
// and no number of other users can then crowd its page out.
struct PeerLimits {
    std::size_t per_other_user = 64;   // for each user other than the application's
    std::size_t other_users = 256;     // for all of them together
    std::size_t own_user = 1024;       // for the application's own user
};

// The user that a connection whose other end could not be looked up counts as: one more other user.
inline constexpr uid_t unknown_peer = static_cast<uid_t>(-1);

// Counts the connections each user holds against PeerLimits. Safe from any thread.
class PeerBudget {
public:
    // A place in the budget, given back when it is destroyed. Move-only; the budget must outlive it.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot() { release(); }
        // Gives the place back now; an empty slot does nothing.
        void release() noexcept;
        [[nodiscard]] bool held() const noexcept { return budget_ != nullptr; }

    private:
        friend class PeerBudget;
        Slot(PeerBudget* budget, uid_t uid) : budget_(budget), uid_(uid) {}
        PeerBudget* budget_ = nullptr;
        uid_t uid_ = 0;
    };

    PeerBudget(uid_t own_uid, PeerLimits limits) : own_uid_(own_uid), limits_(limits) {}

    // A place for one more connection of `uid`, or nothing when its bound (or the bound on all
    // other users) is reached.
    [[nodiscard]] std::optional<Slot> take(uid_t uid);

private:
    void give_back(uid_t uid) noexcept;

    const uid_t own_uid_;
    const PeerLimits limits_;
    std::mutex mutex_;
    std::map<uid_t, std::size_t> held_;  // users without a place are not listed
    std::size_t held_by_others_ = 0;
};

}  // namespace brisklane::shell
