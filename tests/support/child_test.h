#pragma once  // tests/support/child_test.h: running one test again in a process of its own

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/runner.h"
#include "support/temp_dir.h"

namespace brisklane::testing_support {

// True in the process that rerun_in_child started for the running test: there the test runs
// its body, elsewhere it starts the child and judges its outcome.
[[nodiscard]] bool in_test_child();

// Runs the running test again in a child process: this executable with only this test, the
// child marker set, `env` applied, its temporary folders inside a folder the call removes,
// and, when `wrapper` is not empty, under that command line (such as a private X server).
// Waits at most `limit_secs`; nothing when the child did not end by then. The child's gtest
// output is in the result's standard output. For bodies that must end their process
// themselves, or need a display of their own.
[[nodiscard]] std::optional<core::RunOutput> rerun_in_child(const std::vector<std::string>& wrapper,
    std::vector<core::EnvChange> env, std::uint32_t limit_secs);

// A private desktop session for a child that opens windows: a session bus and an X server of
// its own, and a runtime folder of its own (HOME and the other XDG folders are the child's
// scratch ones already). `available()` is false when the tools are not installed, with the
// missing one in `missing()`.
class DesktopSession {
public:
    DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession();

    [[nodiscard]] bool available() const { return missing_.empty(); }
    [[nodiscard]] const std::string& missing() const { return missing_; }
    [[nodiscard]] std::vector<std::string> wrapper() const;
    [[nodiscard]] std::vector<core::EnvChange> env() const;

private:
    std::filesystem::path runtime_;
    std::string missing_;
};

}  // namespace brisklane::testing_support
