#include "core/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <exception>
#include <expected>
#include <string>
#include <new>
#include <system_error>
#include <thread>

#include "core/text.h"
#include "platform/tool_table.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace brisklane::core {
namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr int kPollIntervalMs = 25;
// How long a child that has ended may leave its output pipe held open by something it started.
// Everything the child itself wrote is already in the pipe when it ends, so this only bounds
// waiting for output of its descendants.
constexpr auto kDrainGrace = std::chrono::seconds(1);
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kReadsPerWake = 16;

// A bare name goes through the tool table only; an absolute path is the caller's own find.
std::optional<std::string> resolve_program(const std::string& program)
{
    if (!program.empty() && program.front() == '/')
        return program;
    return platform::tool_path(program);
}

bool has_name(const std::string& entry, std::string_view name)
{
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

void remove_variable(std::vector<std::string>& env, std::string_view name)
{
    std::erase_if(env, [name](const std::string& entry) { return has_name(entry, name); });
}

std::vector<std::string> inherited_environment(const std::vector<EnvChange>& changes)
{
    std::vector<std::string> env;
    for (char** it = environ; it != nullptr && *it != nullptr; ++it)
        env.emplace_back(*it);
    for (const EnvChange& change : changes) {
        remove_variable(env, change.name);
        if (change.value)
            env.push_back(change.name + "=" + *change.value);
    }
    return env;
}

std::vector<std::string> child_environment(const std::vector<EnvChange>& changes)
{
    std::vector<std::string> env = inherited_environment(changes);
    // Tools must answer in the words our parsers look for, whatever the user's language.
    remove_variable(env, "LC_ALL");
    env.emplace_back("LC_ALL=C");
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::optional<Pipe> make_pipe(bool parent_reads)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    // Only the parent's end may be non-blocking: the flag belongs to the open file, and the
    // child must see an ordinary blocking stream.
    const int parent_fd = parent_reads ? pipe.read.get() : pipe.write.get();
    if (::fcntl(parent_fd, F_SETFL, O_NONBLOCK) != 0)
        return std::nullopt;
    return pipe;
}

class SpawnActions {
public:
    SpawnActions() { initialised_ = ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions()
    {
        if (initialised_)
            ::posix_spawn_file_actions_destroy(&actions_);
    }
    void dup_to(int fd, int target) { ok_ = ok_ && ::posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0; }
    void open_null(int target, int flags)
    {
        ok_ = ok_ && ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0) == 0;
    }
    void chdir_to(const char* dir) { ok_ = ok_ && ::posix_spawn_file_actions_addchdir_np(&actions_, dir) == 0; }
    bool ok() const noexcept { return ok_; }
    const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool initialised_ = false;
    bool ok_ = false;
};

// Where the child lives: a process group of its own, which a time-out ends as a whole, or a
// session of its own, which nothing of ours ever signals.
enum class ChildHome { OwnGroup, OwnSession };

class SpawnAttributes {
public:
    explicit SpawnAttributes(ChildHome home = ChildHome::OwnGroup)
    {
        initialised_ = ::posix_spawnattr_init(&attr_) == 0;
        if (!initialised_)
            return;
        // Signal mask and dispositions are reset: this process ignores SIGPIPE, and an ignored
        // signal would otherwise stay ignored in the tool.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        const short where = home == ChildHome::OwnGroup ? POSIX_SPAWN_SETPGROUP : POSIX_SPAWN_SETSID;
        ok_ = ::posix_spawnattr_setflags(&attr_, static_cast<short>(where | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) == 0
              && (home != ChildHome::OwnGroup || ::posix_spawnattr_setpgroup(&attr_, 0) == 0)
              && ::posix_spawnattr_setsigmask(&attr_, &none) == 0 && ::posix_spawnattr_setsigdefault(&attr_, &all) == 0;
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes()
    {
        if (initialised_)
            ::posix_spawnattr_destroy(&attr_);
    }
    bool ok() const noexcept { return ok_; }
    const posix_spawnattr_t* get() const noexcept { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool initialised_ = false;
    bool ok_ = false;
};

// Starts `program` with `args` and the environment `env`; the spawn's error number, 0 when the
// child runs (its id in `pid`).
int spawn(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env,
    const SpawnActions& actions, const SpawnAttributes& attributes, pid_t& pid)
{
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<char*> envp = c_strings(env);
    return ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
}

// Owns a started child: whatever way the run ends, the child is reaped exactly once, and a
// child not yet ended is killed with its whole group first.
class Child {
public:
    // glibc's own wrapper lacks C linkage in its header, hence the raw system call.
    explicit Child(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    // The raw status when the child has ended (and is now reaped), nothing while it runs.
    // Fails when the status cannot be queried.
    [[nodiscard]] std::expected<std::optional<int>, int> poll_status()
    {
        int status = 0;
        pid_t r = 0;
        do
            r = ::waitpid(pid_, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            // Reaped elsewhere (a wait for any child): its id may already belong to another
            // process, so it must not be signalled any more.
            if (errno == ECHILD)
                reaped_ = true;
            return std::unexpected(errno);
        }
        if (r == 0)
            return std::optional<int>();
        reaped_ = true;
        return std::optional<int>(status);
    }

    // Kills and reaps the child unless it is already reaped.
    void end()
    {
        if (!reaped_)
            kill_and_reap();
    }

    // Readable once the child has ended; -1 when the kernel offers no process descriptors, in
    // which case the poll interval alone paces the status queries.
    int pidfd() const noexcept { return pidfd_.get(); }

private:
    void kill_and_reap()
    {
        // Signalling the group before the leader is reaped is safe: its id cannot be reused
        // while the leader is a zombie. The direct kill covers a child that left the group.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    pid_t pid_;
    UniqueFd pidfd_;
    bool reaped_ = false;
};

// Writes to a pipe whose reader may be gone without raising SIGPIPE in this process: the
// signal is blocked for this thread and, if the write raised it, taken back before unblocking.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipe_set;
    sigset_t old_mask;
    sigset_t pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    if (n < 0 && saved == EPIPE && !was_pending) {
        const timespec zero{};
        ::sigtimedwait(&pipe_set, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = saved;
    return n;
}

// Moves what is readable now into `out`, at most kReadsPerWake chunks so that a child writing
// without pause cannot keep the caller from checking the time limit. Closes `fd` at the end of
// the stream and on a read error: the bytes read before an error still count.
void drain_available(UniqueFd& fd, std::string& out)
{
    char chunk[kReadChunk];
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        fd = UniqueFd();
        return;
    }
}

// Feeds the child's standard input; closes it when everything is written or the child stopped
// reading.
void feed_input(UniqueFd& fd, std::string_view input, std::size_t& written)
{
    while (written < input.size()) {
        const ssize_t n = write_without_sigpipe(fd.get(), input.data() + written, input.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        break;
    }
    fd = UniqueFd();
}

// The parent's read ends of the child's output streams and what has arrived on each.
struct OutputStreams {
    UniqueFd out;
    UniqueFd err;  // open only when the command captures standard error
    std::string out_bytes;
    std::string err_bytes;

    bool open() const noexcept { return static_cast<bool>(out) || static_cast<bool>(err); }
};

// Waits up to one poll interval for output, input room or the child's end.
void wait_for_events(Child& child, bool child_running, OutputStreams& streams, UniqueFd& in, std::string_view input,
                     std::size_t& written)
{
    pollfd fds[4];
    nfds_t count = 0;
    const auto add = [&](int fd, short events) {
        fds[count] = pollfd{fd, events, 0};
        return static_cast<int>(count++);
    };
    const int out_at = streams.out ? add(streams.out.get(), POLLIN) : -1;
    const int err_at = streams.err ? add(streams.err.get(), POLLIN) : -1;
    const int in_at = in ? add(in.get(), POLLOUT) : -1;
    if (child_running && child.pidfd() >= 0)
        add(child.pidfd(), POLLIN);
    if (::poll(fds, count, kPollIntervalMs) <= 0)
        return;  // the interval passed, or a signal cut it short: the caller polls again
    if (out_at >= 0 && fds[out_at].revents != 0)
        drain_available(streams.out, streams.out_bytes);
    if (err_at >= 0 && fds[err_at].revents != 0)
        drain_available(streams.err, streams.err_bytes);
    if (in_at >= 0 && fds[in_at].revents != 0)
        feed_input(in, input, written);
}

bool limit_reached(Clock::time_point start, std::uint32_t timeout_secs)
{
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    return whole >= static_cast<std::int64_t>(timeout_secs);
}

std::expected<RunOutput, RunFailure> run_child(Child& child, OutputStreams streams, UniqueFd in, std::string_view input,
                                               std::uint32_t timeout_secs)
{
    const auto start = Clock::now();
    std::optional<int> status;
    Clock::time_point ended_at;
    std::size_t written = 0;
    for (;;) {
        if (!status) {
            auto polled = child.poll_status();
            if (!polled) {
                child.end();
                return std::unexpected(RunFailure{RunFailure::Kind::NotStarted, polled.error()});
            }
            if (*polled) {
                status = **polled;
                ended_at = Clock::now();
                in = UniqueFd();
            }
        }
        if (status && (!streams.open() || Clock::now() - ended_at >= kDrainGrace))
            return RunOutput{*status, std::move(streams.out_bytes), std::move(streams.err_bytes)};
        if (!status && limit_reached(start, timeout_secs)) {
            child.end();
            return std::unexpected(RunFailure{RunFailure::Kind::TimedOut});  // a killed child's output is never used
        }
        wait_for_events(child, !status, streams, in, input, written);
    }
}

RunFailure start_failure(int error)
{
    return RunFailure{RunFailure::Kind::NotStarted, error};
}

std::expected<RunOutput, RunFailure> spawn_and_run(const Command& command, std::uint32_t timeout_secs)
{
    const auto program = resolve_program(command.program);
    if (!program)
        return std::unexpected(start_failure(ENOENT));

    auto out = make_pipe(/*parent_reads=*/true);
    if (!out)
        return std::unexpected(start_failure(errno));
    std::optional<Pipe> err;
    if (command.stderr_to == ErrorOutput::Capture) {
        err = make_pipe(/*parent_reads=*/true);
        if (!err)
            return std::unexpected(start_failure(errno));
    }
    std::optional<Pipe> in;
    if (command.stdin_bytes) {
        in = make_pipe(/*parent_reads=*/false);
        if (!in)
            return std::unexpected(start_failure(errno));
    }

    SpawnActions actions;
    if (command.working_dir)
        actions.chdir_to(command.working_dir->c_str());
    if (in)
        actions.dup_to(in->read.get(), STDIN_FILENO);
    else
        actions.open_null(STDIN_FILENO, O_RDONLY);
    actions.dup_to(out->write.get(), STDOUT_FILENO);
    if (err)
        actions.dup_to(err->write.get(), STDERR_FILENO);
    else if (command.stderr_to == ErrorOutput::IntoStdout)
        actions.dup_to(out->write.get(), STDERR_FILENO);
    else
        actions.open_null(STDERR_FILENO, O_WRONLY);
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return std::unexpected(start_failure(ENOMEM));

    pid_t pid = 0;
    if (const int failed = spawn(*program, command.args, child_environment(command.env), actions, attributes, pid);
        failed != 0)
        return std::unexpected(start_failure(failed));
    Child child(pid);
    // Our copies of the child's ends must go, or the output would never reach its end.
    out->write = UniqueFd();
    OutputStreams streams{.out = std::move(out->read)};
    if (err) {
        err->write = UniqueFd();
        streams.err = std::move(err->read);
    }
    UniqueFd in_write;
    if (in) {
        in->read = UniqueFd();
        in_write = std::move(in->write);
    }
    const std::string_view input = command.stdin_bytes ? std::string_view(*command.stdin_bytes) : std::string_view();
    return run_child(child, std::move(streams), std::move(in_write), input, timeout_secs);
}

// Waits up to `limit` for the child `pid` to end and reaps it then; nothing while it runs.
std::optional<int> wait_a_while(pid_t pid, std::chrono::milliseconds limit)
{
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = 0;
        do
            r = ::waitpid(pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == pid)
            return status;
        if (r < 0)
            return std::nullopt;  // reaped elsewhere: it is not ours to wait for any more
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ended{pidfd.get(), POLLIN, 0};
        (void)::poll(&ended, pidfd ? 1 : 0, static_cast<int>(std::min<std::int64_t>(left.count(), kPollIntervalMs)));
    }
}

std::optional<DetachedRun> spawn_detached(const Command& command, std::chrono::milliseconds wait_limit)
{
    const auto program = resolve_program(command.program);
    if (!program)
        return std::nullopt;
    SpawnActions actions;
    if (command.working_dir)
        actions.chdir_to(command.working_dir->c_str());
    actions.open_null(STDIN_FILENO, O_RDONLY);
    actions.open_null(STDOUT_FILENO, O_WRONLY);
    actions.open_null(STDERR_FILENO, O_WRONLY);
    SpawnAttributes attributes(ChildHome::OwnSession);
    if (!actions.ok() || !attributes.ok())
        return std::nullopt;

    pid_t pid = 0;
    if (spawn(*program, command.args, inherited_environment(command.env), actions, attributes, pid) != 0)
        return std::nullopt;

    DetachedRun run{pid, wait_a_while(pid, wait_limit)};
    if (run.wait_status)
        return run;
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the reaper: the child stays a zombie once it ends, which costs an
        // entry in the process table, not a failure of the start.
    }
    return run;
}

}  // namespace

std::optional<DetachedRun> run_detached(const Command& command, std::chrono::milliseconds wait_limit)
{
    try {
        return spawn_detached(command, wait_limit);
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // nothing was started: the allocations all come before the spawn
    }
}

struct ConversationChild::State {
    explicit State(pid_t pid) : child(pid) {}
    Child child;
    UniqueFd input;
    UniqueFd output;
};

ConversationChild::ConversationChild(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConversationChild::ConversationChild(ConversationChild&&) noexcept = default;
ConversationChild& ConversationChild::operator=(ConversationChild&&) noexcept = default;
ConversationChild::~ConversationChild() { end(); }

UniqueFd ConversationChild::take_input() { return state_ ? std::move(state_->input) : UniqueFd(); }
UniqueFd ConversationChild::take_output() { return state_ ? std::move(state_->output) : UniqueFd(); }

void ConversationChild::end()
{
    if (state_)
        state_->child.end();
}

namespace {

std::expected<ConversationChild, RunFailure> spawn_conversation(const Command& command)
{
    const auto program = resolve_program(command.program);
    if (!program)
        return std::unexpected(start_failure(ENOENT));
    int in_fds[2];
    int out_fds[2];
    if (::pipe2(in_fds, O_CLOEXEC) != 0)
        return std::unexpected(start_failure(errno));
    Pipe in{UniqueFd(in_fds[0]), UniqueFd(in_fds[1])};
    if (::pipe2(out_fds, O_CLOEXEC) != 0)
        return std::unexpected(start_failure(errno));
    Pipe out{UniqueFd(out_fds[0]), UniqueFd(out_fds[1])};

    SpawnActions actions;
    if (command.working_dir)
        actions.chdir_to(command.working_dir->c_str());
    actions.dup_to(in.read.get(), STDIN_FILENO);
    actions.dup_to(out.write.get(), STDOUT_FILENO);
    actions.open_null(STDERR_FILENO, O_WRONLY);
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return std::unexpected(start_failure(ENOMEM));
    std::vector<std::string> argv_texts{*program};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = inherited_environment(command.env);
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<char*> envp = c_strings(env_texts);
    pid_t pid = 0;
    if (const int failed = ::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
        failed != 0)
        return std::unexpected(start_failure(failed));
    auto state = std::make_unique<ConversationChild::State>(pid);
    state->input = std::move(in.write);
    state->output = std::move(out.read);
    return ConversationChild(std::move(state));
}

}  // namespace

std::expected<ConversationChild, RunFailure> start_conversation(const Command& command)
{
    try {
        return spawn_conversation(command);
    } catch (const std::exception&) {
        return std::unexpected(start_failure(ENOMEM));
    }
}

std::expected<RunOutput, RunFailure> run_command(const Command& command, std::uint32_t timeout_secs)
{
    try {
        return spawn_and_run(command, timeout_secs);
    } catch (const std::exception&) {
        // Out of memory: the child, if any, was killed and reaped on the way out.
        return std::unexpected(start_failure(ENOMEM));
    }
}

std::optional<RunOutput> run_with_timeout(const Command& command, std::uint32_t timeout_secs)
{
    auto result = run_command(command, timeout_secs);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

std::optional<std::string> run_capture(std::string_view program, const std::vector<std::string>& args,
                                       std::uint32_t timeout_secs)
{
    Command command;
    command.program = std::string(program);
    command.args = args;
    auto result = run_with_timeout(command, timeout_secs);
    if (!result)
        return std::nullopt;
    return lossy_utf8(result->stdout_bytes);
}

std::optional<std::string> run_capture_ok(const Command& command, std::uint32_t timeout_secs)
{
    auto result = run_with_timeout(command, timeout_secs);
    if (!result || result->wait_status != 0)
        return std::nullopt;
    return lossy_utf8(result->stdout_bytes);
}

std::string wait_status_text(int wait_status)
{
    if (WIFEXITED(wait_status))
        return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        const char* name = ::sigabbrev_np(signal);
        std::string text = "signal: " + std::to_string(signal);
        if (name != nullptr)
            text += std::string(" (SIG") + name + ")";
        return text;
    }
    return "unrecognised wait status: " + std::to_string(wait_status);
}

}  // namespace brisklane::core
