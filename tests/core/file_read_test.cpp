#include "core/file_read.h"

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::core {
namespace {

TEST(ReadFile, ReadsEveryByte)
{
    const testing_support::TempDir dir;
    const std::string bytes("line\0\xFF\n", 7);
    testing_support::write_text_file(dir.path() / "f", bytes);
    EXPECT_EQ(read_file(dir.path() / "f"), bytes);
    auto maybe = read_file_if_exists(dir.path() / "f");
    ASSERT_TRUE(maybe) << maybe.error();
    EXPECT_EQ(maybe->value_or(""), bytes);
}

TEST(ReadFile, ReadsKernelFilesThatReportSizeZero)
{
    auto status = read_file("/proc/self/status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST(ReadFile, MissingFileIsAnErrorOrNothing)
{
    const testing_support::TempDir dir;
    auto missing = read_file(dir.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    auto maybe = read_file_if_exists(dir.path() / "absent");
    ASSERT_TRUE(maybe) << maybe.error();
    EXPECT_FALSE(maybe->has_value());
}

TEST(ReadFile, OtherFailuresStayErrors)
{
    const testing_support::TempDir dir;
    auto folder = read_file_if_exists(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace brisklane::core
