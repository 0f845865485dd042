#pragma once  // tests/support/exchange_loop.h: another user's process that keeps swapping two entries of a folder

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace brisklane::testing_support {

// From construction to destruction a process running as user `uid` (group `uid` too, without
// root's rights) exchanges the entries `a` and `b` of the folder `dir` with one
// renameat2(RENAME_EXCHANGE) after the other, as fast as it can: what the owner of a shared
// sticky folder may do to another user's folder in it. The folder is opened before the process
// gives up root's rights, so that user need not reach it by its path. Needs root. `error()` says
// why it could not start (empty when running); `swaps()` counts the exchanges it made.
class ExchangeLoop {
public:
    ExchangeLoop(const std::filesystem::path& dir, std::string a, std::string b, uid_t uid);
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;
    ~ExchangeLoop();

    [[nodiscard]] const std::string& error() const noexcept { return error_; }
    [[nodiscard]] long swaps() const noexcept;
    // Returns once the process made `count` more exchanges, or has ended.
    void wait_for_swaps(long count) const;

private:
    pid_t pid_ = -1;
    std::atomic<long>* swaps_ = nullptr;  // in memory shared with the process
    std::string error_;
};

}  // namespace brisklane::testing_support
