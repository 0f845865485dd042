#pragma once  // src/shell/held_binaries.h: reply forms the desktop shell names to its page and serves from its scheme

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace brisklane::shell {

// The path prefix on the page scheme under which held forms are served.
inline constexpr std::string_view held_binary_prefix = "/__reply/";

// Binary forms of replies that wait for the page to fetch them, each under a path of its own
// with a random secret in it, served once. A form the page does not fetch within `abandon_after`
// (its page went away) is dropped, with the tree it holds, the next time one is held. Not locked:
// the desktop shell uses it on its main thread only.
class HeldBinaries {
public:
    using Clock = std::chrono::steady_clock;

    explicit HeldBinaries(std::chrono::seconds abandon_after = std::chrono::seconds(60),
        std::function<Clock::time_point()> now = Clock::now);

    // Keeps `form` and answers the path it is served under: held_binary_prefix and 64 hex digits.
    [[nodiscard]] std::string hold(ReplyText::BinaryForm form);

    // The form held under `path`, once; nothing for any other path.
    [[nodiscard]] std::optional<ReplyText::BinaryForm> take(std::string_view path);

private:
    struct Held {
        ReplyText::BinaryForm form;
        Clock::time_point since;
    };
    std::chrono::seconds abandon_after_;
    std::function<Clock::time_point()> now_;
    std::map<std::string, Held, std::less<>> held_;
};

// The read end of a pipe that a thread of its own fills with `form` and then closes, so the
// form is never held whole: the writer waits whenever the pipe is full. When the reader closes
// its end early, the rest is written nowhere. Fails when no pipe can be made.
[[nodiscard]] std::expected<int, std::string> pipe_binary_form(ReplyText::BinaryForm form);

}  // namespace brisklane::shell
