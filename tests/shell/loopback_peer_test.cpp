#include "shell/loopback_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "browser_shell_fixture.h"
#include "support/unprivileged.h"

namespace brisklane::shell {
namespace {

// A listening socket on 127.0.0.1 and its port.
std::pair<platform::UniqueFd, int> listen_loopback()
{
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so the kernel picks a free one, and getsockname writes it back
    // into address in network byte order. On a failure the caller gets a default descriptor and
    // port 0, which ASSERT_TRUE(listener) is there to catch.
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener.get(), 4) != 0
        || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return {std::move(listener), ntohs(address.sin_port)};
}

// The kernel names the user that made the client's socket, whatever the address says.
TEST(LoopbackPeers, NameTheUserThatMadeTheOtherEnd)
{
    auto peers = LoopbackPeers::open();
    ASSERT_TRUE(peers) << peers.error();
    auto [listener, port] = listen_loopback();
    ASSERT_TRUE(listener);

    platform::UniqueFd own_client = test::connect_loopback(port);
    ASSERT_TRUE(own_client);
    platform::UniqueFd own_end(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    auto own_uid = peers->peer_uid(own_end.get());
    ASSERT_TRUE(own_uid) << own_uid.error();
    EXPECT_EQ(*own_uid, ::geteuid());

    if (!testing_support::running_as_root())
        return;  // making a socket as another user needs root
    // The other user's process holds its end open until it has been asked about.
    int connected[2];
    // One byte travels each way: connected tells the main thread that the client is in, asked
    // tells the client that its uid has been looked up.
    int asked[2];
    ASSERT_EQ(::pipe2(connected, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(asked, O_CLOEXEC), 0);
    const platform::UniqueFd connected_read(connected[0]), connected_write(connected[1]), asked_read(asked[0]), asked_write(asked[1]);
    // port is a structured binding, so the lambda takes its own copy under the same name instead
    // of a reference.
    std::thread other_user([&, port = port] {
        testing_support::run_as_unprivileged([&] {
            platform::UniqueFd client = test::connect_loopback(port);
            ASSERT_TRUE(client);
            char byte = 'c';
            ASSERT_EQ(::write(connected_write.get(), &byte, 1), 1);
            ASSERT_EQ(::read(asked_read.get(), &byte, 1), 1);
        });
    });
    char byte = 0;
    pollfd readable{connected_read.get(), POLLIN, 0};
    // This process holds the write end of the pipe itself, so a client that fails early causes no
    // end-of-file here. The 60,000 ms poll bounds the wait instead, and accept4, which would block
    // without a connection, is skipped when nothing came.
    const bool reached = ::poll(&readable, 1, 60'000) == 1 && ::read(connected_read.get(), &byte, 1) == 1;
    platform::UniqueFd other_end(reached ? ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC) : -1);
    auto other_uid = reached ? peers->peer_uid(other_end.get()) : std::unexpected(std::string("no connection"));
    (void)::write(asked_write.get(), &byte, 1);
    // The join has to precede the assertions below: a fatal one returns from the test, and
    // destroying a thread that is still joinable ends the process. The byte written just above,
    // sent even when no connection came, is what lets a waiting client return from its read.
    other_user.join();
    ASSERT_TRUE(other_uid) << other_uid.error();
    EXPECT_EQ(*other_uid, testing_support::kUnprivilegedUid);
}

}  // namespace
}  // namespace brisklane::shell
