#pragma once  // src/safety/restore_entry.h: one entry of a Trash put back at its original place

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "safety/restore.h"

namespace brisklane::safety {

// Why an item stays in the Trash when something stands at its path.
inline constexpr std::string_view kSomethingThere = "something already exists at the original path";

// How an item goes back: to a free path, joined with its folder still standing there, or it is
// back already (a file with its bytes stands there: a restore stopped after its copy was whole).
enum class Return { ToFreePath, JoinFolder, AlreadyBack };

// What putting an item back did: whether anything came back, how many entries stayed in the
// Trash (a folder joined with the one at its place keeps what is there already) and what they
// take there, and why the first of them stayed.
struct PutBack {
    bool back = false;
    std::uint64_t stayed_count = 0;
    std::uint64_t stayed_bytes = 0;  // what emptying the Trash of them would free (saturating)
    std::optional<std::string> stayed;

    // Counts the Trash entry at `entry` as staying, for `why`.
    void stay(std::string why, const std::filesystem::path& entry);
};

// Puts the entry `source` of the Trash folder `trash_dir` back at `original`, as `how` says. The
// folder it goes into is reached from the home folder (or the root) one component at a time
// without following a link, missing folders made the same way, and judged by the guard where it
// really lies; a link on the way fails with the folder that is now one. Within a volume the
// entry comes back with one rename that never replaces anything; across volumes as a copy under
// a temporary name beside its place, renamed there once whole, after which only what is still
// exactly what was copied leaves the Trash. A folder standing at its place is joined: what is
// missing there comes back, what is there already stays in the Trash (counted and sized), and a file with
// the same bytes as its copy lets the copy go. `hooks.before_rename` runs after every check.
// Fails with the reason the item stays in the Trash. Blocking.
[[nodiscard]] std::expected<PutBack, std::string> put_entry_back(const std::filesystem::path& trash_dir,
                                                                 const std::string& source,
                                                                 const std::filesystem::path& original, Return how,
                                                                 const RestoreHooks& hooks);

}  // namespace brisklane::safety
