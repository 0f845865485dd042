#include "storage/scan_registry.h"

#include <map>
#include <mutex>
#include <set>

namespace brisklane::storage {
namespace {

// The one process-wide registry: scan identifier (compared byte for byte) to cancel flag.
// The mutex is held for one lookup, insertion or removal and never around other work.
struct Registry {
    std::mutex mutex;
    std::map<std::string, CancelFlag, std::less<>> flags;
    // Every guard's flag, named or not; a guard's own copy keeps its flag alive while listed.
    std::multiset<std::atomic<bool>*> running;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

CancelFlag cancel_flag_for_scan(std::string_view scan_id)
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.flags.insert_or_assign(std::string(scan_id), flag);
    return flag;
}

void unregister_scan(std::string_view scan_id)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (const auto found = r.flags.find(scan_id); found != r.flags.end())
        r.flags.erase(found);
}

bool cancel_scan(std::string_view scan_id)
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const auto found = r.flags.find(scan_id);
    if (found == r.flags.end())
        return false;
    found->second->store(true, std::memory_order_seq_cst);
    found->second->notify_all();  // for a scan that waits on its flag
    return true;
}

void cancel_all_scans()
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    for (std::atomic<bool>* flag : r.running) {
        flag->store(true, std::memory_order_seq_cst);
        flag->notify_all();
    }
}

ScanGuard::ScanGuard(CancelFlag flag, std::optional<std::string> scan_id)
    : flag_(std::move(flag)), scan_id_(std::move(scan_id))
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.running.insert(flag_.get());
}

ScanGuard::~ScanGuard()
{
    if (scan_id_)
        unregister_scan(*scan_id_);
    if (!flag_)
        return;  // moved from
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    if (const auto found = r.running.find(flag_.get()); found != r.running.end())
        r.running.erase(found);
}

ScanGuard register_scan(std::optional<std::string> scan_id)
{
    if (!scan_id)
        return ScanGuard(std::make_shared<std::atomic<bool>>(false), std::nullopt);
    CancelFlag flag = cancel_flag_for_scan(*scan_id);
    return ScanGuard(std::move(flag), std::move(scan_id));
}

}  // namespace brisklane::storage
