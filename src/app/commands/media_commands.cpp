// Bodies of the similar-media, thumbnail and compression commands.
#include "app/commands/command_areas.h"

#include <cstdlib>

#include "app/crash_handler.h"
#include "core/json.h"
#include "media/media_compression.h"
#include "media/media_preview.h"
#include "media/photos_duplicates.h"
#include "media/similar_scan.h"
#include "shell/shell.h"

namespace brisklane::app {

namespace {

// Builds the request that the image and video scans share, so both read the same arguments and
// report progress under the same event name.
media::SimilarScanRequest similar_request(const Args& args, const CommandContext& context)
{
    shell::Shell* shell = context.shell;
    // An absent threshold has to stay absent so that the scan can tell it from a 0 that was sent;
    // value_or would lose that difference.
    const auto threshold = args.optional_unsigned_number("threshold");
    // The fields are filled by position, so this order must match the declaration of
    // SimilarScanRequest.
    return {args.texts("paths"), threshold ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*threshold)) : std::nullopt,
            args.optional_text("scanId"), [shell](const media::SimilarProgress& progress) {
                // The null test sits inside the callback, so the scan is always given a callable
                // sink; without a shell the progress is simply dropped.
                if (shell != nullptr)
                    shell->emit("similar://progress", core::dump_compact(Json(progress)));
            }};
}

Reply scan_similar_images(const Args& args, const CommandContext& context)
{
    return value_or_error(media::scan_similar_images(similar_request(args, context)));
}

Reply scan_similar_videos(const Args& args, const CommandContext& context)
{
    return value_or_error(media::scan_similar_videos(similar_request(args, context)));
}

Reply image_thumbnail(const Args& args, const CommandContext&)
{
    return value_or_error(media::make_thumbnail(args.text("path")));
}

Reply get_media_info(const Args& args, const CommandContext&)
{
    // The descriptions come back as a plain value, so this body has no error branch of its own.
    return Json(media::describe_media_files(args.texts("paths")));
}

Reply compress_media(const Args& args, const CommandContext&)
{
    // The level arrives as text and is matched before compression starts, so an unknown word ends
    // the command with an error and the file is never passed on.
    const auto level = media::compress_level_from_text(args.value("level").get<std::string>());
    if (!level)
        return std::unexpected(std::string("unknown compression level"));
    return Json(media::compress_media(args.text("path"), *level));
}

Reply scan_photos_duplicates(const Args&, const CommandContext&)
{
    // getenv returns null for an unset variable, and building a path from a null pointer is
    // undefined behaviour, hence the test on each result before use.
    const char* home = std::getenv("HOME");
    const char* tmp = std::getenv("TMPDIR");
    // An unset HOME is passed as an empty optional, leaving the decision to the search. TMPDIR
    // falls back instead: unset or "" gives /tmp, while /var/x is used as it is.
    return value_or_error(media::find_photos_duplicates({
        home != nullptr ? std::optional<std::filesystem::path>(home) : std::nullopt,
        tmp != nullptr && *tmp != '\0' ? tmp : "/tmp",
        system_name(),
    }));
}

Reply handoff_photos_duplicates(const Args& args, const CommandContext&)
{
    // Photos items are named by uuid here, not by a file path.
    return value_or_error(media::handoff_to_photos_album(args.texts("uuids")));
}

}  // namespace

// Both similar-media scans are registered separately even though they share a request, because the
// name alone selects images or videos.
void register_media_commands(CommandRegistry& registry)
{
    registry.add("scan_similar_images", scan_similar_images);
    registry.add("scan_similar_videos", scan_similar_videos);
    registry.add("image_thumbnail", image_thumbnail);
    registry.add("get_media_info", get_media_info);
    registry.add("compress_media", compress_media);
    registry.add("scan_photos_duplicates", scan_photos_duplicates);
    registry.add("handoff_photos_duplicates", handoff_photos_duplicates);
}

}  // namespace brisklane::app
