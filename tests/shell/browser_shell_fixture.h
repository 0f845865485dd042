#pragma once  // tests/shell/browser_shell_fixture.h: a browser backend started for a test, and a signed-in client's headers

// The HTTP library was built with these switches; its header must see the same ones.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "shell/browser_shell.h"

namespace brisklane::shell::test {

// A started backend whose commands are recorded and answered {"pong": <args>}, except "written",
// answered with the reply text and outcome its arguments name, "streamed", answered with a reply
// written as it is sent in the pieces its arguments name, and "hold", which stays unanswered
// until the test releases it; its main loop runs on a thread of the test. SetUp starts it with
// the default options; a fixture that needs others overrides SetUp and calls start().
class BrowserShellTest : public testing::Test {
protected:
    void SetUp() override { start({}); }
    void TearDown() override;

    void start(BrowserShellOptions options);

    std::vector<std::string> commands() const;

    // Waits until `count` "hold" calls have reached the handler; false when they did not
    // within a minute, which only a stuck backend needs.
    bool wait_until_held(std::size_t count);
    // The one call held so far, taken out of the list.
    ReplyFn take_held();
    // Answers every held call with its position among them.
    void release_held();

    std::string origin() const;
    std::string entry_target() const;
    httplib::Client client() const;

    // Exchanges the entry token as the page's script does, and answers the session secret.
    std::string sign_in() const;
    // The session header for `session`, and with it our Origin, as a page's POST carries them.
    httplib::Headers signed_in(const std::string& session) const;
    httplib::Headers trusted_headers(const std::string& session) const;

    std::unique_ptr<BrowserShell> shell_;

private:
    std::thread loop_;
    mutable std::mutex mutex_;
    std::condition_variable held_changed_;
    std::vector<std::string> commands_;
    std::vector<ReplyFn> held_;
};

// A TCP connection to 127.0.0.1:`port`, blocking; empty when it could not connect.
[[nodiscard]] platform::UniqueFd connect_loopback(int port);

// Sends one POST /invoke carrying `headers` (a block of "Name: value\r\n" lines) on a connection
// of its own and leaves the answer unread, as a client does while it waits.
[[nodiscard]] platform::UniqueFd send_invoke(int port, const std::string& headers, const std::string& body);

}  // namespace brisklane::shell::test
