/*
 * Puts the junk scanners and cleaners, and the ignored-folder scan from storage, behind named
 * commands. The bodies keep no state: they read typed arguments, call one function and return its
 * result. A scan's findings therefore reach a cleaner only through the caller, which sends back
 * the paths or ids it wants handled.
 */
#include "app/commands/command_areas.h"
#include "junk/ai_models.h"
#include "junk/apple_junk.h"
#include "junk/chat_attachments.h"
#include "junk/dev_junk.h"
#include "junk/junk_clean.h"
#include "storage/ignored_folders.h"

namespace brisklane::app {
namespace {

Reply scan_system_junk(const Args& args, const CommandContext&)
{
    // Language packs are included only on request, since a missing flag counts as false.
    return junk::scan_system_junk(args.optional_boolean("includeLanguagePacks").value_or(false), args.optional_text("scanId"));
}

Reply clean_junk_items(const Args& args, const CommandContext&)
{
    // A missing dryRun counts as false, so preview callers have to send true each time.
    return junk::clean_junk_items(args.texts("paths"), args.optional_boolean("dryRun").value_or(false));
}

Reply clean_apple_junk_items(const Args& args, const CommandContext&)
{
    // No dryRun is read here, so unlike clean_junk_items this command offers no preview.
    return junk::clean_apple_junk_items(args.texts("paths"));
}

Reply bulk_clean_category(const Args& args, const CommandContext&)
{
    return junk::bulk_clean_category(args.text("categoryType"), args.texts("paths"));
}

Reply move_to_trash(const Args& args, const CommandContext&)
{
    // Takes one path where the list cleaners take several. The qualifier keeps the call from
    // resolving to this command, which has the same name.
    return junk::move_to_trash(args.text("path"));
}

Reply scan_photos_derivatives(const Args&, const CommandContext&)
{
    // This scan can fail as a whole, so value_or_error splits its result into reply or error text;
    // scans returned directly, such as scan_developer_junk, already convert to Reply.
    return value_or_error(junk::scan_photos_derivatives());
}

Reply scan_mail_attachments(const Args&, const CommandContext&)
{
    return value_or_error(junk::scan_mail_attachments());
}

Reply scan_developer_junk(const Args&, const CommandContext&)
{
    return junk::scan_developer_junk();
}

Reply scan_chat_attachments(const Args& args, const CommandContext&)
{
    return junk::scan_chat_attachments(args.optional_text("scanId"));
}

Reply clean_chat_attachments(const Args& args, const CommandContext&)
{
    return junk::clean_chat_attachments(args.texts("paths"));
}

Reply scan_ignored_folders(const Args& args, const CommandContext&)
{
    // minSizeMb is read with the plain getter and has no default here, while paths and scanId may
    // be left out.
    return storage::scan_ignored_folders(args.unsigned_number("minSizeMb"), args.optional_texts("paths"), args.optional_text("scanId"));
}

Reply scan_ai_models(const Args&, const CommandContext&)
{
    return junk::list_ai_models();
}

Reply trash_ai_models(const Args& args, const CommandContext&)
{
    // Models are chosen by id and not by path, unlike the other cleaners in this file.
    return junk::trash_ai_models(args.texts("ids"));
}

}  // namespace

// The strings are the names callers use, so renaming one breaks its callers, while the C++
// functions can be renamed freely.
void register_junk_commands(CommandRegistry& registry)
{
    registry.add("scan_system_junk", scan_system_junk);
    registry.add("clean_junk_items", clean_junk_items);
    registry.add("clean_apple_junk_items", clean_apple_junk_items);
    registry.add("bulk_clean_category", bulk_clean_category);
    registry.add("move_to_trash", move_to_trash);
    registry.add("scan_photos_derivatives", scan_photos_derivatives);
    registry.add("scan_mail_attachments", scan_mail_attachments);
    registry.add("scan_developer_junk", scan_developer_junk);
    registry.add("scan_chat_attachments", scan_chat_attachments);
    registry.add("clean_chat_attachments", clean_chat_attachments);
    registry.add("scan_ignored_folders", scan_ignored_folders);
    registry.add("scan_ai_models", scan_ai_models);
    registry.add("trash_ai_models", trash_ai_models);
}

}  // namespace brisklane::app
