#include "app/commands/command_areas.h"
#include "junk/apple_junk.h"
#include "junk/junk_clean.h"

namespace brisklane::app {
namespace {

Reply scan_system_junk(const Args& args, const CommandContext&)
{
    return junk::scan_system_junk(args.optional_boolean("includeLanguagePacks").value_or(false), args.optional_text("scanId"));
}

Reply clean_junk_items(const Args& args, const CommandContext&)
{
    return junk::clean_junk_items(args.texts("paths"), args.optional_boolean("dryRun").value_or(false));
}

Reply clean_apple_junk_items(const Args& args, const CommandContext&)
{
    return junk::clean_apple_junk_items(args.texts("paths"));
}

Reply bulk_clean_category(const Args& args, const CommandContext&)
{
    return junk::bulk_clean_category(args.text("categoryType"), args.texts("paths"));
}

Reply move_to_trash(const Args& args, const CommandContext&)
{
    return junk::move_to_trash(args.text("path"));
}

Reply scan_photos_derivatives(const Args&, const CommandContext&)
{
    return value_or_error(junk::scan_photos_derivatives());
}

Reply scan_mail_attachments(const Args&, const CommandContext&)
{
    return value_or_error(junk::scan_mail_attachments());
}

}  // namespace

void register_junk_commands(CommandRegistry& registry)
{
    registry.add("scan_system_junk", scan_system_junk);
    registry.add("clean_junk_items", clean_junk_items);
    registry.add("clean_apple_junk_items", clean_apple_junk_items);
    registry.add("bulk_clean_category", bulk_clean_category);
    registry.add("move_to_trash", move_to_trash);
    registry.add("scan_photos_derivatives", scan_photos_derivatives);
    registry.add("scan_mail_attachments", scan_mail_attachments);
}

}  // namespace brisklane::app
