#pragma once  // tests/support/ci_required.h: tests that may skip on a developer's machine, never under CI
//
// CI runs as root on a machine that scripts/setup prepared, where a test can always mount in its
// own namespace, act as another user and find the tools it needs. A test that cannot run there
// shows a fault of the set-up or of the test, so under the CI variable it fails instead of
// skipping, and a green run never hides a test that did not run.

#include <gtest/gtest.h>

namespace brisklane::testing_support {

// True where a test that cannot run must fail instead of skipping: the variable CI is set and
// not empty.
[[nodiscard]] bool skips_are_failures();

}  // namespace brisklane::testing_support

// Ends the running test (or the helper function it is in) as skipped for `why_text`, or as
// failed where skips are failures. `why_text` is anything a test message can print.
#define BRISKLANE_SKIP_OR_FAIL(why_text)                                                           \
    do {                                                                                           \
        if (::brisklane::testing_support::skips_are_failures())                                    \
            GTEST_FAIL() << "under CI this test must run, but here " << (why_text);                \
        GTEST_SKIP() << (why_text);                                                                \
    } while (false)
