// The move journal beside a manifest, read to restore what a crashed clean moved.
#include "safety/cleanup_session.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto moves = safety::parse_journal_moves(fuzz::as_text(data, size));
    // What was read, written as confirmed lines, must read to the same moves, byte for byte.
    std::string lines;
    for (const auto& [original, move] : moves)
        lines += move.folder ? safety::journal_line(original, move.name, *move.folder) : safety::journal_line(original, move.name);
    fuzz::require(safety::parse_journal_moves(lines) == moves, "journal lines read back to their moves");
    return 0;
}
