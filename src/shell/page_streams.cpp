/*
 * Keeps a queue of events and a set of finished answers for each page stream, all under one mutex.
 * hold_reply stores an answer and queues a notice of it; next_messages hands the notice to the
 * stream's connection, and take_reply then gives out the answer itself. One condition variable
 * serves all streams, so a waiter wakes for the others' messages too and checks its own queue
 * again. Methods ending in _locked expect the caller to hold the mutex.
 */
#include "shell/page_streams.h"

#include <algorithm>

namespace brisklane::shell {

namespace {

constexpr std::size_t max_id_length = 64;

// Each character is replaced on its own, so "\r\n" becomes two blanks.
std::string one_line(std::string_view text)
{
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return out;
}

}  // namespace

std::string event_message(std::string_view name, std::string_view data)
{
    return "event: " + one_line(name) + "\ndata: " + one_line(data) + "\n\n";
}

PageStreams::PageStreams(std::chrono::seconds abandon_after, std::function<Clock::time_point()> now)
    : abandon_after_(abandon_after), now_(std::move(now))
{
}

bool PageStreams::valid_id(std::string_view id)
{
    return !id.empty() && id.size() <= max_id_length && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// A new stream counts as idle from now. One made by hold_reply before any connection thus gets the
// full waiting time; with the clock's zero value it could be dropped at the next connect.
PageStreams::Stream& PageStreams::stream_locked(const std::string& id)
{
    auto [found, made] = streams_.try_emplace(id);
    if (made)
        found->second.idle_since = now_();
    return found->second;
}

void PageStreams::drop_abandoned_locked()
{
    const Clock::time_point now = now_();
    std::erase_if(streams_, [&](const auto& entry) {
        return entry.second.connections == 0 && now - entry.second.idle_since >= abandon_after_;
    });
}

void PageStreams::connect(const std::string& id)
{
    const std::lock_guard lock(mutex_);
    // Dropping comes first, so a page that returns too late starts with an empty stream and not
    // with its old queue.
    drop_abandoned_locked();
    ++stream_locked(id).connections;
}

void PageStreams::disconnect(const std::string& id)
{
    const std::lock_guard lock(mutex_);
    // An unknown stream or a count already at zero is ignored, so the count never goes negative.
    // The idle time starts when the last connection ends: of two, the first to go changes nothing.
    if (auto found = streams_.find(id); found != streams_.end() && found->second.connections > 0) {
        if (--found->second.connections == 0)
            found->second.idle_since = now_();
    }
}

void PageStreams::broadcast(const std::string& message)
{
    {
        const std::lock_guard lock(mutex_);
        for (auto& [id, stream] : streams_)
            if (stream.connections > 0)
                stream.messages.push_back(message);
    }
    changed_.notify_all();
}

void PageStreams::hold_reply(const std::string& stream, const std::string& call, PageReply reply)
{
    {
        const std::lock_guard lock(mutex_);
        Stream& target = stream_locked(stream);
        // A second answer to the same call replaces the first. Answer and notice go in under one
        // lock, so no page can see the notice before the answer is there.
        target.replies.insert_or_assign(call, std::move(reply));
        // The call's name is plain (valid_id), so quotes make it a JSON string, like every payload.
        target.messages.push_back(event_message(reply_ready_event, "\"" + call + "\""));
    }
    changed_.notify_all();
}

std::optional<PageReply> PageStreams::take_reply(const std::string& stream, const std::string& call)
{
    const std::lock_guard lock(mutex_);
    const auto found = streams_.find(stream);
    if (found == streams_.end())
        return std::nullopt;
    const auto reply = found->second.replies.find(call);
    if (reply == found->second.replies.end())
        return std::nullopt;
    PageReply out = std::move(reply->second);
    found->second.replies.erase(reply);
    return out;
}

std::deque<std::string> PageStreams::next_messages(const std::string& id, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Looks the stream up anew each time: the wait lets go of the mutex, and the stream may be
    // made or dropped meanwhile.
    const auto has_messages = [&] {
        const auto found = streams_.find(id);
        return found != streams_.end() && !found->second.messages.empty();
    };
    changed_.wait_for(lock, timeout, [&] { return closed_ || has_messages(); });
    // Closing wins over queued messages, which are then not handed out.
    if (closed_ || !has_messages())
        return {};
    return std::exchange(streams_.find(id)->second.messages, {});
}

void PageStreams::close()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that a waiter cannot check the flag, miss the notification and
        // sleep on.
        closed_ = true;
    }
    changed_.notify_all();
}

bool PageStreams::closed() const
{
    const std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace brisklane::shell
