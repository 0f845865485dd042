// The move journal beside a manifest, read to restore what a crashed clean moved.
#include "safety/cleanup_session.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto moves = safety::parse_moves_journal(fuzz::as_text(data, size));
    // What was read, written as confirmed lines, must read to the same moves.
    std::string lines;
    for (const auto& [original, trashed] : moves)
        lines += safety::journal_line(original, trashed);
    fuzz::require(safety::parse_moves_journal(lines) == moves, "journal lines read back to their moves");
    return 0;
}
