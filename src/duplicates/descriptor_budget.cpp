#include "duplicates/descriptor_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/os_error.h"

namespace brisklane::duplicates {
namespace {

// More than this many files in flight reads no faster: it only holds page cache and descriptors.
constexpr std::size_t kMostWorthHolding = 4096;
constexpr auto kShortageWait = std::chrono::milliseconds(50);
constexpr int kShortageAttempts = 200;  // about ten seconds of waiting in all

// The descriptors the process has open now; a guess when /proc cannot tell.
std::size_t open_descriptors()
{
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr)
        return 64;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(listing);
    return count > 0 ? count - 1 : 0;  // the listing's own descriptor
}

int open_read_only(const std::filesystem::path& path)
{
    // O_NOATIME spares a metadata write per file but is allowed only on one's own files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

DescriptorBudget::DescriptorBudget(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::size_t DescriptorBudget::for_this_process()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 16;
    const std::size_t soft = limit.rlim_cur == RLIM_INFINITY ? kMostWorthHolding * 2 : static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t open_now = open_descriptors();
    const std::size_t spare = soft > open_now ? soft - open_now : 0;
    return std::clamp<std::size_t>(spare / 2, 1, kMostWorthHolding);
}

DescriptorBudget::Share::Share(DescriptorBudget& budget, std::size_t count)
    : budget_(budget), count_(std::min(count, budget.capacity_))
{
    std::unique_lock lock(budget_.mutex_);
    budget_.freed_.wait(lock, [this] { return budget_.held_ + count_ <= budget_.capacity_; });
    budget_.held_ += count_;
}

DescriptorBudget::Share::~Share() { budget_.release(count_); }

void DescriptorBudget::release(std::size_t count)
{
    {
        const std::lock_guard lock(mutex_);
        held_ -= count;
    }
    freed_.notify_all();
}

std::expected<platform::UniqueFd, std::string> open_for_reading(const std::filesystem::path& path)
{
    for (int attempt = 1;; ++attempt) {
        const int fd = open_read_only(path);
        if (fd >= 0)
            return platform::UniqueFd(fd);
        const int error = errno;
        if ((error != EMFILE && error != ENFILE) || attempt == kShortageAttempts)
            return std::unexpected(platform::os_error_text(error));
        std::this_thread::sleep_for(kShortageWait);
    }
}

}  // namespace brisklane::duplicates
