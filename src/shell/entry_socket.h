#pragma once  // src/shell/entry_socket.h: how a second start of the program gets a fresh sign-in address from the running one

#include "platform/unique_fd.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace brisklane::shell {

// Where the running browser backend listens for a second start of the same user:
// `$XDG_RUNTIME_DIR/brisklane/entry.sock` when XDG_RUNTIME_DIR names an absolute folder, else
// `run/entry.sock` in the data folder `data_dir`; nothing when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> entry_socket_path(const std::optional<std::filesystem::path>& data_dir);

// A Unix socket in a folder only this user may enter (0700, owned by the user; a folder that is
// not is refused, never repaired), itself 0600, on which the running browser backend answers
// every connection of its own user, checked with SO_PEERCRED, with one fresh entry address and
// a line break; it answers other users nothing. A thread of its own serves it. The socket file
// goes when the door closes, unless another instance has put its own in its place.
class EntryDoor {
public:
    // Makes the folder when needed, replaces a socket file nobody listens on any more (the last
    // instance ended without removing it), and starts serving. `fresh_address` is called on the
    // door's thread for each answer.
    [[nodiscard]] static std::expected<std::unique_ptr<EntryDoor>, std::string> open(
        const std::filesystem::path& socket_path, std::function<std::string()> fresh_address);
    EntryDoor(const EntryDoor&) = delete;
    EntryDoor& operator=(const EntryDoor&) = delete;
    ~EntryDoor();

private:
    EntryDoor(std::filesystem::path path, platform::UniqueFd listener, ino_t inode, std::function<std::string()> fresh_address);
    void serve();

    std::filesystem::path path_;
    platform::UniqueFd listener_;
    platform::UniqueFd stop_;
    ino_t inode_;
    std::function<std::string()> fresh_address_;
    std::thread thread_;
};

// Asks the instance listening at `socket_path` for a fresh entry address. Nothing when no
// instance listens there; fails when the socket or its folder belongs to another user, or the
// answer is not an address of this machine. Waits a few seconds at most.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> ask_for_entry_address(
    const std::filesystem::path& socket_path);

}  // namespace brisklane::shell
