/*
 * Exercises PageStreams, which queues server-sent event messages for each page and keeps replies
 * until the page collects them. A reply travels in two steps: hold_reply queues a short event
 * naming the call, and take_reply then hands over the body once. The tests follow a stream through
 * connect, disconnect, reconnect and close, mostly with a wait of 0 ms so that nothing sleeps.
 * Expiry is tested with a hand-moved clock.
 */
#include "shell/page_streams.h"

#include <gtest/gtest.h>

namespace brisklane::shell {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
    PageStreams::Clock::time_point now{};
    // The returned function points at this object, so the clock must outlive the PageStreams that
    // reads it; the test declares the clock first for that reason.
    std::function<PageStreams::Clock::time_point()> reader()
    {
        return [this] { return now; };
    }
};

std::string joined(const std::deque<std::string>& messages)
{
    std::string out;
    for (const auto& message : messages)
        out += message;
    return out;
}

TEST(EventMessage, KeepsOneEventOnItsTwoLines)
{
    // A line break inside a name or payload would end its line early and split the event. Each CR
    // or LF becomes one space, which is why \r\n leaves two.
    EXPECT_EQ(event_message("scan://progress", "{\"a\":\n1}"), "event: scan://progress\ndata: {\"a\": 1}\n\n");
    EXPECT_EQ(event_message("a\r\nb", "1"), "event: a  b\ndata: 1\n\n");
}

TEST(PageStreamIds, AreShortPlainNames)
{
    // The longest accepted id has 64 characters, and the last refused one is the same id with a
    // 65th.
    for (const char* id : {"a", "page-1", "C_9", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})
        EXPECT_TRUE(PageStreams::valid_id(id)) << id;
    for (const char* id : {"", "a b", "a/b", "é", "a\n", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefX"})
        EXPECT_FALSE(PageStreams::valid_id(id)) << id;
}

TEST(PageStreams, ReplyWaitsForItsStreamAndIsTakenOnce)
{
    PageStreams streams;
    // Held before the page has connected at all: the event must wait in the queue and not get
    // lost.
    streams.hold_reply("page", "c1", {true, "1"});
    streams.connect("page");
    EXPECT_EQ(joined(streams.next_messages("page", 0ms)), "event: shell://reply\ndata: \"c1\"\n\n");
    auto reply = streams.take_reply("page", "c1");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(std::string(std::move(reply->json_text)), "1");
    EXPECT_FALSE(streams.take_reply("page", "c1"));
    EXPECT_FALSE(streams.take_reply("other", "c1"));
}

TEST(PageStreams, BroadcastReachesConnectedStreamsOnly)
{
    PageStreams streams;
    streams.connect("open");
    streams.connect("gone");
    streams.disconnect("gone");
    streams.broadcast("m");
    EXPECT_EQ(joined(streams.next_messages("open", 0ms)), "m");
    EXPECT_TRUE(streams.next_messages("gone", 0ms).empty());
}

TEST(PageStreams, ReconnectingStreamKeepsWhatWasQueuedButAnAbandonedOneIsDropped)
{
    ManualClock clock;
    PageStreams streams(60s, clock.reader());
    streams.connect("page");
    streams.disconnect("page");
    streams.hold_reply("page", "c1", {true, "1"});
    // 59 seconds away is within the 60 second limit, so the queue survives the gap.
    clock.now += 59s;
    streams.connect("page");  // the browser reopens the stream
    EXPECT_EQ(joined(streams.next_messages("page", 0ms)), "event: shell://reply\ndata: \"c1\"\n\n");
    streams.disconnect("page");

    // Now exactly 60 seconds have passed since the second disconnect, which already counts as
    // abandoned. The reply c1 was announced above but not taken, so take_reply comes back empty
    // just because the page's state was dropped.
    clock.now += 60s;
    streams.connect("another page");
    EXPECT_FALSE(streams.take_reply("page", "c1")) << "a page gone for good keeps nothing";
}

TEST(PageStreams, CloseEndsWaiting)
{
    PageStreams streams;
    streams.connect("page");
    streams.close();
    EXPECT_TRUE(streams.closed());
    // The hour is there to be cut short: if close did not end waiting, this call would visibly
    // hang.
    EXPECT_TRUE(streams.next_messages("page", 1h).empty());
}

}  // namespace
}  // namespace brisklane::shell
