/*
 * Checks that a held binary form can be taken once by its path and is gone after its time limit,
 * and that a form sent through a pipe arrives whole. The forms come from one helper. The holding
 * tests look at paths and size, the pipe test at the bytes.
 */
#include "shell/held_binaries.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace brisklane::shell {
namespace {

ReplyText::BinaryForm form_of(std::string bytes)
{
    // Taken before the move into the lambda, which leaves the string's content unspecified.
    const std::size_t size = bytes.size();
    return {"application/x-test", size, [bytes = std::move(bytes)](const ReplyText::Sink& sink) {
                // A sink returning false ends the writing early; empty bytes never call it.
                for (std::size_t at = 0; at < bytes.size(); at += 4096)
                    if (!sink(std::string_view(bytes).substr(at, 4096)))
                        return;
            }};
}

TEST(HeldBinaries, EachIsServedOnceUnderItsOwnSecretPath)
{
    HeldBinaries held;
    const std::string first = held.hold(form_of("a"));
    const std::string second = held.hold(form_of("b"));
    EXPECT_TRUE(first.starts_with(held_binary_prefix));
    EXPECT_EQ(first.size(), held_binary_prefix.size() + 64);
    EXPECT_NE(first, second);
    EXPECT_FALSE(held.take(std::string(held_binary_prefix) + "0")) << "a guessed path serves nothing";
    auto taken = held.take(first);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size_bytes, 1u);
    EXPECT_FALSE(held.take(first)) << "served twice";
    EXPECT_TRUE(held.take(second));
}

TEST(HeldBinaries, OneNotFetchedInTimeIsDroppedWhenTheNextIsHeld)
{
    HeldBinaries::Clock::time_point now{};
    // The injected clock reads `now` by reference, so adding 61 seconds passes the 60-second limit
    // without waiting.
    HeldBinaries held(std::chrono::seconds(60), [&] { return now; });
    const std::string old = held.hold(form_of("old"));
    now += std::chrono::seconds(61);
    const std::string fresh = held.hold(form_of("fresh"));
    EXPECT_FALSE(held.take(old));
    EXPECT_TRUE(held.take(fresh));
}

// Larger than a pipe holds, so the writer must wait for the reader.
TEST(PipeBinaryForm, ReaderGetsEveryByteInOrder)
{
    std::string bytes;
    // Without `i / 7` the pattern would repeat every 256 bytes, and swapped 4096-byte pieces would
    // compare equal.
    for (int i = 0; i < 300'000; ++i)
        bytes.push_back(static_cast<char>(i * 31 + i / 7));
    auto fd = pipe_binary_form(form_of(bytes));
    ASSERT_TRUE(fd) << fd.error();
    std::string read_back;
    char buffer[8192];
    for (ssize_t got; (got = ::read(*fd, buffer, sizeof buffer)) > 0;)
        read_back.append(buffer, static_cast<std::size_t>(got));
    ::close(*fd);
    EXPECT_EQ(read_back, bytes);
}

}  // namespace
}  // namespace brisklane::shell
