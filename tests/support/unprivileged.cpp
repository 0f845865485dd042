/*
 * Runs a test body without root's rights and brings its failures back to the calling test. As
 * root, run_as_unprivileged forks; child_main gives up its rights, captures googletest results
 * while the body runs, and writes each failure as a length-prefixed frame to a pipe. The parent
 * reads the pipe to its end, decodes the frames, waits for the child and reports each failure,
 * adding one of its own when the child died or exited badly without saying why. When not root, the
 * body runs in place.
 */
#include "support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/unique_fd.h"

namespace brisklane::testing_support {
namespace {

// One failure as the child saw it, sent to the parent over a pipe.
struct Failure {
    bool fatal = false;
    std::string file;
    int line = 0;
    std::string message;
};

// Frames: "<fatal> <line> <file size> <message size>\n<file><message>".
std::string encode(const Failure& f)
{
    return std::to_string(f.fatal ? 1 : 0) + ' ' + std::to_string(f.line) + ' ' + std::to_string(f.file.size()) + ' '
        + std::to_string(f.message.size()) + '\n' + f.file + f.message;
}

// Takes frames off the front until the data ends. A child that dies mid-write leaves a cut-off
// last frame, which is dropped while the complete ones before it are kept.
std::vector<Failure> decode(std::string_view data)
{
    std::vector<Failure> out;
    while (!data.empty()) {
        const auto header_end = data.find('\n');
        if (header_end == std::string_view::npos)
            break;
        Failure f;
        int fatal = 0;
        std::size_t file_size = 0;
        std::size_t message_size = 0;
        const std::string header(data.substr(0, header_end));
        if (std::sscanf(header.c_str(), "%d %d %zu %zu", &fatal, &f.line, &file_size, &message_size) != 4
            || header_end + 1 + file_size + message_size > data.size())
            break;
        data.remove_prefix(header_end + 1);
        f.fatal = fatal != 0;
        f.file = std::string(data.substr(0, file_size));
        f.message = std::string(data.substr(file_size, message_size));
        data.remove_prefix(file_size + message_size);
        out.push_back(std::move(f));
    }
    return out;
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write that fails for good is given up silently; the child still exits with 1, which
        // the parent reports if no frame arrived.
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string read_all(int fd)
{
    std::string data;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return data;
        data.append(chunk, static_cast<std::size_t>(n));
    }
}

// Drops root's rights for good: no supplementary groups, then group, then user (the order
// matters: after the user switch the group can no longer be changed).
std::string drop_root(uid_t uid)
{
    if (::setgroups(0, nullptr) != 0)
        return std::string("setgroups: ") + std::strerror(errno);
    // Real, effective and saved ids are all set, so no old id is left to switch back to.
    if (::setresgid(kUnprivilegedGid, kUnprivilegedGid, kUnprivilegedGid) != 0)
        return std::string("setresgid: ") + std::strerror(errno);
    if (::setresuid(uid, uid, uid) != 0)
        return std::string("setresuid: ") + std::strerror(errno);
    if (::geteuid() == 0)
        return "still root after dropping rights";
    return {};
}

// Runs in the forked child: every failure goes to `fd`; never returns.
[[noreturn]] void child_main(int fd, const std::function<void()>& body, uid_t uid)
{
    std::vector<Failure> failures;
    if (auto problem = drop_root(uid); !problem.empty()) {
        failures.push_back({true, __FILE__, __LINE__, "could not drop root's rights: " + problem});
    } else {
        ::testing::TestPartResultArray results;
        std::string escaped;
        {
            // The thread's own reporter comes first: a parent test that is itself checking
            // for failures (EXPECT_FATAL_FAILURE) has one installed, inherited by the fork.
            const ::testing::ScopedFakeTestPartResultReporter all_threads(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            const ::testing::ScopedFakeTestPartResultReporter this_thread(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            try {
                body();
            } catch (const std::exception& ex) {
                escaped = ex.what();
            } catch (...) {
                escaped = "unknown exception";
            }
        }
        // Only failed results are kept; passes and skips in the body do not reach the parent.
        for (int i = 0; i < results.size(); ++i) {
            const auto& r = results.GetTestPartResult(i);
            if (r.failed())
                failures.push_back({r.fatally_failed(), r.file_name() != nullptr ? r.file_name() : "", r.line_number(),
                                    r.message()});
        }
        if (!escaped.empty())
            failures.push_back({true, __FILE__, __LINE__, "exception in the unprivileged body: " + escaped});
    }
    // The child leaves through _exit, so destructors and exit handlers copied from the parent,
    // such as a TempDir's, do not run here and remove files the parent still uses.
    for (const auto& f : failures)
        write_all(fd, encode(f));
    ::_exit(failures.empty() ? 0 : 1);
}

void report(const Failure& f)
{
    const auto type = f.fatal ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kNonFatalFailure;
    // Posts the result under the child's file and line; the ordinary macros would name this one.
    GTEST_MESSAGE_AT_(f.file.empty() ? "unknown" : f.file.c_str(), f.line, f.message.c_str(), type);
}

}  // namespace

bool running_as_root()
{
    return ::geteuid() == 0;
}

void run_as_unprivileged(const std::function<void()>& body, uid_t uid)
{
    // Without root there is no fork: uid is ignored, and what the body changes in memory stays
    // changed for the caller.
    if (!running_as_root()) {
        try {
            body();
        } catch (const std::exception& ex) {
            GTEST_FATAL_FAILURE_(("exception in the unprivileged body: " + std::string(ex.what())).c_str());
        }
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return;
    }
    platform::UniqueFd read_end(fds[0]);
    platform::UniqueFd write_end(fds[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    if (child == 0)
        child_main(write_end.get(), body, uid);

    // Without closing the parent's copy, read_all would never see end of file.
    write_end = platform::UniqueFd();
    // Draining comes before waitpid: a child with more output than the pipe holds would block in
    // write and never exit.
    const auto failures = decode(read_all(read_end.get()));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    for (const auto& f : failures)
        report(f);
    // An exit status of 1 with decoded frames adds nothing here, since those failures were just
    // reported.
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the unprivileged body died of signal " << WTERMSIG(status);
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && failures.empty())
        ADD_FAILURE() << "the unprivileged body exited with status " << WEXITSTATUS(status);
}

void give_to_unprivileged_user(const std::filesystem::path& root, uid_t uid)
{
    if (!running_as_root())
        return;
    std::error_code ec;
    if (::lchown(root.c_str(), uid, kUnprivilegedGid) != 0)
        throw std::runtime_error("lchown " + root.string() + ": " + std::strerror(errno));
    // The walk doesn't enter linked folders, so nothing they point to outside the tree changes
    // owner.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (::lchown(it->path().c_str(), uid, kUnprivilegedGid) != 0)
            throw std::runtime_error("lchown " + it->path().string() + ": " + std::strerror(errno));
    if (ec)
        throw std::runtime_error("cannot walk " + root.string() + ": " + ec.message());
}

}  // namespace brisklane::testing_support
