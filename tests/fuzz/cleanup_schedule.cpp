// The cleanup schedule's file sits in the user's folder where anything may rewrite it; the
// scheduled run and `jvq schedule` read it.
#include "core/json.h"
#include "fuzz_support.h"
#include "maintenance/cleanup_schedule.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = core::parse_json_strict(fuzz::as_text(data, size));
    if (!json)
        return 0;
    const auto schedule = maintenance::cleanup_schedule_from_json(*json);
    if (!schedule)
        return 0;
    (void)maintenance::check_cleanup_schedule(*schedule);
    const auto text = maintenance::cleanup_schedule_text(*schedule);
    const auto again = core::parse_json_strict(text);
    fuzz::require(again.has_value(), "a saved schedule reads as JSON");
    const auto reread = maintenance::cleanup_schedule_from_json(*again);
    fuzz::require(reread && maintenance::cleanup_schedule_text(*reread) == text, "a saved schedule reads back the same");
    return 0;
}
