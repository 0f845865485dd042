#pragma once  // src/core/runner.h: running a system tool with a hard time limit

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace brisklane::core {

// One change to the environment the child inherits from this process.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;  // nothing: the variable is removed
};

// Where a child's standard error goes.
enum class ErrorOutput {
    Discard,    // the null device
    Capture,    // RunOutput::stderr_bytes
    IntoStdout  // the same pipe as standard output, interleaved as the child writes
};

// A prepared child process. The program receives its arguments as a vector, never through a
// shell line, so no argument text can change what runs.
struct Command {
    // A tool-table name ("diskutil"), or an absolute path the caller located itself (the
    // Homebrew executable). A bare name outside the table fails to start; PATH is never searched.
    std::string program;
    std::vector<std::string> args;  // argv[1] onwards
    std::vector<EnvChange> env;     // applied in order to the inherited environment
    std::optional<std::filesystem::path> working_dir;  // nothing: this process's working folder
    // Bytes written to the child's standard input, which is then closed; nothing connects
    // standard input to the null device. A child that stops reading does not block the call.
    std::optional<std::string> stdin_bytes;
    ErrorOutput stderr_to = ErrorOutput::Discard;
};

// What a child that ended by itself left behind.
struct RunOutput {
    int wait_status = 0;        // the raw word from waitpid; 0 means exit code 0
    std::string stdout_bytes;  // everything written to standard output, in order
    std::string stderr_bytes;  // the same for standard error, when the command captures it
};

// Why a run gave no output.
struct RunFailure {
    enum class Kind { NotStarted, TimedOut };
    Kind kind = Kind::NotStarted;
    int error = 0;  // NotStarted: the errno that stopped the start (ENOENT for a tool absent here)
};

// Runs `command` and waits for it, at most until `timeout_secs` whole seconds have passed since
// the start. The child gets LC_ALL=C (replacing any value, also one set in `command.env`),
// standard error as `command.stderr_to` says, and runs in a process group of its own.
//
// Nothing comes back when the program cannot be started or the limit expires; on expiry the
// whole process group gets SIGKILL and whatever was read is dropped. A child that ends by itself
// while something it started still holds its standard output open is waited for at most one
// more second; then the bytes read so far are returned. Every path reaps the child and closes
// every descriptor the call opened (all are close-on-exec, so no other child inherits them).
// Blocks the calling thread; never call it on the main thread. Safe from any number of threads.
[[nodiscard]] std::optional<RunOutput> run_with_timeout(const Command& command, std::uint32_t timeout_secs);

// run_with_timeout that says why nothing came back, for callers whose messages tell a tool that
// could not start (with the system's reason) from one that ran past its limit.
[[nodiscard]] std::expected<RunOutput, RunFailure> run_command(const Command& command, std::uint32_t timeout_secs);

// Runs `program` with `args` and the inherited environment and working folder. Gives the
// standard output as text (invalid UTF-8 replaced by U+FFFD) whenever the child ended by itself
// within the limit, whatever its exit code or the signal that ended it; nothing otherwise.
[[nodiscard]] std::optional<std::string> run_capture(std::string_view program, const std::vector<std::string>& args,
                                                     std::uint32_t timeout_secs);

// Like run_with_timeout, but gives the standard output as text (invalid UTF-8 replaced by
// U+FFFD) only when the child exited with code 0; every other outcome gives nothing.
[[nodiscard]] std::optional<std::string> run_capture_ok(const Command& command, std::uint32_t timeout_secs);

// A program started to outlive the call, such as the desktop's URI handler.
struct DetachedRun {
    int pid = 0;
    std::optional<int> wait_status;  // the raw word from waitpid; nothing: still running
};

// Starts `command` in a session of its own with standard input, output and error on the null
// device, the inherited environment with `command.env` applied (no LC_ALL: what it starts is
// the user's), and waits at most `wait_limit` for it to end. One still running then is left
// running and is never signalled: a URI handler may have turned into the browser itself. It is
// reaped by a thread of its own whenever it ends. Nothing when the program cannot be started.
// Blocks at most `wait_limit`; safe from any thread.
[[nodiscard]] std::optional<DetachedRun> run_detached(const Command& command, std::chrono::milliseconds wait_limit);

// A child that holds a conversation over its standard input and output while it runs, such as a
// local RPC server. Move-only; destroying it (or end()) kills the child's whole process group
// and reaps the child, so nothing it started keeps the pipes open.
class ConversationChild {
public:
    ConversationChild(ConversationChild&&) noexcept;
    ConversationChild& operator=(ConversationChild&&) noexcept;
    ~ConversationChild();

    // The parent's ends, blocking; each can be taken once (an empty descriptor afterwards).
    [[nodiscard]] platform::UniqueFd take_input();
    [[nodiscard]] platform::UniqueFd take_output();

    // SIGKILL to the group, then waits for the child. Idempotent.
    void end();

    struct State;
    explicit ConversationChild(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

// Starts `command` with its standard input and output connected to pipes this process holds,
// standard error discarded, in a process group of its own. Unlike the runs above it adds no
// LC_ALL: the environment is the inherited one with `command.env` applied. `stdin_bytes` and
// `stderr_to` are not used. There is no time limit: the caller ends the child.
[[nodiscard]] std::expected<ConversationChild, RunFailure> start_conversation(const Command& command);

// A wait status in the usual words: "exit status: 1" for an exit, "signal: 9 (SIGKILL)" for a
// child ended by a signal.
[[nodiscard]] std::string wait_status_text(int wait_status);

}  // namespace brisklane::core
