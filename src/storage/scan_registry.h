#pragma once  // src/storage/scan_registry.h: the process-wide registry that lets the user stop a running scan

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::storage {

// The error text of a scan that was cancelled; callers recognise a cancellation by it.
inline constexpr std::string_view kScanCancelled = "SCAN_CANCELLED";

// Starts false, is only ever raised, and lives as long as its last holder (the registry entry,
// the scan command or one of its workers). Workers read it with an acquire load, without a lock.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

[[nodiscard]] inline bool is_cancelled(const std::atomic<bool>& flag) noexcept
{
    return flag.load(std::memory_order_acquire);
}

// A new lowered flag stored under `scan_id`, replacing whatever flag was stored under it before
// (a scan still holding the old flag keeps it, but `cancel_scan` can no longer reach it).
[[nodiscard]] CancelFlag cancel_flag_for_scan(std::string_view scan_id);

// Removes the entry of `scan_id`, whichever flag it holds; an absent identifier changes nothing.
void unregister_scan(std::string_view scan_id);

// Raises the flag registered under `scan_id`: true when an entry was present, false otherwise.
// Holds the registry lock only for the lookup, so it never waits for a scan.
[[nodiscard]] bool cancel_scan(std::string_view scan_id);

// Raises the flag of every scan running now, with an identifier or without (for the end of
// the application: no scan's result will be read any more). Scans started later are not
// affected. Never waits for a scan.
void cancel_all_scans();

// What one run of a scan command holds from its start to its end. With an identifier, its flag is
// registered and the destructor unregisters it, so a scan that ends in any way (result, error,
// cancellation, exception) leaves no entry behind. Without one, only cancel_all_scans reaches
// the run. Either way the run counts as running from construction to destruction.
class ScanGuard {
public:
    ScanGuard(CancelFlag flag, std::optional<std::string> scan_id);
    ScanGuard(ScanGuard&& other) noexcept : flag_(std::move(other.flag_)), scan_id_(std::move(other.scan_id_))
    {
        other.scan_id_.reset();
    }
    ScanGuard(const ScanGuard&) = delete;
    ScanGuard& operator=(const ScanGuard&) = delete;
    ScanGuard& operator=(ScanGuard&&) = delete;
    ~ScanGuard();

    const CancelFlag& flag() const noexcept { return flag_; }
    const std::optional<std::string>& scan_id() const noexcept { return scan_id_; }
    bool cancelled() const noexcept { return is_cancelled(*flag_); }

private:
    CancelFlag flag_;
    std::optional<std::string> scan_id_;
};

// Registers a scan before any of its work starts (see ScanGuard).
[[nodiscard]] ScanGuard register_scan(std::optional<std::string> scan_id);

}  // namespace brisklane::storage
