/*
 * Finds the user who owns the far end of an IPv4 TCP connection by asking the kernel's socket
 * table over netlink. open() makes the netlink socket with a receive timeout; peer_uid() then
 * reads both addresses of the connection, sends one query with them swapped, and reads until an
 * answer carries its own sequence number. The socket and the counter are shared by successive
 * calls, so overlapping calls on one object could consume each other's answers.
 */
#include "shell/loopback_peer.h"

#include "platform/os_error.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace brisklane::shell {

namespace {

// Sent as one block: the 16-byte header is already aligned for netlink, so the request follows it
// with no padding.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// The kernel answers one message for one socket; room for it and its attributes.
constexpr std::size_t answer_bytes = 8192;

[[nodiscard]] std::expected<sockaddr_in, std::string> address_of(int fd, bool peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0)
        return std::unexpected(platform::os_error_text("Could not read the connection's address", errno));
    // The family is readable even when a longer IPv6 address was cut to fit, so IPv6 sockets,
    // including those carrying mapped IPv4 addresses, end here.
    if (address.sin_family != AF_INET)
        return std::unexpected(std::string("The connection is not IPv4"));
    return address;
}

}  // namespace

std::expected<LoopbackPeers, std::string> LoopbackPeers::open()
{
    platform::UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink)
        return std::unexpected(platform::os_error_text("Could not open the kernel's socket table", errno));
    // The kernel answers at once; the bound only keeps a lost answer from stopping the caller.
    const timeval limit{1, 0};
    if (::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return std::unexpected(platform::os_error_text("Could not set up the kernel's socket table", errno));
    return LoopbackPeers(std::move(netlink));
}

std::expected<uid_t, std::string> LoopbackPeers::peer_uid(int connection)
{
    auto peer = address_of(connection, true);
    if (!peer)
        return std::unexpected(peer.error());
    auto local = address_of(connection, false);
    if (!local)
        return std::unexpected(local.error());

    // The socket wanted is the client's: its own end is our peer, its far end is us.
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    // A new number for each question: if question 7 times out and its answer arrives later,
    // question 8 skips it.
    message.header.nlmsg_seq = ++sequence_;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = peer->sin_port;
    message.request.id.idiag_dport = local->sin_port;
    message.request.id.idiag_src[0] = peer->sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local->sin_addr.s_addr;
    // The socket's cookie is not known here, so the kernel is told to match without it.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink_.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::unexpected(platform::os_error_text("Could not ask the kernel's socket table", errno));

    alignas(nlmsghdr) char answer[answer_bytes];
    for (;;) {
        const ssize_t got = ::recv(netlink_.get(), answer, sizeof answer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A timeout also ends here, as EAGAIN. The one-second limit applies to each recv, so a
        // skipped answer starts it afresh.
        if (got < 0)
            return std::unexpected(platform::os_error_text("Could not read the kernel's socket table", errno));
        auto length = static_cast<unsigned>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_seq != sequence_)
                continue;  // the late answer to an earlier question
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                // Netlink reports a negative errno: -2 becomes 2, ENOENT.
                return std::unexpected(platform::os_error_text("The connection's other end is not in the socket table", -error->error));
            }
            // The length is checked before the uid is read from the payload.
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
        }
    }
}

}  // namespace brisklane::shell
