/*
 * Lets a second start of the program get an entry address from the running one over a Unix socket.
 * On the running side an EntryDoor's thread waits in serve() on the listening socket and a stop
 * eventfd, and writes one line to each caller that has its own uid. The asking side connects,
 * checks the uid at the other end and reads until the door closes the connection, since that close
 * marks the end of the answer.
 */
#include "shell/entry_socket.h"

#include "platform/fd_write.h"
#include "platform/os_error.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brisklane::shell {

namespace {

constexpr auto answer_wait = std::chrono::seconds(5);
constexpr std::size_t max_answer_bytes = 1024;
constexpr std::string_view address_prefix = "http://127.0.0.1:";

[[nodiscard]] std::expected<sockaddr_un, std::string> unix_address(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The size must leave room for the final NUL, which the copy below includes: with Linux's
    // 108-byte sun_path, 107 characters fit and 108 are refused.
    if (text.size() >= sizeof address.sun_path)
        return std::unexpected("The socket path " + text + " is too long");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The uid of the process at the other end of a connected Unix socket.
[[nodiscard]] std::expected<uid_t, std::string> peer_uid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::unexpected(platform::os_error_text("Could not learn who holds the socket", errno));
    return credentials.uid;
}

// Makes `folder` (one level) when it is missing, and checks that only this user may enter it.
[[nodiscard]] std::expected<void, std::string> private_folder(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(platform::os_error_text("Could not make " + folder.string(), errno));
    struct stat facts {};
    // Checked whether mkdir made the folder or found it. lstat does not follow a symbolic link, so
    // a link to a fitting folder is refused too. As for the mode, 0700 & 077 is 0 and passes,
    // while 0750 & 077 is 050 and fails.
    if (::lstat(folder.c_str(), &facts) != 0)
        return std::unexpected(platform::os_error_text("Could not look at " + folder.string(), errno));
    if (!S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid() || (facts.st_mode & 077) != 0)
        return std::unexpected(folder.string() + " is not a folder only this user may enter");
    return {};
}

// Whether an instance answers at `path` now.
[[nodiscard]] bool someone_listens(const sockaddr_un& address)
{
    const platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A socket file whose owner has ended refuses the connection, so the file alone does not count
    // as an instance. A running door sees the probe as an ordinary caller and makes an address for
    // it.
    return probe && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

[[nodiscard]] std::expected<std::string, std::string> read_answer(int fd)
{
    std::string answer;
    // One deadline for the whole answer, so that an answer coming in small pieces does not start
    // the five seconds again.
    const auto deadline = std::chrono::steady_clock::now() + answer_wait;
    char chunk[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        // The test for <= 0 comes first because poll takes a negative timeout as no limit. Less
        // than a millisecond left is cut to 0 and counts as run out.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0)
            return std::unexpected(std::string("The running instance did not answer"));
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(platform::os_error_text("Could not read the running instance's answer", errno));
        if (got == 0)
            return answer;
        answer.append(chunk, static_cast<std::size_t>(got));
        if (answer.size() > max_answer_bytes)
            return std::unexpected(std::string("The running instance's answer is too long"));
    }
}

}  // namespace

std::optional<std::filesystem::path> entry_socket_path(const std::optional<std::filesystem::path>& data_dir)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime) / "brisklane" / "entry.sock";
    if (data_dir)
        return *data_dir / "run" / "entry.sock";
    return std::nullopt;
}

std::expected<std::unique_ptr<EntryDoor>, std::string> EntryDoor::open(
    const std::filesystem::path& socket_path, std::function<std::string()> fresh_address)
{
    auto address = unix_address(socket_path);
    if (!address)
        return std::unexpected(address.error());
    std::error_code ignored;
    // private_folder makes one level only, so the levels above it come first. An error is ignored
    // here because private_folder then fails itself and reports it.
    std::filesystem::create_directories(socket_path.parent_path().parent_path(), ignored);
    if (auto folder = private_folder(socket_path.parent_path()); !folder)
        return std::unexpected(folder.error());
    // The order matters: an existing file would make bind fail, but it may go only once nobody
    // answers on it, or a running instance would lose its door.
    if (someone_listens(*address))
        return std::unexpected("Another instance answers on " + socket_path.string());
    (void)::unlink(socket_path.c_str());
    platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The mode is set before listen, so nobody can connect while the file still has the mode bind
    // gave it.
    if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0
        || ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0)
        return std::unexpected(platform::os_error_text("Could not listen on " + socket_path.string(), errno));
    struct stat facts {};
    // The destructor compares this inode number with the file it finds at the path, to remove only
    // its own.
    if (::lstat(socket_path.c_str(), &facts) != 0)
        return std::unexpected(platform::os_error_text("Could not look at " + socket_path.string(), errno));
    return std::unique_ptr<EntryDoor>(new EntryDoor(socket_path, std::move(listener), facts.st_ino, std::move(fresh_address)));
}

EntryDoor::EntryDoor(std::filesystem::path path, platform::UniqueFd listener, ino_t inode, std::function<std::string()> fresh_address)
    : path_(std::move(path)), listener_(std::move(listener)), stop_(::eventfd(0, EFD_CLOEXEC)), inode_(inode),
      fresh_address_(std::move(fresh_address))
{
    thread_ = std::thread([this] { serve(); });
}

EntryDoor::~EntryDoor()
{
    const std::uint64_t one = 1;
    (void)::write(stop_.get(), &one, sizeof one);
    thread_.join();
    struct stat facts {};
    if (::lstat(path_.c_str(), &facts) == 0 && facts.st_ino == inode_)
        (void)::unlink(path_.c_str());
}

void EntryDoor::serve()
{
    for (;;) {
        // Built anew each round, so revents is 0 after an interrupted poll and the loop just waits
        // again.
        pollfd watched[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        // Looked at before the listener, so callers still in the queue do not delay the
        // destructor.
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents == 0)
            continue;
        // Closed at the end of each round, which gives the caller its end of input.
        const platform::UniqueFd caller(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!caller)
            continue;
        const auto uid = peer_uid(caller.get());
        if (!uid || *uid != ::geteuid())
            continue;  // closed without a word
        // The caller may be gone already; nothing is lost then but a token nobody holds.
        (void)platform::write_all(caller.get(), fresh_address_() + "\n");
    }
}

std::expected<std::optional<std::string>, std::string> ask_for_entry_address(const std::filesystem::path& socket_path)
{
    auto address = unix_address(socket_path);
    if (!address)
        return std::unexpected(address.error());
    const platform::UniqueFd door(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!door)
        return std::unexpected(platform::os_error_text("Could not make a socket", errno));
    if (::connect(door.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // No file, or a file left by an instance that has ended: there is nobody to ask, which is
        // not a failure.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return std::nullopt;
        return std::unexpected(platform::os_error_text("Could not reach the running instance at " + socket_path.string(), errno));
    }
    const auto uid = peer_uid(door.get());
    if (!uid)
        return std::unexpected(uid.error());
    if (*uid != ::geteuid())
        return std::unexpected(socket_path.string() + " is held by another user");
    auto answer = read_answer(door.get());
    if (!answer)
        return std::unexpected(answer.error());
    if (answer->ends_with('\n'))
        answer->pop_back();
    // One final line break is already cut off, so a space or line break found now means more than
    // a single address. An empty answer fails the prefix test.
    if (!answer->starts_with(address_prefix) || answer->find_first_of(" \r\n") != std::string::npos)
        return std::unexpected(std::string("The running instance's answer is not an address of this machine"));
    return std::optional<std::string>(std::move(*answer));
}

}  // namespace brisklane::shell
