#pragma once  // src/core/earlier_places.h: the program's own files, moved once from where earlier Linux builds kept them
//
// Earlier Linux builds kept the data folder, the logs and the cache at their macOS places under
// ~/Library, which nothing else on a Linux home reads. Each executable moves them to the XDG
// places at its start, before anything reads them, so the desktop application and `jvq` keep
// sharing one data folder whichever of them starts first.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::core {

// One of the program's own files or folders: where earlier builds kept it and where it belongs.
struct EarlierPlace {
    std::filesystem::path from;
    std::filesystem::path to;
};

// For `home`, from macos_places to xdg_places (app_paths.h): the data folder, then the agents'
// usage (which goes into it), the scheduled runs' log and the cache. Empty on macOS, where both
// are the same places.
[[nodiscard]] std::vector<EarlierPlace> earlier_places(const std::filesystem::path& home);

enum class PlaceMove {
    NothingThere,  // nothing at `from`: never there, or moved already
    Moved,
    BothKept,  // something is at `to` already: both stay, and the program uses `to`
    Failed,    // `from` stays where it is
};

struct PlaceMoveResult {
    PlaceMove outcome = PlaceMove::NothingThere;
    std::string note;  // what the program log says of a BothKept or Failed move; empty otherwise
};

// Moves `place.from` to `place.to` with one rename that never replaces what is at `to`, after
// making `to`'s missing folders (0700): of two programs starting at once one moves and the other
// finds nothing, and nothing already at `to` is lost. A rename the system refuses (another file
// system, no permission) keeps `from` where it is. After a move, the folders above `from` up to
// `home` (not included) that it left empty are removed, so no empty ~/Library stays behind.
// Blocks.
[[nodiscard]] PlaceMoveResult move_earlier_place(const EarlierPlace& place, const std::filesystem::path& home);

// Appends "<RFC 3339 time> <note>" to own_places(home).program_log unless one of its lines
// already ends with `note`, so that a condition found at every start is told once. The log and
// its folder are private (0600, 0700). A failure is ignored: the log never stops the program.
// Blocks.
void note_in_program_log(const std::filesystem::path& home, std::string_view note);

// move_earlier_place for each of earlier_places(home) in its order, each note told in the
// program log; gives the results in the same order. Blocks.
[[nodiscard]] std::vector<PlaceMoveResult> move_earlier_places(const std::filesystem::path& home);

}  // namespace brisklane::core
