#pragma once  // tests/support/fake_tools.h: stand-in programs for the tool table
//
// Each fake is a small shell script in a temporary folder; the tool table points at it until the
// kit is destroyed. Every run records its arguments, standard input, environment and working
// folder, then prints the fixture and exits with the given code.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tool_table_testing.h"
#include "support/temp_dir.h"

namespace brisklane::testing_support {

struct FakeToolSpec {
    std::string stdout_text;  // printed as is, byte for byte
    std::string stderr_text;
    int exit_code = 0;
    bool hang = false;  // after printing, keep running until killed
    // Reads standard input to its end before printing. Turn off for a tool the code under test
    // starts with the test's own standard input, which may never end.
    bool record_stdin = true;
};

// One run of a fake, as the fake saw it.
struct FakeToolCall {
    std::vector<std::string> argv;  // without argv[0]
    std::string stdin_bytes;        // empty when not recorded or when standard input was a terminal
    std::map<std::string, std::string> env;
    std::filesystem::path working_dir;
};

class FakeTools {
public:
    FakeTools() = default;
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;
    ~FakeTools();  // restores the tool table, newest override first

    // Installs a fake for the table tool `name` (replacing an earlier fake of that name) and
    // returns the script's path. Throws std::invalid_argument for a name outside the table.
    std::filesystem::path install(std::string_view name, const FakeToolSpec& spec);

    // Like install, but the script runs `shell_body` (POSIX sh, after the recording lines; standard
    // input is left to it) instead of printing a fixture: for behaviours such as leaving a
    // background process behind.
    std::filesystem::path install_script(std::string_view name, std::string_view shell_body);

    // Like install, but the answer depends on one argument of the run: the first (a verb such as
    // "info" or "eject") or the last (the path a tool is asked about). The fake tool stored under that
    // exact text gives the answer; `otherwise` answers any other.
    enum class Argument { First, Last };
    std::filesystem::path install_per_argument(std::string_view name, Argument which,
                                               const std::map<std::string, FakeToolSpec>& answers,
                                               const FakeToolSpec& otherwise);

    // Makes the table tool `name` absent, as on a machine without it.
    void remove(std::string_view name);

    // Every recorded run of the fake `name`, oldest first.
    [[nodiscard]] std::vector<FakeToolCall> calls(std::string_view name) const;

    [[nodiscard]] const std::filesystem::path& dir() const noexcept { return dir_.path(); }

private:
    std::string answer_lines(std::string_view name, const std::string& tag, const FakeToolSpec& spec);
    std::filesystem::path write_script(std::string_view name, std::string_view body, bool record_stdin);
    void point_at(std::string_view name, const std::filesystem::path& path);

    TempDir dir_;
    std::vector<std::unique_ptr<platform::testing::ScopedToolOverride>> overrides_;
};

}  // namespace brisklane::testing_support
