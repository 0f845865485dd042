#pragma once  // src/shell/loopback_peer.h: which user holds the other end of a loopback TCP connection

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>

namespace brisklane::shell {

// Asks the kernel's socket table (the sock_diag netlink interface, as `ss -e` does) who owns the
// client end of connections accepted on this machine. Every address of 127.0.0.1 is shared by
// all users, so the address tells nothing about who connected; the kernel knows the user that
// made the other socket. One lookup is one netlink request and its answer, without listing the
// table. Not locked: one caller at a time.
class LoopbackPeers {
public:
    // Opens the netlink socket; fails with the system's reason when the kernel offers none.
    [[nodiscard]] static std::expected<LoopbackPeers, std::string> open();

    // The user id that made the socket at the other end of `connection`, an accepted IPv4 TCP
    // connection whose peer is on this machine. Fails when the other end is gone from the table
    // (closed and reset) or is not local, or the kernel does not answer. Blocks only on the kernel.
    [[nodiscard]] std::expected<uid_t, std::string> peer_uid(int connection);

private:
    explicit LoopbackPeers(platform::UniqueFd netlink) : netlink_(std::move(netlink)) {}
    platform::UniqueFd netlink_;
    std::uint32_t sequence_ = 0;
};

}  // namespace brisklane::shell
