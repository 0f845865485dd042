#include "platform/os_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace brisklane::platform {
namespace {

TEST(OsErrorText, EndsWithTheNumber)
{
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text("Could not open /x", EACCES), "Could not open /x: Permission denied (os error 13)");
}

}  // namespace
}  // namespace brisklane::platform
