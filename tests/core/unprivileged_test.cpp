// The helper every permission test relies on: it must really drop root's rights and must not
// hide a failure of the body it runs.
#include "support/unprivileged.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::testing_support {
namespace {

TEST(RunAsUnprivileged, FileModesApplyInsideTheBody)
{
    const TempDir dir;
    const auto secret = dir.path() / "secret";
    write_text_file(secret, "x");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    if (running_as_root())
        ASSERT_EQ(::chown(secret.c_str(), 0, 0), 0);
    else
        ASSERT_EQ(::chmod(secret.c_str(), 0000), 0);  // an ordinary user is refused its own unreadable file

    run_as_unprivileged([&secret] {
        EXPECT_NE(::geteuid(), 0u);
        const int fd = ::open(secret.c_str(), O_RDONLY | O_CLOEXEC);
        const int error = errno;
        EXPECT_LT(fd, 0);
        EXPECT_EQ(error, EACCES);
    });
}

TEST(RunAsUnprivileged, FailuresOfTheBodyReachTheTest)
{
    EXPECT_NONFATAL_FAILURE(run_as_unprivileged([] { ADD_FAILURE() << "checked in the body"; }), "checked in the body");
    EXPECT_FATAL_FAILURE(run_as_unprivileged([] { FAIL() << "fatal in the body"; }), "fatal in the body");
    EXPECT_FATAL_FAILURE(run_as_unprivileged([] { throw std::runtime_error("thrown in the body"); }),
                         "thrown in the body");
}

TEST(GiveToUnprivilegedUser, BodyMayChangeModesInAHandedOverTree)
{
    const TempDir dir;
    write_text_file(dir.path() / "tree" / "a" / "f", "x");
    give_to_unprivileged_user(dir.path() / "tree");
    const auto file = dir.path() / "tree" / "a" / "f";
    run_as_unprivileged([&file] { EXPECT_EQ(::chmod(file.c_str(), 0600), 0) << std::strerror(errno); });
}

}  // namespace
}  // namespace brisklane::testing_support
