#pragma once  // src/safety/tree_at.h: copying and removing whole trees relative to folder descriptors, never following a link

#include <expected>
#include <string>
#include <vector>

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
};

// Copies the entry `src_name` of folder `src_dir` to the new entry `dst_name` of folder
// `dst_dir` and gives the record of what it copied. Nothing is ever replaced: every entry is
// created exclusively, so an existing `dst_name` fails with EEXIST and `created_top` false.
// Links are copied as links and never followed, named pipes are made anew, and other special
// files (sockets, devices) fail with EOPNOTSUPP. Modes, owners (where permitted) and access and
// modification times are kept. Hard links inside the tree become separate copies. Blocking; one
// open folder per level.
[[nodiscard]] std::expected<CopiedEntry, CopyFailure> copy_tree_at(int src_dir, const std::string& src_name,
                                                                   int dst_dir, const std::string& dst_name);

// What removing an original after its copy did: how many entries stayed because they changed
// or appeared after they were copied (a folder that still holds such an entry stays too), and
// the errno of the first removal that failed (0: none).
struct CopiedRemoval {
    std::size_t kept = 0;
    int first_error = 0;
};

// Removes the entry `copied.name` of folder `dir` and, for a folder, what the copy took from
// it, each entry only while it is still the one copied (device, inode, size, modification time;
// for a folder device and inode), so nothing written after the copy read it is lost. Folders are
// opened relative to their parent without following links. Blocking.
[[nodiscard]] CopiedRemoval remove_copied_tree_at(int dir, const CopiedEntry& copied);

// Removes the entry `name` of folder `dir` and, for a folder (read without following links),
// everything inside it, each folder opened relative to its parent so that a folder swapped for
// a link meanwhile is removed as the link, never followed. Goes on past failures and gives the
// errno of the first one. Blocking.
[[nodiscard]] std::expected<void, int> remove_tree_at(int dir, const std::string& name);

// Every name of the open folder `fd` except "." and "..", read whole before the caller changes
// anything inside (changes while reading may skip entries). Gives the errno on failure.
[[nodiscard]] std::expected<std::vector<std::string>, int> list_names_at(int fd);

}  // namespace brisklane::safety
