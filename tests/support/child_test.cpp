/*
 * Runs the current gtest test a second time in a process of its own, told apart by a marker
 * variable in its environment. Both processes pass through expect_in_memory_capped_child: the
 * parent starts the child and judges its wait status, while the child caps its memory and runs the
 * body. DesktopSession supplies the wrapper and environment for rerun_in_child, and has to outlive
 * that call because its destructor removes the runtime folder the child uses.
 */
#include "support/child_test.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <stdlib.h>

namespace brisklane::testing_support {

namespace {

constexpr const char* child_marker = "BRISKLANE_TEST_CHILD";

// Gives "Suite.Name", the form that --gtest_filter matches, or an empty string when no test is
// running.
std::string running_test_name()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return info == nullptr ? std::string() : std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

bool in_test_child() { return std::getenv(child_marker) != nullptr; }

std::optional<core::RunOutput> rerun_in_child(const std::vector<std::string>& wrapper,
    std::vector<core::EnvChange> env, std::uint32_t limit_secs)
{
    // A child that ends itself at once leaves its scratch folders behind; here they go with ours.
    TempDir scratch;
    // Resolved here, because under a wrapper "/proc/self/exe" would name the wrapper's own
    // executable.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> argv = wrapper;
    argv.push_back(self);
    argv.push_back("--gtest_filter=" + running_test_name());
    // The first word is the program: the wrapper's, or this executable when the wrapper is empty.
    // argv is never empty here, since self was pushed.
    core::Command command{argv.front(), {argv.begin() + 1, argv.end()}, std::move(env), std::nullopt, std::nullopt};
    // Without the marker the child would take the parent's branch and start a child of its own,
    // and so on.
    command.env.push_back({child_marker, "1"});
    command.env.push_back({"TMPDIR", scratch.path().string()});
    return core::run_with_timeout(command, limit_secs);
}

void expect_in_memory_capped_child(const std::function<void()>& body, std::uint32_t memory_mib, std::uint32_t limit_secs)
{
    if (in_test_child()) {
#ifndef __SANITIZE_ADDRESS__
        const rlimit cap{4ull << 30, 4ull << 30};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &cap), 0);
#endif
        body();
        return;
    }
    const char* inherited = std::getenv("ASAN_OPTIONS");
    // Sanitizer options are joined by colons: an inherited "a=1" and a cap of 512 give
    // "a=1:hard_rss_limit_mb=512".
    std::string options = inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : std::string();
    options += "hard_rss_limit_mb=" + std::to_string(memory_mib);
    const auto ran = rerun_in_child({}, {{"ASAN_OPTIONS", options}}, limit_secs);
    ASSERT_TRUE(ran) << "the child did not come back within " << limit_secs << " s";
    // Zero means a normal exit with code 0; a signal or a failed assertion in the child gives
    // another value.
    EXPECT_EQ(ran->wait_status, 0) << core::wait_status_text(ran->wait_status) << "\n" << ran->stdout_bytes;
}

DesktopSession::DesktopSession()
{
    // Keeps the first tool that is absent; later ones do not overwrite it.
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/dbus-run-session", "/usr/bin/Xvfb"})
        if (missing_.empty() && !std::filesystem::exists(tool))
            missing_ = tool;
    // The web process's sockets live in the runtime folder, and a socket path must stay short.
    char runtime_template[] = "/tmp/bl-run-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template is a writable array.
    if (::mkdtemp(runtime_template) != nullptr)
        runtime_ = runtime_template;
}

DesktopSession::~DesktopSession()
{
    std::error_code ignored;
    if (!runtime_.empty())
        std::filesystem::remove_all(runtime_, ignored);
}

std::vector<std::string> DesktopSession::wrapper() const
{
    // The bus is outermost, so the X server and the test both run inside its session; -a picks a
    // free display number, which lets several sessions run side by side.
    return {"/usr/bin/dbus-run-session", "--", "/usr/bin/xvfb-run", "-a"};
}

std::vector<core::EnvChange> DesktopSession::env() const
{
    return {{"XDG_RUNTIME_DIR", runtime_.string()},
        {"NO_AT_BRIDGE", "1"},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        // The toolkit keeps caches for the process's life; they are not leaks of ours.
        {"ASAN_OPTIONS", "detect_leaks=0"}};
}

}  // namespace brisklane::testing_support
