// Body of the sell-preparation command: it only reads what the machine still holds of its owner.
#include "app/commands/command_areas.h"

#include "sellprep/sell_prep.h"

namespace brisklane::app {
namespace {

Reply get_sell_prep_status(const Args&, const CommandContext&)
{
    return Json(sellprep::collect_sell_prep_status());
}

}  // namespace

void register_sell_prep_commands(CommandRegistry& registry)
{
    registry.add("get_sell_prep_status", get_sell_prep_status);
}

}  // namespace brisklane::app
