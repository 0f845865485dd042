/*
 * Unwraps the two layers of a TextOutcome from the outside in, since the inner result exists only
 * when the task finished, and turns them into an exit status.
 */
#include "cli/text_outcome.h"

#include <ostream>

#include "cli/junk_listing.h"

namespace brisklane::cli {

std::uint8_t print_text_outcome(const CliContext& context, const TextOutcome& outcome)
{
    if (!outcome) {
        context.err << failure_line("Task error:", outcome.error());
        return 1;
    }
    if (!*outcome) {
        context.err << failure_line("Error:", outcome->error());
        return 1;
    }
    context.out << **outcome << '\n';
    return 0;
}

}  // namespace brisklane::cli
