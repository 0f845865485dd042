/*
 * Answers the page's commands for achievements, badge images, result cards and reviews. A handler
 * reads its arguments by key, calls the achievements code and turns the outcome into a Reply, with
 * a failure carried as an error string. The handlers share the one service held in the app state,
 * except the two image savers, which work from the home folder.
 */
#include "achievements/achievements_service.h"
#include "achievements/images.h"
#include "achievements/review.h"
#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "core/app_paths.h"
#include "core/text.h"

namespace brisklane::app {
namespace {

// Dereferences without a check, so the app state must already hold its achievements service when a
// command that uses it runs.
achievements::AchievementsService& service(const CommandContext& context)
{
    return *context.state.achievements;
}

Reply get_achievements(const Args&, const CommandContext& context)
{
    return Json(service(context).get_achievements());
}

Reply record_achievement(const Args& args, const CommandContext& context)
{
    return value_or_error(service(context).record_achievement(static_cast<unsigned>(args.unsigned_number("badge"))));
}

Reply record_achievement_scan(const Args& args, const CommandContext& context)
{
    // Filled by position, so the order here must follow the fields of ScanTotals. Braces refuse a
    // narrowing conversion, hence the explicit cast of the seconds to 32 bits.
    const achievements::ScanTotals totals{args.unsigned_number("files"), args.unsigned_number("bytes"),
                                          static_cast<std::uint32_t>(args.unsigned_number("secs"))};
    return null_or_error(service(context).record_achievement_scan(totals));
}

Reply save_achievement_share(const Args& args, const CommandContext& context)
{
    return null_or_error(service(context).save_achievement_share(args.text("platform"), args.text("url")));
}

// Shared by both image savers: the page receives the saved file's path as text, or the saver's own
// error message unchanged.
Reply path_or_error(const std::expected<std::filesystem::path, std::string>& saved)
{
    if (!saved)
        return std::unexpected(saved.error());
    return Json(core::path_text(*saved));
}

Reply save_badge_image(const Args& args, const CommandContext&)
{
    return path_or_error(achievements::save_badge_image(core::home_dir(),
        static_cast<unsigned>(args.unsigned_number("badge")), args.text("pngBase64")));
}

Reply save_result_card(const Args& args, const CommandContext&)
{
    return path_or_error(achievements::save_result_card(core::home_dir(), args.text("pngBase64")));
}

Reply sync_achievements(const Args& args, const CommandContext& context)
{
    // The command's name and the service's differ: sync_achievements runs checkin, and the page's
    // force flag goes through as given.
    return value_or_error(service(context).checkin(args.boolean("force")));
}

Reply set_achievements_opt_in(const Args& args, const CommandContext& context)
{
    return value_or_error(service(context).set_opt_in(args.boolean("on")));
}

Reply submit_review(const Args& args, const CommandContext& context)
{
    // The qualifier matters, because this handler has the same name as the function it calls.
    return null_or_error(achievements::submit_review(service(context).web_settings(),
                                                     achievements::review_draft_from_json(args.value("draft"))));
}

}  // namespace

void register_achievements_commands(CommandRegistry& registry)
{
    registry.add("get_achievements", get_achievements);
    registry.add("record_achievement", record_achievement);
    registry.add("record_achievement_scan", record_achievement_scan);
    registry.add("save_achievement_share", save_achievement_share);
    registry.add("save_badge_image", save_badge_image);
    registry.add("save_result_card", save_result_card);
    registry.add("sync_achievements", sync_achievements);
    registry.add("set_achievements_opt_in", set_achievements_opt_in);
    registry.add("submit_review", submit_review);
}

}  // namespace brisklane::app
