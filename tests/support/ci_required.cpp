/*
 * Tells from the CI variable, read anew at each call, whether skipping counts as failing.
 */
#include "support/ci_required.h"

#include <cstdlib>

namespace brisklane::testing_support {

bool skips_are_failures()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

}  // namespace brisklane::testing_support
