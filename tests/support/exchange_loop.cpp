/*
 * Forks a process that swaps two folder entries without pause and counts the swaps in memory
 * shared with the parent. The constructor maps the counter, opens the folder and forks, in that
 * order; when a step fails, error_ is set and pid_ stays negative, which the destructor and
 * wait_for_swaps check. The destructor kills and reaps the process before it unmaps the counter.
 */
#include "support/exchange_loop.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

namespace brisklane::testing_support {

ExchangeLoop::ExchangeLoop(const std::filesystem::path& dir, std::string a, std::string b, uid_t uid)
{
    // Shared and not private: with a private mapping the child's counts would go to its own copy.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        error_ = std::string("mmap: ") + std::strerror(errno);
        return;
    }
    swaps_ = new (shared) std::atomic<long>(0);
    const int folder = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error_ = "cannot open " + dir.string() + ": " + std::strerror(errno);
        return;
    }
    pid_ = ::fork();
    // The groups are changed before the user id, since giving up root's id also gives up the right
    // to change them.
    if (pid_ == 0) {
        // Only system calls from here on: the child of a process with threads may not allocate.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        // Has no exit of its own and ends by SIGKILL. A failed exchange is not counted, just tried
        // again.
        for (;;)
            if (::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE) == 0)
                swaps_->fetch_add(1);
    }
    ::close(folder);
    if (pid_ < 0)
        error_ = std::string("fork: ") + std::strerror(errno);
}

ExchangeLoop::~ExchangeLoop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (swaps_ != nullptr)
        ::munmap(swaps_, sizeof(std::atomic<long>));
}

long ExchangeLoop::swaps() const noexcept { return swaps_ == nullptr ? 0 : swaps_->load(); }

void ExchangeLoop::wait_for_swaps(long count) const
{
    // Counts from now: at 40 swaps, a count of 10 waits for 50. waitpid gives 0 only while the
    // child still runs, so a child that has ended cannot make this wait forever.
    const long until = swaps() + count;
    while (pid_ > 0 && swaps() < until && ::waitpid(pid_, nullptr, WNOHANG) == 0)
        std::this_thread::yield();
}

}  // namespace brisklane::testing_support
