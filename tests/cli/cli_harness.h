#pragma once  // tests/cli/cli_harness.h: one in-process run of a subcommand with both streams captured
#include <sstream>
#include <string>

#include "cli/cli_context.h"
#include "core/blocking_pool.h"

namespace brisklane::cli::fixtures {

// Owns the pool and the two streams a command writes to; `context` points at them. Colour is
// off in every in-process test (cli_harness.cpp sets NO_COLOR before any test runs), so the
// texts compare plainly even when the tests run in a terminal.
struct CapturedRun {
    std::ostringstream out;
    std::ostringstream err;
    core::BlockingPool pool{4};
    CliContext context = default_context(out, err, pool);
};

}  // namespace brisklane::cli::fixtures
