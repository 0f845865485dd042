#include "shell/peer_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace brisklane::shell {
namespace {

constexpr uid_t own = 1000;
constexpr PeerLimits small_limits{2, 3, 4};

// Takes places for `uid` until the budget says no; answers how many it gave.
std::size_t take_all(PeerBudget& budget, uid_t uid, std::vector<PeerBudget::Slot>& kept)
{
    std::size_t taken = 0;
    while (auto slot = budget.take(uid)) {
        kept.push_back(std::move(*slot));
        ++taken;
    }
    return taken;
}

// However many other users fill their budgets, the application's own user keeps all of its own.
TEST(PeerBudget, OtherUsersAreBoundEachAndTogetherAndNeverCrowdOutTheOwnUser)
{
    PeerBudget budget(own, small_limits);
    std::vector<PeerBudget::Slot> kept;
    EXPECT_EQ(take_all(budget, 2000, kept), 2u) << "one other user";
    EXPECT_EQ(take_all(budget, 2001, kept), 1u) << "the others together";
    EXPECT_EQ(take_all(budget, unknown_peer, kept), 0u);
    EXPECT_EQ(take_all(budget, own, kept), 4u);

    kept.erase(kept.begin());  // one of user 2000's places comes back
    EXPECT_EQ(take_all(budget, 2001, kept), 1u);
    EXPECT_FALSE(budget.take(2000));
}

TEST(PeerBudget, ASlotReleasedOrMovedGivesItsPlaceBackOnce)
{
    PeerBudget budget(own, small_limits);
    auto first = budget.take(2000);
    ASSERT_TRUE(first);
    PeerBudget::Slot moved = std::move(*first);
    first->release();  // empty now: gives nothing back
    PeerBudget::Slot second = std::move(*budget.take(2000));
    EXPECT_FALSE(budget.take(2000));
    moved.release();
    EXPECT_FALSE(moved.held());
    auto again = budget.take(2000);
    EXPECT_TRUE(again);
    EXPECT_FALSE(budget.take(2000));
}

}  // namespace
}  // namespace brisklane::shell
