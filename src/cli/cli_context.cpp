/*
 * Builds the surroundings of a production run; the streams and the pool are held by reference, so
 * they must outlive the context.
 */
#include "cli/cli_context.h"

#include "junk/app_discovery.h"
#include "junk/dev_junk.h"

namespace brisklane::cli {

CliContext default_context(std::ostream& out, std::ostream& err, core::BlockingPool& pool)
{
    return CliContext{out, err, pool, junk::kApplicationsRoot, junk::find_developer_junk};
}

}  // namespace brisklane::cli
