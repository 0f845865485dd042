/*
 * Checks that after ignore_sigpipe() a write to a pipe without a reader returns -1 with EPIPE,
 * where the default signal action would end the process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "core/process_signals.h"

namespace brisklane::core {
namespace {

TEST(IgnoreSigpipe, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess)
{
    ignore_sigpipe();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

}  // namespace
}  // namespace brisklane::core
