/*
 * Registers scans, raises their cancel flags by identifier or all together, and checks which
 * guards see it. register_scan returns a guard; while that guard lives, cancel_scan with its
 * identifier finds the entry and raises the flag that cancelled() reads. The registry is shared by
 * the whole process, so the tests use different identifiers and let their guards go before they
 * end.
 */
#include "storage/scan_registry.h"

#include <gtest/gtest.h>

namespace brisklane::storage {
namespace {

TEST(ScanRegistry, CancelReachesOnlyARegisteredScan)
{
    EXPECT_FALSE(cancel_scan("never-registered"));
    const ScanGuard later = register_scan("never-registered");
    EXPECT_FALSE(later.cancelled()) << "a cancel before registration must not be remembered";

    EXPECT_TRUE(cancel_scan("never-registered"));
    EXPECT_TRUE(later.cancelled());
    EXPECT_TRUE(cancel_scan("never-registered")) << "raising a raised flag still finds the scan";
}

TEST(ScanRegistry, GuardUnregistersWhenTheScanEnds)
{
    // Declared outside the block so that the flag can still be read after the guard and its
    // registry entry are gone.
    CancelFlag flag;
    {
        const ScanGuard guard = register_scan("ends");
        flag = guard.flag();
    }
    EXPECT_FALSE(cancel_scan("ends"));
    EXPECT_FALSE(flag->load()) << "the flag outlives its entry unchanged";
}

TEST(ScanRegistry, GuardUnregistersWhenTheScanThrows)
{
    try {
        // Leaving the try block by the throw runs the guard's destructor during unwinding, before
        // the handler is entered.
        const ScanGuard guard = register_scan("throws");
        throw std::runtime_error("worker died");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(cancel_scan("throws"));
}

TEST(ScanRegistry, ScanWithoutIdentifierCannotBeCancelled)
{
    const ScanGuard guard = register_scan(std::nullopt);
    EXPECT_FALSE(guard.scan_id());
    EXPECT_FALSE(cancel_scan(""));
    EXPECT_FALSE(guard.cancelled());
}

TEST(ScanRegistry, CancelAllReachesEveryRunningScanAndNoLaterOne)
{
    const ScanGuard named = register_scan("named");
    const ScanGuard unnamed = register_scan(std::nullopt);
    // The entry has to follow the guard through a move: cancelling must reach holder, not the
    // emptied moved.
    ScanGuard moved = register_scan(std::nullopt);
    const ScanGuard holder = std::move(moved);
    CancelFlag ended;
    {
        const ScanGuard finished = register_scan(std::nullopt);
        ended = finished.flag();
    }
    cancel_all_scans();
    EXPECT_TRUE(named.cancelled());
    EXPECT_TRUE(unnamed.cancelled());
    EXPECT_TRUE(holder.cancelled());
    EXPECT_FALSE(ended->load()) << "a scan that ended is no longer running";
    EXPECT_FALSE(register_scan(std::nullopt).cancelled());
}

TEST(ScanRegistry, SecondRegistrationTakesOverTheIdentifier)
{
    // Both guards stay alive here, so the identifier has two claimants and the later one wins.
    const ScanGuard first = register_scan("shared");
    const ScanGuard second = register_scan("shared");
    EXPECT_TRUE(cancel_scan("shared"));
    EXPECT_TRUE(second.cancelled());
    EXPECT_FALSE(first.cancelled()) << "the replaced flag is out of reach";
}

TEST(ScanRegistry, MovedGuardUnregistersOnce)
{
    auto make = [] { return register_scan("moved"); };
    const ScanGuard kept = make();
    EXPECT_TRUE(kept.scan_id());
    EXPECT_TRUE(cancel_scan("moved")) << "the moved-from guard must not have unregistered the scan";
}

}  // namespace
}  // namespace brisklane::storage
