#pragma once  // src/shell/page_streams.h: the browser backend's event streams and the answers that wait in them

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace brisklane::shell {

// One call's answer as the handler gave it, before it is wrapped for the page: whether it
// succeeded, and the JSON text of the value or of the error.
struct PageReply {
    bool ok = false;
    ReplyText json_text;
};

// The event that tells a page an answer is ready to fetch; its data is the call's identifier as
// a JSON string.
inline constexpr std::string_view reply_ready_event = "shell://reply";

// One server-sent event: an "event:" and a "data:" line and a blank line. A line break in
// either would end the event early; in JSON one can only be white space between tokens, so a
// blank replaces it.
[[nodiscard]] std::string event_message(std::string_view name, std::string_view data);

// The event streams of the pages a browser shows, each under an identifier the page made, and
// the answers to its calls that wait there to be fetched. A call's answer is kept by the
// stream, not by a connection, so a page may have any number of calls outstanding while
// holding only its one event connection; the browser allows a handful of connections per
// address, and a call that held one until its answer would soon block every other.
//
// A stream outlives its connections: an event stream the browser reopens finds what was queued
// meanwhile. One without a connection for `abandon_after` (its page is gone) is dropped with
// everything it held, the next time a stream connects. Safe from any thread.
class PageStreams {
public:
    using Clock = std::chrono::steady_clock;

    explicit PageStreams(std::chrono::seconds abandon_after = std::chrono::seconds(60),
        std::function<Clock::time_point()> now = Clock::now);

    // 1 to 64 characters, each an ASCII letter, a digit, '-' or '_'.
    [[nodiscard]] static bool valid_id(std::string_view id);

    // A connection of stream `id` opens (the stream is made when new) or ends.
    void connect(const std::string& id);
    void disconnect(const std::string& id);

    // Queues the message for every stream that has a connection now.
    void broadcast(const std::string& message);

    // Keeps `reply` for stream `stream` until take_reply, and queues the reply_ready_event
    // for `call` (a valid_id) there. The stream is made when new.
    void hold_reply(const std::string& stream, const std::string& call, PageReply reply);

    // The reply held for (`stream`, `call`), once; nothing when there is none.
    [[nodiscard]] std::optional<PageReply> take_reply(const std::string& stream, const std::string& call);

    // What is queued for `id`, waiting up to `timeout` for something to arrive; empty when the
    // time passed or the streams were closed. Taken messages are gone from the queue.
    [[nodiscard]] std::deque<std::string> next_messages(const std::string& id, std::chrono::milliseconds timeout);

    // Ends every wait and makes every later one return at once.
    void close();
    [[nodiscard]] bool closed() const;

private:
    struct Stream {
        std::deque<std::string> messages;
        std::map<std::string, PageReply, std::less<>> replies;  // by call, until fetched
        int connections = 0;
        Clock::time_point idle_since;
    };
    Stream& stream_locked(const std::string& id);
    void drop_abandoned_locked();

    const std::chrono::seconds abandon_after_;
    const std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Stream, std::less<>> streams_;
    bool closed_ = false;
};

}  // namespace brisklane::shell
