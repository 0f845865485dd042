#pragma once  // src/shell/request_head.h: one HTTP request head, bounded as it arrives and read for the trust decision

#include "shell/request_trust.h"

#include <cstddef>
#include <expected>
#include <string_view>

namespace brisklane::shell {

// The largest request head served, its final empty line included. A browser's heads stay well
// under 8 KiB; the bound is what keeps a head without end from being stored.
inline constexpr std::size_t max_head_bytes = std::size_t{64} << 10;
// The most header lines one head may have after its request line; a browser sends about 20.
inline constexpr std::size_t max_header_lines = 100;

// The text of a refused head that passed either bound (status 431).
inline constexpr std::string_view oversized_head_text = "the request head is larger than 64 KiB or has more than 100 lines";

enum class HeadState { Incomplete, Complete, TooLarge, Malformed };

// Follows the bytes of one request head as they arrive, looking at each byte once: where it ends
// (the first empty line after the request line), and whether it stays within max_head_bytes and
// max_header_lines. Every line must end in CR LF and hold neither another CR nor a NUL: the HTTP
// library that reads the head again after this one skips a line without CR, so a head the two
// could read differently is refused as Malformed instead.
class HeadScanner {
public:
    // Takes every byte received so far on the connection (the same bytes each time, with more at
    // the end) and says how the head stands. Once it is not Incomplete, it stays as it is.
    [[nodiscard]] HeadState scan(std::string_view received);

    // The head's length in bytes, its final empty line included, once scan() said Complete.
    [[nodiscard]] std::size_t head_bytes() const { return end_; }

private:
    std::size_t seen_ = 0;      // where the first line not yet ended starts
    std::size_t searched_ = 0;  // how far the bytes have been searched for a line end
    std::size_t lines_ = 0;  // lines ended so far, the request line included
    std::size_t end_ = 0;
    HeadState state_ = HeadState::Incomplete;
};

// Reads the facts the trust decision needs from a head HeadScanner found Complete: the method
// and path of the request line "<method> <target> HTTP/1.x" (single spaces), and the Host,
// Origin, session header, Content-Length and Transfer-Encoding header lines. Header names are
// matched without regard to case; a value loses its leading blanks, and an empty one counts as
// absent, as the HTTP library reads them. Fails with 400 when the request line has another form,
// a header line has no name or a name with blanks, or one of those headers comes twice (the
// library would then pick one of them). The facts view `head`.
[[nodiscard]] std::expected<RequestFacts, Refusal> read_request_facts(std::string_view head);

}  // namespace brisklane::shell
