#pragma once  // src/safety/tree_at.h: copying and removing whole trees relative to folder descriptors, never following a link

#include <expected>
#include <string>

namespace brisklane::safety {

// Why a copy stopped: the errno of the failing call, and whether the top entry at the
// destination had already been created (so the caller knows whether it owns a partial copy).
struct CopyFailure {
    int error = 0;
    bool created_top = false;
};

// Copies the entry `src_name` of folder `src_dir` to the new entry `dst_name` of folder
// `dst_dir`. Nothing is ever replaced: every entry is created exclusively, so an existing
// `dst_name` fails with EEXIST and `created_top` false. Links are copied as links and never
// followed, named pipes are made anew, and other special files (sockets, devices) fail with
// EOPNOTSUPP. Modes, owners (where permitted) and access and modification times are kept.
// Hard links inside the tree become separate copies. Blocking; one open folder per level.
[[nodiscard]] std::expected<void, CopyFailure> copy_tree_at(int src_dir, const std::string& src_name, int dst_dir,
                                                            const std::string& dst_name);

// Removes the entry `name` of folder `dir` and, for a folder (read without following links),
// everything inside it, each folder opened relative to its parent so that a folder swapped for
// a link meanwhile is removed as the link, never followed. Goes on past failures and gives the
// errno of the first one. Blocking.
[[nodiscard]] std::expected<void, int> remove_tree_at(int dir, const std::string& name);

}  // namespace brisklane::safety
