#pragma once  // src/safety/tree_at.h: copying and removing whole trees relative to folder descriptors, never following a link

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace brisklane::safety {

// Why a copy stopped: the errno of the failing call, and whether the top entry at the
// destination had already been created (so the caller knows whether it owns a partial copy).
struct CopyFailure {
    int error = 0;
    bool created_top = false;
};

// One entry a copy took, as it was when its bytes were read: the removal of the original
// afterwards takes only entries that are still exactly this.
struct CopiedEntry {
    std::string name;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modified_seconds = 0;
    long modified_nanoseconds = 0;
    bool is_dir = false;
    std::vector<CopiedEntry> children;  // a folder's copied entries
    // A file's read lease, taken before its bytes were read and held until the original is
    // removed: while the kernel still reports it, nobody has opened the file for writing since
    // the read, whatever its timestamps say. Empty when no lease could be taken.
    std::shared_ptr<const platform::UniqueFd> lease;
};

// How many read leases one copy holds at most (one open descriptor each); the files past them
// are compared byte for byte with their copies before they are removed.
inline constexpr std::size_t kHeldLeases = 64;

// Copies the entry `src_name` of folder `src_dir` to the new entry `dst_name` of folder
// `dst_dir` and gives the record of what it copied, with a read lease on each of its first
// kHeldLeases files where the kernel grants one. A writer that opens a leased file waits until
// the record is dropped (at most the kernel's lease-break time). Nothing is ever replaced: every entry is
// created exclusively, so an existing `dst_name` fails with EEXIST and `created_top` false.
// Links are copied as links and never followed, named pipes are made anew, and other special
// files (sockets, devices) fail with EOPNOTSUPP. Modes, owners (where permitted) and access and
// modification times are kept. Hard links inside the tree become separate copies. Blocking; one
// open folder per level.
[[nodiscard]] std::expected<CopiedEntry, CopyFailure> copy_tree_at(int src_dir, const std::string& src_name,
                                                                   int dst_dir, const std::string& dst_name);

// What removing an original after its copy did: how many entries it removed, how many stayed
// because they changed or appeared after they were copied (a folder that still holds such an
// entry stays too), and the errno of the first removal that failed (0: none).
struct CopiedRemoval {
    std::size_t removed = 0;
    std::size_t kept = 0;
    int first_error = 0;
};

// Removes the entry `copied.name` of folder `dir` and, for a folder, what the copy took from
// it, each entry only while it is still the one copied (device, inode, size, modification time;
// for a folder device and inode), so nothing written after the copy read it is lost. Timestamps
// can miss a rewrite of the same size within one clock tick, so a file goes only while its
// lease is unbroken, or, without one, when a lease taken now holds (or cannot exist on that
// file system) and its bytes equal those of its copy, the entry `copy_name` of folder
// `copy_dir`. Folders are opened relative to their parent without following links. Blocking.
[[nodiscard]] CopiedRemoval remove_copied_tree_at(int dir, const CopiedEntry& copied, int copy_dir,
                                                  const std::string& copy_name);

// Whether the two open files hold the same bytes (read from their starts; a read error counts as
// a difference).
[[nodiscard]] bool same_bytes_at(int fd_a, int fd_b);

// Removes the entry `name` of folder `dir` and, for a folder (read without following links),
// everything inside it, each folder opened relative to its parent so that a folder swapped for
// a link meanwhile is removed as the link, never followed. Goes on past failures and gives the
// errno of the first one. Blocking.
[[nodiscard]] std::expected<void, int> remove_tree_at(int dir, const std::string& name);

// Every name of the open folder `fd` except "." and "..", read whole before the caller changes
// anything inside (changes while reading may skip entries). Gives the errno on failure.
[[nodiscard]] std::expected<std::vector<std::string>, int> list_names_at(int fd);

}  // namespace brisklane::safety
