// The browser backend against clients that never finish a head: connections of another user
// that trickle a header line now and then, heads that never end, and heads that take too long.

#include "browser_shell_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/runner.h"
#include "shell/request_head.h"
#include "shell/request_trust.h"
#include "support/child_test.h"
#include "support/unprivileged.h"

namespace brisklane::shell::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int half_open_connections = 5000;
constexpr auto trickle_interval = std::chrono::seconds(3);
// The page's calls are timed over this many trickle rounds of the other user's connections.
constexpr int measured_rounds = 3;
// The signed-in page's calls must each be answered within this, while the other user's 5,000
// connections are held beside them.
constexpr auto answer_bound = milliseconds(1'000);
constexpr const char* attacker_port_variable = "BRISKLANE_HALF_OPEN_PORT";

struct ProcessFigures {
    long threads = 0;
    long resident_kib = 0;
    long peak_resident_kib = 0;  // since the last reset_peak_resident()
};

ProcessFigures process_figures()
{
    ProcessFigures figures;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const auto value = [&line] { return std::atol(line.c_str() + line.find(':') + 1); };
        if (line.starts_with("Threads:"))
            figures.threads = value();
        else if (line.starts_with("VmRSS:"))
            figures.resident_kib = value();
        else if (line.starts_with("VmHWM:"))
            figures.peak_resident_kib = value();
    }
    return figures;
}

// Makes the peak resident size start again from the present one.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string running_test_name()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Runs the running test again in a child whose AddressSanitizer sets no freed memory aside (its
// quarantine would count every buffer freed meanwhile as resident), so that the child's figures
// are the backend's own, and prints the child's output here. True in the parent, whose part is
// then done; false in the child, which goes on with the test's body.
bool measured_in_child()
{
    if (testing_support::in_test_child())
        return false;
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : std::string();
    // A backend that kept what it was sent fails the test here rather than filling the machine.
    options += "quarantine_size_mb=0:hard_rss_limit_mb=2048";
    const auto ran = testing_support::rerun_in_child({}, {{"ASAN_OPTIONS", options}}, 600);
    EXPECT_TRUE(ran) << "the measured run did not come back";
    if (ran) {
        std::cout << ran->stdout_bytes;
        EXPECT_EQ(ran->wait_status, 0) << core::wait_status_text(ran->wait_status);
    }
    return true;
}

void raise_file_limit(rlim_t wanted)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_max = std::max(limit.rlim_max, wanted);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0) << "could not allow " << wanted << " open files";
}

// The attacker: holds `count` connections to `port` that each send a request line and one
// header line, then one header line more every trickle_interval, never ending the head. A
// connection the server closed is opened again at the next round. Says "holding" on standard
// output after the first round and goes on until its standard input ends.
void hold_half_open(int port, int count)
{
    raise_file_limit(static_cast<rlim_t>(count) + 64);
    const std::string head_start = "GET /index.html HTTP/1.1\r\nHost: " + loopback_host(port) + "\r\nX-Trickle: 0\r\n";
    std::vector<platform::UniqueFd> held(static_cast<std::size_t>(count));
    std::vector<pollfd> watched(held.size());
    for (int round = 1;; ++round) {
        // Which ones the server has closed (or answered, which it does only when it refuses).
        for (std::size_t i = 0; i < held.size(); ++i)
            watched[i] = {held[i] ? held[i].get() : -1, POLLIN | POLLRDHUP, 0};
        (void)::poll(watched.data(), watched.size(), 0);
        int kept = 0;
        int opened = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (held[i] && watched[i].revents != 0)
                held[i] = {};
            kept += held[i] ? 1 : 0;
            const std::string line = held[i] ? fmt::format("X-Trickle: {}\r\n", round) : head_start;
            if (!held[i] && (held[i] = connect_loopback(port)))
                ++opened;
            if (held[i] && ::send(held[i].get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
                held[i] = {};
        }
        std::printf("round %d: %d of %d connections still open from the round before, %d opened\n", round, kept, count, opened);
        if (round == 1)
            std::printf("holding\n");
        std::fflush(stdout);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, static_cast<int>(milliseconds(trickle_interval).count())) != 0)
            return;
    }
}

// Adds what `fd` gives within `wait` to `seen`; false once it has ended.
bool read_some(int fd, milliseconds wait, std::string& seen)
{
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0)
        return true;
    char chunk[512];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0)
        return false;
    seen.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// Reads the lines of `fd` into `seen` until one is `wanted`, for at most `limit`; false when it
// never came.
bool wait_for_line(int fd, std::string_view wanted, std::chrono::seconds limit, std::string& seen)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && read_some(fd, milliseconds(1000), seen))
        if (seen.find("\n" + std::string(wanted) + "\n") != std::string::npos)
            return true;
    return false;
}

class BrowserShellUnderLoad : public BrowserShellTest {
protected:
    void SetUp() override {}  // the body starts the backend where it measures
};

// Another user holds 5,000 connections that never finish their heads, as many as the backend
// once had threads for; the page's own calls, each on a fresh connection from the application's
// user, must still be answered while the backend's threads and memory stay bounded.
TEST_F(BrowserShellUnderLoad, HalfOpenConnectionsOfAnotherUserLeaveThePageAnswered)
{
    if (const char* port = std::getenv(attacker_port_variable)) {
        hold_half_open(std::atoi(port), half_open_connections);
        return;
    }
    BRISKLANE_SKIP_UNLESS_ROOT("acting as another user needs root");
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/setpriv")) << "setpriv is not installed (util-linux)";
    if (measured_in_child())
        return;
    // The other user's process inherits the limit, and may not raise it past what it inherits.
    raise_file_limit(half_open_connections + 64);
    start({});
    const std::string session = sign_in();
    const auto call = [&] {
        httplib::Client page = client();
        page.set_connection_timeout(std::chrono::seconds(30));
        page.set_read_timeout(std::chrono::seconds(30));
        return page.Post("/invoke", trusted_headers(session), R"({"cmd":"ping","args":{}})", "application/json");
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(call());
    const ProcessFigures before = process_figures();
    reset_peak_resident();

    core::Command attacker_command{"/usr/bin/setpriv",
        {"--reuid=" + std::to_string(testing_support::kUnprivilegedUid), "--regid=" + std::to_string(testing_support::kUnprivilegedGid),
            "--clear-groups", "--", std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + running_test_name()},
        {{attacker_port_variable, std::to_string(shell_->port())}}, std::nullopt, std::nullopt};
    auto attacker = core::start_conversation(attacker_command);
    ASSERT_TRUE(attacker) << "could not start the other user's process";
    platform::UniqueFd attacker_output = attacker->take_output();
    std::string attacker_said;
    ASSERT_TRUE(wait_for_line(attacker_output.get(), "holding", std::chrono::seconds(240), attacker_said))
        << "the other user's process never held its connections:\n" << attacker_said;

    std::vector<milliseconds> answers;
    long peak_threads = 0;
    const auto measured_until = Clock::now() + measured_rounds * trickle_interval;
    while (Clock::now() < measured_until) {
        const auto asked = Clock::now();
        auto answer = call();
        answers.push_back(std::chrono::duration_cast<milliseconds>(Clock::now() - asked));
        peak_threads = std::max(peak_threads, process_figures().threads);
        if (!answer || answer->status != 200) {
            ADD_FAILURE() << "the page's call got no answer after " << answers.back().count() << " ms";
            break;
        }
    }
    const ProcessFigures after = process_figures();
    std::string attacker_rest;
    while (read_some(attacker_output.get(), milliseconds(0), attacker_rest) && !attacker_rest.ends_with('\n')) {
    }
    attacker->end();

    std::sort(answers.begin(), answers.end());
    const milliseconds slowest = answers.back();
    const milliseconds median = answers[answers.size() / 2];
    const long resident_growth_kib = after.peak_resident_kib - before.resident_kib;
    std::cout << fmt::format(
        "other user's connections: {} held open and trickling a header line every {} s\n{}"
        "page calls: {} answered, median {} ms, slowest {} ms\n"
        "threads: {} before, {} at most while held\n"
        "resident memory: {} KiB before, {} KiB at most while held (+{} KiB)\n",
        half_open_connections, trickle_interval.count(), attacker_said + attacker_rest, answers.size(), median.count(),
        slowest.count(), before.threads, peak_threads, before.resident_kib, after.peak_resident_kib, resident_growth_kib);
    EXPECT_LT(slowest, answer_bound);
    EXPECT_LE(peak_threads - before.threads, 16) << "connections that never finish a head took threads";
    EXPECT_LT(resident_growth_kib, 32 * 1024) << "connections that never finish a head took memory";
}

// Reads what the server answered on `fd` until it closes or `limit` passes: the status line's
// code, or 0 when nothing came.
int answered_status(int fd, std::chrono::seconds limit)
{
    std::string answer;
    const auto end = Clock::now() + limit;
    while (answer.find("\r\n") == std::string::npos && Clock::now() < end) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 1000) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : 0;
}

// Sends header lines of 8,000 bytes (a size the HTTP library takes as a line) on one connection
// after another, without signing in, until `total` bytes are sent; each connection goes on until
// the server answers. Answers the status codes the server gave.
std::vector<int> send_header_lines(int port, std::size_t total)
{
    const std::string line = "X-Filler: " + std::string(8000 - 12, 'x') + "\r\n";
    const std::string request_line = "GET /index.html HTTP/1.1\r\nHost: " + loopback_host(port) + "\r\n";
    std::vector<int> statuses;
    std::size_t sent = 0;
    while (sent < total) {
        platform::UniqueFd fd = connect_loopback(port);
        if (!fd || ::send(fd.get(), request_line.data(), request_line.size(), MSG_NOSIGNAL) < 0)
            break;
        for (std::size_t here = 0;;) {
            // The last connection too goes past the bound, so that it is refused for its size.
            const bool done = sent >= total && here > max_head_bytes;
            const ssize_t wrote = done ? -1 : ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
            if (wrote > 0) {
                sent += static_cast<std::size_t>(wrote);
                here += static_cast<std::size_t>(wrote);
            }
            pollfd readable{fd.get(), POLLIN, 0};
            if (wrote <= 0 || ::poll(&readable, 1, 0) > 0) {
                statuses.push_back(answered_status(fd.get(), std::chrono::seconds(wrote <= 0 ? 10 : 2)));
                break;
            }
        }
    }
    return statuses;
}

// 100 MB of header lines from clients that never signed in: every head is refused with 431 once
// it passes the bound, before it is kept, so the backend's memory stays where it was. It once
// kept every line it was sent.
TEST_F(BrowserShellUnderLoad, HeaderLinesWithoutEndAreRefusedUnkept)
{
    if (measured_in_child())
        return;
    start({});
    constexpr std::size_t total_bytes = 100'000'000;
    constexpr int senders = 2;
    // Once before measuring, so that what the first refusal sets up is in the figure before.
    EXPECT_EQ(send_header_lines(shell_->port(), 1), std::vector<int>{431});
    const ProcessFigures before = process_figures();
    reset_peak_resident();

    std::vector<std::vector<int>> statuses(senders);
    std::vector<std::thread> threads;
    for (int i = 0; i < senders; ++i)
        threads.emplace_back([&, i] { statuses[i] = send_header_lines(shell_->port(), total_bytes / senders); });
    for (std::thread& thread : threads)
        thread.join();
    const ProcessFigures after = process_figures();

    std::size_t refused = 0;
    for (const std::vector<int>& each : statuses) {
        EXPECT_FALSE(each.empty());
        refused += static_cast<std::size_t>(std::count(each.begin(), each.end(), 431));
        EXPECT_TRUE(std::all_of(each.begin(), each.end(), [](int status) { return status == 431; }))
            << "a head past the bound was not refused with 431";
    }
    const long growth_kib = after.peak_resident_kib - before.resident_kib;
    std::cout << fmt::format("header lines: {} MB sent on {} connections, {} refused with 431\n"
                             "resident memory: {} KiB before, {} KiB at most while sending (+{} KiB)\n",
        total_bytes / 1'000'000, statuses[0].size() + statuses[1].size(), refused, before.resident_kib,
        after.peak_resident_kib, growth_kib);
    EXPECT_LT(growth_kib, 16 * 1024);
}

// A head that trickles in line by line is cut off a few seconds after its first byte, however
// often a line comes; one of many short lines is cut off at the line bound.
TEST_F(BrowserShellTest, SlowAndLongHeadsAreRefused)
{
    const std::string start_of_head = "GET /index.html HTTP/1.1\r\nHost: " + loopback_host(shell_->port()) + "\r\n";
    platform::UniqueFd slow = connect_loopback(shell_->port());
    ASSERT_TRUE(slow);
    const auto first_byte = Clock::now();
    ASSERT_GT(::send(slow.get(), start_of_head.data(), start_of_head.size(), MSG_NOSIGNAL), 0);
    std::thread trickle([fd = slow.get()] {
        const std::string line = "X-Trickle: 1\r\n";
        // Ends once the server has closed the connection and a send fails.
        while (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0)
            std::this_thread::sleep_for(milliseconds(500));
    });
    const int status = answered_status(slow.get(), std::chrono::seconds(60));
    const auto elapsed = Clock::now() - first_byte;
    ::shutdown(slow.get(), SHUT_RDWR);
    trickle.join();
    EXPECT_EQ(status, 408);
    EXPECT_GE(elapsed, std::chrono::seconds(5)) << "cut off before its time";

    platform::UniqueFd many = connect_loopback(shell_->port());
    ASSERT_TRUE(many);
    std::string lines = start_of_head;
    for (std::size_t i = 0; i < max_header_lines; ++i)
        lines += "X-Line: 1\r\n";
    ASSERT_GT(::send(many.get(), lines.data(), lines.size(), MSG_NOSIGNAL), 0);
    EXPECT_EQ(answered_status(many.get(), std::chrono::seconds(60)), 431);
}

}  // namespace
}  // namespace brisklane::shell::test
