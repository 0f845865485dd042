/*
 * Runs gio's trash command against a private D-Bus session and isolates the tests that use it. A
 * test first checks its needs with require_gio(), then lets gio_test_body_runs_here() send its
 * body to a child process, and that body calls gio_trash(). Each such call makes a bus folder,
 * writes a configuration into it, and runs unshare, dbus-run-session and gio nested in that order.
 */
#include "support/gio_trash.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "core/runner.h"
#include "support/child_test.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/unprivileged.h"

namespace brisklane::testing_support {
namespace {

namespace fs = std::filesystem;

// A folder of a session bus: its configuration, and its socket rather than in /tmp, where later
// tests would find it. Its path stays short, since a socket's path has at most 107 bytes.
class BusFolder {
public:
    BusFolder()
    {
        // mkdtemp replaces the X's in place, hence the writable array. On failure the path stays
        // empty, and the destructor then removes nothing.
        char name[] = "/tmp/bl-bus-XXXXXX";
        if (::mkdtemp(name) != nullptr)
            path_ = name;
    }
    BusFolder(const BusFolder&) = delete;
    BusFolder& operator=(const BusFolder&) = delete;
    ~BusFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The listen line makes the bus create its socket inside `dir`, and the standard service folders
// let it start installed services on demand.
fs::path private_bus_config(const fs::path& dir)
{
    const fs::path config = dir / "session.conf";
    write_text_file(config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + dir.string() + "</listen>\n"
        "  <standard_session_servicedirs/>\n"
        "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    return config;
}

}  // namespace

void require_gio()
{
    BRISKLANE_SKIP_UNLESS_ROOT("the GVfs daemons need a process namespace of their own, which needs root");
    for (const char* tool : {"/usr/bin/gio", "/usr/bin/dbus-run-session", "/usr/libexec/gvfsd-trash", "/usr/bin/unshare"}) {
        if (fs::exists(tool))
            continue;
        BRISKLANE_SKIP_OR_FAIL(std::string(tool) + " is missing (scripts/setup installs it)");
    }
}

bool gio_test_body_runs_here()
{
    // The child runs the same test from the top, so it arrives here too and must go on into the
    // body instead of starting another child.
    if (in_test_child())
        return true;
    const auto child = rerun_in_child({}, {}, 2 * kGioSeconds);
    EXPECT_TRUE(child) << "the test's own process did not end";
    // EXPECT_TRUE does not stop the function, so this return guards the uses of `child` below.
    if (!child)
        return false;
    EXPECT_EQ(child->wait_status, 0) << child->stdout_bytes;
    // The summary line, which brief output (as CTest asks for) keeps too: a skipped body passes none.
    EXPECT_NE(child->stdout_bytes.find("[  PASSED  ] 1 test."), std::string::npos)
        << "the body did not run:\n" << child->stdout_bytes;
    return false;
}

std::optional<std::string> gio_trash(const std::vector<std::string>& arguments)
{
    const BusFolder bus;
    const fs::path config = private_bus_config(bus.path());
    // With --fork the session's launcher becomes process 1 of the new namespace, and the kernel
    // kills all other processes there when it ends. --kill-child ends it when unshare itself dies.
    // Each "--" keeps the options that follow from being taken by the program before it.
    std::vector<std::string> command{"--pid", "--fork", "--kill-child", "--", "/usr/bin/dbus-run-session",
                                     "--config-file=" + config.string(), "--", "/usr/bin/gio", "trash"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = core::run_with_timeout(core::Command{"/usr/bin/unshare", command, {}, {}, {}}, kGioSeconds);
    if (!run || run->wait_status != 0)
        return std::nullopt;
    return run->stdout_bytes;
}

}  // namespace brisklane::testing_support
