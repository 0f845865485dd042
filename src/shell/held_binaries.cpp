#include "shell/held_binaries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "shell/request_trust.h"

namespace brisklane::shell {

HeldBinaries::HeldBinaries(std::chrono::seconds abandon_after, std::function<Clock::time_point()> now)
    : abandon_after_(abandon_after), now_(std::move(now))
{
}

std::string HeldBinaries::hold(ReplyText::BinaryForm form)
{
    const Clock::time_point now = now_();
    std::erase_if(held_, [&](const auto& entry) { return now - entry.second.since > abandon_after_; });
    std::string path = std::string(held_binary_prefix) + random_secret();
    held_.emplace(path, Held{std::move(form), now});
    return path;
}

std::optional<ReplyText::BinaryForm> HeldBinaries::take(std::string_view path)
{
    const auto found = held_.find(path);
    if (found == held_.end())
        return std::nullopt;
    ReplyText::BinaryForm form = std::move(found->second.form);
    held_.erase(found);
    return form;
}

std::expected<int, std::string> pipe_binary_form(ReplyText::BinaryForm form)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(platform::os_error_text("Could not make a pipe", errno));
    // Detached: it ends when the form is written or the reader has gone, and holds only what
    // it was given. Nothing may escape a thread, so a failure ends the text early instead,
    // which the reader sees as a short body.
    std::thread([form = std::move(form), fd = ends[1]] {
        try {
            bool wanted = true;
            // A failed write is the reader gone (EPIPE: SIGPIPE is ignored process-wide).
            form.write([&](std::string_view piece) { return wanted = wanted && platform::write_all(fd, piece).has_value(); });
        } catch (...) {
        }
        ::close(fd);
    }).detach();
    return ends[0];
}

}  // namespace brisklane::shell
