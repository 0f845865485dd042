/*
 * Checks that the file readers return exact bytes and tell three results apart: content, no such
 * file, and a failure with its reason. The plain readers report a missing file as an error, while
 * the "if exists" variants return an empty optional inside a successful result. The readers for
 * outside files also take a size bound.
 */
#include "core/file_read.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::core {
namespace {

TEST(ReadFile, ReadsEveryByte)
{
    const testing_support::TempDir dir;
    // The length 7 is needed because the text holds a zero byte; without it the string would end
    // after "line", at 4 bytes.
    const std::string bytes("line\0\xFF\n", 7);
    testing_support::write_text_file(dir.path() / "f", bytes);
    EXPECT_EQ(read_file(dir.path() / "f"), bytes);
    auto maybe = read_file_if_exists(dir.path() / "f");
    ASSERT_TRUE(maybe) << maybe.error();
    EXPECT_EQ(maybe->value_or(""), bytes);
}

TEST(ReadFile, ReadsKernelFilesThatReportSizeZero)
{
    // Files in /proc report size 0 but have content, so a reader that trusted the reported size
    // would return nothing.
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
    // Success with an empty optional, so a caller can tell a missing file from an unreadable one.
    EXPECT_FALSE(maybe->has_value());
    auto outside = read_outside_file_if_exists(dir.path() / "absent");
    ASSERT_TRUE(outside) << outside.error();
    EXPECT_FALSE(outside->has_value());
}

TEST(ReadFile, OtherFailuresStayErrors)
{
    const testing_support::TempDir dir;
    // Just a missing file turns into "nothing". A folder exists but cannot be read as a file, so
    // even this variant reports an error.
    auto folder = read_file_if_exists(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

// A FIFO would wait for a writer forever, and a link to a device would never end: both are
// refused before a byte is read, under either reader and whether or not a missing file is allowed.
TEST(ReadFile, RefusesWhatIsNotARegularFile)
{
    const testing_support::TempDir dir;
    const auto fifo = dir.path() / "Info.plist";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link itself is harmless to look at; the reader has to judge the file it leads to, which
    // is a device.
    const auto device = dir.path() / "endless.plist";
    std::filesystem::create_symlink("/dev/zero", device);

    for (const auto& path : {fifo, device}) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(read_file(path), std::unexpected(std::string("Not a regular file")));
        EXPECT_EQ(read_outside_file(path), std::unexpected(std::string("Not a regular file")));
        auto maybe = read_outside_file_if_exists(path);
        ASSERT_FALSE(maybe);
        EXPECT_EQ(maybe.error(), "Not a regular file");
    }
}

TEST(ReadFile, OutsideFilesAreReadUpToTheirBound)
{
    const testing_support::TempDir dir;
    testing_support::write_text_file(dir.path() / "at", std::string(64, 'a'));
    testing_support::write_text_file(dir.path() / "past", std::string(65, 'a'));

    // The bound is inclusive: 64 bytes pass and 65 fail. A file past it is an error, not a
    // shortened text, and the "if exists" variant does not pass it off as missing.
    EXPECT_EQ(read_outside_file(dir.path() / "at", 64), std::string(64, 'a'));
    EXPECT_EQ(read_outside_file(dir.path() / "past", 64), std::unexpected(std::string("Larger than 64 bytes")));
    auto maybe = read_outside_file_if_exists(dir.path() / "past", 64);
    ASSERT_FALSE(maybe);
    EXPECT_EQ(maybe.error(), "Larger than 64 bytes");
}

}  // namespace
}  // namespace brisklane::core
