/*
 * Gives a reply one way out whether its text is held or produced by a writer, and brings calls
 * onto the main thread. size_bytes() and write_to() branch alike on `writer_`, so the length
 * announced matches the text sent. A writer's output passes through write_all(), which turns a
 * refused piece into a false result.
 */
#include "shell/shell.h"

#include <condition_variable>
#include <mutex>

namespace brisklane::shell {

namespace {

constexpr std::string_view null_text = "null";

bool write_all(const ReplyText::Writer& writer, const ReplyText::Sink& sink)
{
    bool wanted = true;
    // The writer cannot be stopped part way; once the reader has gone, the rest goes nowhere.
    writer([&](std::string_view piece) { return wanted = wanted && sink(piece); });
    return wanted;
}

}  // namespace

std::size_t ReplyText::size_bytes() const
{
    if (writer_)
        return size_bytes_;
    return text_.empty() ? null_text.size() : text_.size();
}

bool ReplyText::write_to(const Sink& sink) const
{
    if (!writer_)
        return sink(text_.empty() ? null_text : std::string_view(text_));
    return write_all(writer_, sink);
}

bool ReplyText::write_binary_to(const Sink& sink) const { return binary_ && write_all(binary_->write, sink); }

ReplyText::operator std::string() &&
{
    if (!writer_)
        return std::move(text_);
    std::string text;
    text.reserve(size_bytes_);
    writer_([&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

void Shell::run_on_main(const std::function<void()>& fn)
{
    // Posting and then waiting here would block the very thread that has to run `fn`.
    if (is_main_thread()) {
        fn();
        return;
    }
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    post_to_main([&] {
        fn();
        const std::lock_guard lock(mutex);
        done = true;
        // Notified with the mutex held, so the waiter cannot return and destroy these locals
        // before notify_one() is done.
        done_changed.notify_one();
    });
    std::unique_lock lock(mutex);
    done_changed.wait(lock, [&] { return done; });
}

void Shell::restart()
{
    // Set before the exit is queued, so the flag already reads true when run() returns.
    restart_requested_ = true;
    post_to_main([this] { exit(0); });
}

}  // namespace brisklane::shell
