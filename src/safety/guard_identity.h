#pragma once  // src/safety/guard_identity.h: the protected folders judged by what they are on disk, not by their paths

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dir_walk.h"
#include "safety/path_guard.h"

namespace brisklane::safety {

// The protected folders that exist, by identity (device and inode). A path's text says nothing
// about a bind mount: `~/Desktop/ssh-bind` may be `~/.ssh` itself, and its files the keys. The
// identity is the same however a folder is reached.
class ProtectedIdentities {
public:
    // Each folder of `folders` that exists, read following links as the kernel resolves it.
    // Blocking (one status read per folder).
    explicit ProtectedIdentities(std::span<const ProtectedFolder> folders);

    // Adds the folder open as `fd` as a tree named `text` (a Trash folder, which nothing is moved
    // out of into another Trash).
    void add_tree(int fd, const std::string& text);

    // The protected folder an entry is, or lies in, as its path text: the entry itself is a
    // protected folder, or one of `ancestors` (its folder's, from platform::ancestor_identities,
    // which reaches across a bind mount to where the mount was made) is a protected tree. `item`
    // is the entry's own status (a link is judged as the link); `real_names` are the names of
    // the entry's path, its own last, which tell a chat media folder inside the tree that lets
    // one go. As the path guard does, the system's trees above a home folder protect nothing
    // inside it. Nothing when it may go. No file-system access.
    [[nodiscard]] std::optional<std::string> protecting(std::span<const platform::FileIdentity> ancestors,
                                                        const struct stat& item,
                                                        std::span<const std::string> real_names) const;

private:
    struct Entry {
        std::string text;
        bool whole = false;
        bool chat_media_inside = false;
        bool home = false;
    };
    std::map<platform::FileIdentity, Entry> entries_;
};

// The guard's folders for `context`, with the entries of the user's list as stored, by identity.
// Blocking.
[[nodiscard]] ProtectedIdentities read_protected_identities(const GuardContext& context);

}  // namespace brisklane::safety
