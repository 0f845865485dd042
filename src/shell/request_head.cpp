/*
 * Reads the head of an HTTP/1 request in two steps. HeadScanner::scan looks at the bytes as they
 * arrive and tells when the head is complete, too large or malformed. read_request_facts then
 * takes a head and picks out the method, the path and the few headers the server decides on, or
 * gives a Refusal. The scanner keeps offsets between calls, so each call must pass everything
 * received from the first byte on.
 */
#include "shell/request_head.h"

#include <algorithm>
#include <array>
#include <optional>

namespace brisklane::shell {

namespace {

constexpr std::string_view line_end = "\r\n";

// Folds only ASCII letters, so the result does not depend on the locale.
bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The header lines the decision reads, in the order of `wanted` below.
enum Field : std::size_t { host, origin, session, content_length, transfer_encoding, field_count };
// Field values index this array and wanted_field casts an index back to a Field, so both lists
// must change together.
constexpr std::array<std::string_view, field_count> wanted = {
    "Host", "Origin", session_header, "Content-Length", "Transfer-Encoding"};

std::optional<Field> wanted_field(std::string_view name)
{
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (same_name(name, wanted[i]))
            return static_cast<Field>(i);
    return std::nullopt;
}

constexpr Refusal malformed{400, "malformed request head"};

}  // namespace

HeadState HeadScanner::scan(std::string_view received)
{
    while (state_ == HeadState::Incomplete) {
        // Bytes already searched hold no line end: a line trickled in byte by byte costs linear time.
        const std::size_t newline = received.find('\n', std::max(seen_, searched_));
        searched_ = newline == std::string_view::npos ? received.size() : newline + 1;
        if (newline == std::string_view::npos || newline >= max_head_bytes) {
            // No end within the bound can come any more once the bound is reached.
            if (std::min(received.size(), newline) >= max_head_bytes)
                state_ = HeadState::TooLarge;
            break;
        }
        const std::string_view line = received.substr(seen_, newline + 1 - seen_);
        seen_ = newline + 1;
        // A lone "\n" is too short to cut and gives empty text, but the line-end test below
        // refuses it before it could pass for the blank line.
        const std::string_view text = line.substr(0, line.size() >= 2 ? line.size() - 2 : 0);
        // The length 2 is given because the set holds a zero byte, at which a plain literal would
        // end.
        if (!line.ends_with(line_end) || text.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
            state_ = HeadState::Malformed;
        } else if (lines_ > 0 && text.empty()) {
            end_ = seen_;
            state_ = HeadState::Complete;
        } else if (lines_ == 0 && text.empty()) {
            state_ = HeadState::Malformed;  // a head starts with its request line
        } else if (++lines_ > max_header_lines + 1) {
            state_ = HeadState::TooLarge;
        }
    }
    return state_;
}

std::expected<RequestFacts, Refusal> read_request_facts(std::string_view head)
{
    std::size_t end = head.find(line_end);
    if (end == std::string_view::npos)
        return std::unexpected(malformed);
    const std::string_view request_line = head.substr(0, end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    // In "GET / HTTP/1.1" the spaces are at 3 and 5, so the target is "/". With no space at all,
    // first_space + 1 wraps to 0, the second search finds nothing either, and the line is refused.
    if (first_space == 0 || second_space == std::string_view::npos || second_space == first_space + 1
        || request_line.find(' ', second_space + 1) != std::string_view::npos
        || !request_line.substr(second_space + 1).starts_with("HTTP/1."))
        return std::unexpected(malformed);
    RequestFacts facts;
    facts.method = request_line.substr(0, first_space);
    const std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
    // Only the part before the query is kept: "/a?b=1" gives "/a", and a target without '?' is
    // taken whole.
    facts.path = target.substr(0, target.find('?'));

    std::array<std::optional<std::string_view>, field_count> fields;
    // The loop ends at the blank line, where the next line end lies at `at` itself, or when no
    // line end is left.
    for (std::size_t at = end + line_end.size(); (end = head.find(line_end, at)) != std::string_view::npos && end > at;
         at = end + line_end.size()) {
        const std::string_view line = head.substr(at, end - at);
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        // A blank anywhere in the name is refused, which covers "Host :" as well as a folded line
        // that begins with a blank.
        if (colon == std::string_view::npos || name.empty()
            || std::any_of(name.begin(), name.end(), is_blank))
            return std::unexpected(malformed);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && is_blank(value.front()))
            value.remove_prefix(1);
        const std::optional<Field> field = wanted_field(name);
        // A header with an empty value counts as not sent, and one that is not in `wanted` is
        // checked for form only.
        if (!field || value.empty())
            continue;
        // Neither of two values is preferred, since another reader of the same head might pick the
        // other one.
        if (fields[*field])
            return std::unexpected(Refusal{400, "a header the server checks came twice"});
        fields[*field] = value;
    }
    // A missing Host becomes empty text, while Origin and the session header stay optional, so
    // their absence can be told apart.
    facts.host = fields[host].value_or(std::string_view());
    facts.origin = fields[origin];
    facts.session = fields[session];
    // Any Content-Length other than the exact text "0" counts as a body, as does any
    // Transfer-Encoding; the number itself is not parsed.
    facts.has_body = (fields[content_length] && *fields[content_length] != "0") || fields[transfer_encoding].has_value();
    return facts;
}

}  // namespace brisklane::shell
