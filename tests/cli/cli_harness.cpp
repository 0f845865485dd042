#include "cli_harness.h"

#include <cstdlib>

namespace {

// The colour switch is decided once per process, at its first use; setting NO_COLOR during
// static initialisation comes before any test can ask. Child processes get their own environment.
[[maybe_unused]] const bool kColourOff = ::setenv("NO_COLOR", "1", 1) == 0;

}  // namespace
