/*
 * Checks that write_all returns the errno of the write that failed, using two device files that
 * fail at once, so no disk has to be filled.
 */
#include "platform/fd_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"

namespace brisklane::platform {
namespace {

TEST(WriteAll, GivesTheErrnoOfTheFailedWrite)
{
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    const auto written = write_all(full.get(), "bytes");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), ENOSPC);

    // The open succeeds; it is the write that a read-only descriptor refuses.
    UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const auto refused = write_all(read_only.get(), "bytes");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EBADF);
}

}  // namespace
}  // namespace brisklane::platform
