#include "storage/scan_registry.h"

#include <map>
#include <mutex>

namespace brisklane::storage {
namespace {

// The one process-wide registry: scan identifier (compared byte for byte) to cancel flag.
// The mutex is held for one lookup, insertion or removal and never around other work.
struct Registry {
    std::mutex mutex;
    std::map<std::string, CancelFlag, std::less<>> flags;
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
    return true;
}

ScanGuard::~ScanGuard()
{
    if (scan_id_)
        unregister_scan(*scan_id_);
}

ScanGuard register_scan(std::optional<std::string> scan_id)
{
    if (!scan_id)
        return ScanGuard(std::make_shared<std::atomic<bool>>(false), std::nullopt);
    CancelFlag flag = cancel_flag_for_scan(*scan_id);
    return ScanGuard(std::move(flag), std::move(scan_id));
}

}  // namespace brisklane::storage
