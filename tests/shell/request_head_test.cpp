/*
 * Tests the two stages that an HTTP request head goes through. HeadScanner looks for the empty
 * line that ends the head, within limits on bytes and lines, and read_request_facts then takes the
 * method, path and checked headers out of a head or refuses with a status. Both are table-driven,
 * and many rows sit right at a limit or break one rule of the syntax. The limits come from the
 * header's constants, so the rows move with them.
 */
#include "shell/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace brisklane::shell {
namespace {

struct ScanCase {
    const char* name;
    std::string bytes;
    HeadState state;
    // Counts up to and including the empty line, and leaves out body bytes that arrived along with
    // the head.
    std::size_t head_bytes = 0;  // for Complete
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
class ScanHead : public testing::TestWithParam<ScanCase> {};

std::string head_lines(std::size_t count, std::string_view line)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += line;
    return out;
}

// The same answer whether the bytes come at once or one by one.
TEST_P(ScanHead, FindsTheEndWithinTheBoundsOrRefuses)
{
    const ScanCase& c = GetParam();
    HeadScanner whole;
    EXPECT_EQ(whole.scan(c.bytes), c.state);
    HeadScanner trickled;
    HeadState state = HeadState::Incomplete;
    // Each call passes everything received so far and not just the new byte. The loop stops at the
    // first final state, so a scanner that settled too early on a wrong answer is caught, while an
    // incomplete head runs to its last byte.
    for (std::size_t n = 1; n <= c.bytes.size() && state == HeadState::Incomplete; ++n)
        state = trickled.scan(std::string_view(c.bytes).substr(0, n));
    EXPECT_EQ(state, c.state);
    if (c.state == HeadState::Complete) {
        EXPECT_EQ(whole.head_bytes(), c.head_bytes);
        EXPECT_EQ(trickled.head_bytes(), c.head_bytes);
    }
}

const std::string scan_request_line = "GET / HTTP/1.1\r\n";
// The 7 is the three bytes of the header's start, X: and a space, plus the four of the closing
// \r\n\r\n, so the whole is exactly max_head_bytes long. The row one past the bound subtracts 6
// and gets one more letter.
const std::string head_at_the_bound = scan_request_line + "X: " + std::string(max_head_bytes - scan_request_line.size() - 7, 'a') + "\r\n\r\n";

// The 11 in the first row is nine bytes of the Host line with its CR LF plus two for the empty
// line. Each X: 1 line takes 6 bytes, and max_header_lines counts neither the request line nor the
// empty line. The NUL row passes its length of 12, since a string built from the bare literal
// would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(Heads, ScanHead, testing::Values(
    ScanCase{"complete_with_a_body_after", scan_request_line + "Host: h\r\n\r\nbody", HeadState::Complete, scan_request_line.size() + 11},
    ScanCase{"request_line_alone", scan_request_line + "\r\n", HeadState::Complete, scan_request_line.size() + 2},
    ScanCase{"waiting_for_the_empty_line", scan_request_line + "Host: h\r\n", HeadState::Incomplete},
    ScanCase{"exactly_at_the_byte_bound", head_at_the_bound, HeadState::Complete, max_head_bytes},
    ScanCase{"one_byte_past_the_bound", scan_request_line + "X: " + std::string(max_head_bytes - scan_request_line.size() - 6, 'a') + "\r\n\r\n",
        HeadState::TooLarge},
    ScanCase{"a_line_without_end", scan_request_line + "X: " + std::string(max_head_bytes, 'a'), HeadState::TooLarge},
    ScanCase{"as_many_lines_as_allowed", scan_request_line + head_lines(max_header_lines, "X: 1\r\n") + "\r\n", HeadState::Complete,
        scan_request_line.size() + 6 * max_header_lines + 2},
    ScanCase{"one_line_too_many", scan_request_line + head_lines(max_header_lines + 1, "X: 1\r\n") + "\r\n", HeadState::TooLarge},
    // The HTTP library skips a line without CR, so this head could end elsewhere for it.
    ScanCase{"line_without_cr", scan_request_line + "Host: h\n\r\n", HeadState::Malformed},
    ScanCase{"cr_inside_a_line", scan_request_line + "Host: h\rX: y\r\n\r\n", HeadState::Malformed},
    ScanCase{"nul_inside_a_line", scan_request_line + std::string("Host: h\0\r\n\r\n", 12), HeadState::Malformed},
    ScanCase{"starts_with_an_empty_line", "\r\n" + scan_request_line + "\r\n", HeadState::Malformed}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

struct FactsCase {
    const char* name;
    std::string head;
    int refusal = 0;  // 0: read
    std::string_view method = {};
    std::string_view path = {};
    std::string_view host = {};
    // An empty optional means that the header is absent. A header present without a value is
    // expected to read the same way.
    std::optional<std::string_view> origin = {};
    std::optional<std::string_view> session = {};
    bool has_body = false;
};
void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.name; }
class ReadFacts : public testing::TestWithParam<FactsCase> {};

TEST_P(ReadFacts, ReadsTheCheckedHeadersOrRefuses)
{
    const FactsCase& c = GetParam();
    auto facts = read_request_facts(c.head);
    // A refused row is compared by status alone, so its remaining fields stay at their defaults.
    if (c.refusal != 0) {
        ASSERT_FALSE(facts) << "read a head that should be refused";
        EXPECT_EQ(facts.error().status, c.refusal);
        return;
    }
    ASSERT_TRUE(facts) << facts.error().why;
    EXPECT_EQ(facts->method, c.method);
    EXPECT_EQ(facts->path, c.path);
    EXPECT_EQ(facts->host, c.host);
    EXPECT_EQ(facts->origin, c.origin);
    EXPECT_EQ(facts->session, c.session);
    EXPECT_EQ(facts->has_body, c.has_body);
}

// page_call shows the normalising in one go: /invoke?x=1 loses its query, header names match in
// any letter case, and the blanks before the Origin value are trimmed. A Content-Length of 0 means
// no body, while Transfer-Encoding means one without any length. A repeated Host or session header
// is refused even when the letter case differs, because two readers could otherwise pick different
// values.
INSTANTIATE_TEST_SUITE_P(Heads, ReadFacts, testing::Values(
    FactsCase{"page_call", "POST /invoke?x=1 HTTP/1.1\r\nhost: 127.0.0.1:1\r\nOrigin:   http://127.0.0.1:1\r\n"
        "BRISKLANE-SESSION: abc\r\nContent-Length: 2\r\n\r\n", 0, "POST", "/invoke", "127.0.0.1:1", "http://127.0.0.1:1", "abc", true},
    FactsCase{"page_request_without_body", "GET /index.html HTTP/1.0\r\nHost: h\r\nContent-Length: 0\r\nCookie: a=b\r\n\r\n", 0, "GET",
        "/index.html", "h"},
    FactsCase{"an_empty_value_is_absent", "GET / HTTP/1.1\r\nHost: h\r\nOrigin:\r\nBrisklane-Session: \r\n\r\n", 0, "GET", "/", "h"},
    FactsCase{"chunked_body", "POST /invoke HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 0, "POST", "/invoke", "h",
        {}, {}, true},
    FactsCase{"session_named_twice", "GET /events HTTP/1.1\r\nHost: h\r\nBrisklane-Session: a\r\nbrisklane-session: b\r\n\r\n", 400},
    FactsCase{"host_named_twice", "GET / HTTP/1.1\r\nHost: h\r\nHost: i\r\n\r\n", 400},
    FactsCase{"folded_line", "GET / HTTP/1.1\r\nHost: h\r\n Brisklane-Session: a\r\n\r\n", 400},
    FactsCase{"blank_in_a_name", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
    FactsCase{"line_without_colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
    FactsCase{"two_spaces_in_the_request_line", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
    FactsCase{"four_words_in_the_request_line", "GET / x HTTP/1.1\r\nHost: h\r\n\r\n", 400},
    FactsCase{"not_http_1", "GET / HTTP/2\r\nHost: h\r\n\r\n", 400}),
    [](const testing::TestParamInfo<FactsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::shell
