#pragma once  // src/duplicates/descriptor_budget.h: how many files one hashing run holds open at once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/unique_fd.h"

namespace brisklane::duplicates {

// Descriptors a hashing run may hold open together. Every job of the run holds a share for the
// files it opens; a request waits until its share is free, so the run never opens more files
// than the process may. A request larger than the whole budget is cut to it.
class DescriptorBudget {
public:
    explicit DescriptorBudget(std::size_t capacity);
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

    // Half of what the process's open-file limit (RLIMIT_NOFILE, soft) leaves beside the
    // descriptors open now, at least 1: the other half stays for the rest of the process
    // (other scans, the walker, the shell) while the run goes on.
    [[nodiscard]] static std::size_t for_this_process();

    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

    // `count` descriptors of the budget, held from construction until destruction.
    class Share {
    public:
        Share(DescriptorBudget& budget, std::size_t count);
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share();

    private:
        DescriptorBudget& budget_;
        std::size_t count_;
    };

private:
    void release(std::size_t count);

    std::size_t capacity_;
    std::size_t held_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
};

// Opens `path` read-only (O_NOATIME where allowed). When the process runs out of descriptors
// (EMFILE, ENFILE: other parts of it hold them for the moment), it waits a moment and tries
// again, for up to about ten seconds, instead of dropping the file. The error is
// os_error_text's sentence.
[[nodiscard]] std::expected<platform::UniqueFd, std::string> open_for_reading(const std::filesystem::path& path);

}  // namespace brisklane::duplicates
