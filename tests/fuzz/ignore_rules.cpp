// ".gitignore" files come with any cloned repository: their rules are parsed, compiled for the
// linear-time matcher and tried on paths. The input's first NUL ends the rules; every later field
// is a path to test.
#include "storage/gitignore.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto fields = fuzz::split_at_nul(fuzz::as_text(data, size));
    const auto rules = storage::parse_ignore_text(fields.front());
    const storage::IgnoreMatcher matcher(rules);
    for (std::size_t i = 1; i < fields.size(); ++i)
        for (const bool is_dir : {false, true}) {
            const auto any = matcher.last_match(fields[i], is_dir);
            const auto whole = matcher.last_whole_match(fields[i], is_dir);
            fuzz::require(!any || *any < rules.size(), "a match names one of the rules");
            fuzz::require(!whole || (any && *any >= *whole), "a whole-path match is also a match");
        }
    return 0;
}
