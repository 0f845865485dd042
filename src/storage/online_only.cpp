/*
 * Returns a stateless predicate that ignores both arguments and answers false.
 */
#include "storage/online_only.h"

namespace brisklane::storage {

DatalessTest platform_dataless_test()
{
    return [](std::string_view, const walker::Status&) { return false; };
}

}  // namespace brisklane::storage
