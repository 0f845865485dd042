#pragma once  // tests/support/child_test.h: running one test again in a process of its own

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Runs `body` in a child process of the running test (see rerun_in_child) and fails the test
// when the child fails or does not end within `limit_secs`. The child's memory is capped: under
// AddressSanitizer it is ended once its resident memory passes `memory_mib`; a plain build caps
// its address space at 4 GiB (AddressSanitizer reserves terabytes of it). For bodies that could
// hang or fill memory: such a fault then fails the case instead of stopping the suite or the
// machine. The body must be the running test's whole body, since the child runs the test again.
void expect_in_memory_capped_child(const std::function<void()>& body, std::uint32_t memory_mib,
    std::uint32_t limit_secs);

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
