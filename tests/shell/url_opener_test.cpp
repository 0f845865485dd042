#include "shell/url_opener.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "support/fake_tools.h"

namespace brisklane::shell {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeTools;

// The handler can become the browser itself (it execs it, or the browser stays in its group):
// stopping it when the wait is over would close the user's browser.
TEST(UrlHandler, RunningPastTheWaitIsLeftAloneInASessionOfItsOwn)
{
    FakeTools tools;
    tools.install("xdg-open", {.hang = true});
    auto run = start_url_handler("https://brisklane.app/help", 0ms);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->wait_status) << "the handler had ended";
    EXPECT_EQ(::kill(run->pid, 0), 0) << "the handler was stopped when the wait was over";
    EXPECT_EQ(::getsid(run->pid), run->pid) << "the handler shares a session with us";
    EXPECT_NE(::getpgid(run->pid), ::getpgid(0));
    ::kill(-run->pid, SIGKILL);  // the test's own clean-up
}

TEST(UrlHandler, EndedHandlerGivesItsStatusAndOnlyWebAddressesGo)
{
    FakeTools tools;
    tools.install("xdg-open", {.exit_code = 3});
    auto run = start_url_handler("HTTPS://brisklane.app/", 1min);
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->wait_status);
    EXPECT_EQ(core::wait_status_text(*run->wait_status), "exit status: 3");
    EXPECT_EQ(tools.calls("xdg-open").at(0).argv, std::vector<std::string>{"HTTPS://brisklane.app/"});

    for (const char* url : {"file:///etc/passwd", "mailto:a@b.c", "https://a b/", "https://a/\n", "--help"})
        EXPECT_FALSE(start_url_handler(url, 1min)) << url;
    EXPECT_EQ(tools.calls("xdg-open").size(), 1u);
}

}  // namespace
}  // namespace brisklane::shell
