#include "cli/cli_context.h"

#include "junk/app_discovery.h"

namespace brisklane::cli {

CliContext default_context(std::ostream& out, std::ostream& err, core::BlockingPool& pool)
{
    return CliContext{out, err, pool, junk::kApplicationsRoot, developer_junk_unavailable};
}

std::expected<std::vector<junk::JunkCategory>, std::string> developer_junk_unavailable()
{
    return std::unexpected(std::string("developer junk scanning is not available in this build"));
}

}  // namespace brisklane::cli
