/*
 * Makes a smaller copy of one photo or video by running an outside converter, and keeps it only
 * when it saves enough space. compress_media_file resolves the path and makes every check that
 * needs no conversion first, because the conversion may run for hours. The tool then writes into a
 * staging folder, the result is measured there, and a rename that refuses to overwrite puts it
 * beside the source. Each step that fails ends the call with a filled-in CompressResult. The
 * functions that read the tools' output work on plain text, so they can be called without running
 * a tool.
 */
#include "media/media_compression.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/action_log.h"
#include "core/app_paths.h"
#include "core/private_folder.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "media/image_decoders.h"
#include "media/media_preview.h"
#include "platform/os_error.h"
#include "safety/path_guard.h"

namespace brisklane::media {

namespace {

// Conversions of large videos take as long as they take; the limit only frees a worker from a
// tool that hangs. Photos convert in seconds.
constexpr std::uint32_t video_timeout_secs = 6 * 60 * 60;
// The size probe and the conversion each get this limit, so one photo can hold a worker for up to
// twice as long, 20 minutes.
constexpr std::uint32_t photo_timeout_secs = 10 * 60;

// One level's settings for both tools: photos use the quality and the longest side, videos use the
// preset alone. Without a longest side the photo keeps its dimensions and no size probe is run.
struct LevelSettings {
    int quality;
    std::optional<std::uint32_t> longest_side;
    const char* video_preset;
};

// Smallest leaves the switch and takes the last return, so the function yields settings for
// whatever value it is given.
LevelSettings settings_for(CompressLevel level)
{
    switch (level) {
    case CompressLevel::Best: return {85, std::nullopt, "PresetHEVCHighestQuality"};
    case CompressLevel::Balanced: return {72, 4096, "PresetHEVC1920x1080"};
    case CompressLevel::Smallest: break;
    }
    return {60, 2048, "Preset1280x720"};
}

// Visits the lines without their newline, blank ones included. Text after the last newline counts
// as a line, but a final newline adds no empty one: "a\n\nb" gives "a", "" and "b", while "a\n"
// gives "a". The views point into the text, so a visitor must copy what it wants to keep.
template <class Visit>
void for_each_line(std::string_view text, Visit visit)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// Callers pass the path as they were given it, not the resolved one, so that the result can be
// matched to the request. The size stays 0 for failures that come before the file has been
// accepted.
CompressResult failed(const std::filesystem::path& source, std::string message, std::uint64_t original_size = 0)
{
    return {source.string(), std::nullopt, original_size, 0, "failed", std::move(message)};
}

// Compares whole path components, so "/home/ann2/a.jpg" is not inside "/home/ann", which a plain
// text prefix would allow. Both paths must already be resolved, since ".." and links are not
// followed here. A folder counts as inside itself.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return false;
    return true;
}

// The copy's extension and, for photos, sips's format name.
struct CopyKind {
    std::string extension;
    const char* photo_format = nullptr;  // none for videos
};

// JPEG stays JPEG and a video keeps its extension; every other extension becomes HEIC. That last
// case relies on the caller having turned away unsupported names through media_kind.
CopyKind copy_kind(const std::string& extension)
{
    if (extension == "jpg" || extension == "jpeg")
        return {"jpg", "jpeg"};
    if (extension == "mov" || extension == "mp4" || extension == "m4v")
        return {extension, nullptr};
    return {"heic", "heic"};
}

// An early check that spares a long conversion when all 999 names are taken. The name it finds is
// not reserved, and claim_name searches again afterwards. Any stat failure counts as free,
// including a link whose target is gone.
std::optional<std::string> first_free_name(const std::filesystem::path& folder, const std::string& stem, const std::string& extension)
{
    for (unsigned attempt = 1; attempt <= 999; ++attempt) {
        const auto candidate = folder / compressed_copy_name(stem, attempt, extension);
        struct stat st{};
        if (::stat(candidate.c_str(), &st) != 0)
            return candidate.string();
    }
    return std::nullopt;
}

// Moves the staged copy under the first free name, never replacing a file that appeared there.
std::optional<std::filesystem::path> claim_name(const std::filesystem::path& staged, const std::filesystem::path& folder,
                                                const std::string& stem, const std::string& extension)
{
    // Trying the rename itself leaves no gap between checking a name and taking it. If "a
    // (compressed).jpg" exists, the next try is "a (compressed 2).jpg".
    for (unsigned attempt = 1; attempt <= 999; ++attempt) {
        const auto candidate = folder / compressed_copy_name(stem, attempt, extension);
        if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return candidate;
        // Only a taken name leads to the next number; any other error ends the search.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// The conversion's failure message, or none when the tool succeeded.
std::optional<std::string> convert(const std::filesystem::path& source, const CopyKind& kind, const LevelSettings& settings,
                                   const std::filesystem::path& out)
{
    if (kind.photo_format == nullptr) {
        core::Command command{"avconvert",
                              {"--preset", settings.video_preset, "--disableMetadataFilter", "--source", source.string(),
                               "--output", out.string()}};
        command.stdin_bytes = "";
        command.stderr_to = core::ErrorOutput::Capture;
        const auto run = core::run_command(command, video_timeout_secs);
        if (!run)
            return run.error().kind == core::RunFailure::Kind::TimedOut ? "macOS couldn't convert this video." : platform::os_error_text(run.error().error);
        // Both outputs are searched as one text, so a message is found whichever stream the tool
        // wrote it to.
        const std::string transcript = core::lossy_utf8(run->stdout_bytes + run->stderr_bytes);
        if (video_conversion_succeeded(run->wait_status, transcript))
            return std::nullopt;
        return video_conversion_failure(transcript);
    }
    std::vector<std::string> args{"-s", "format", kind.photo_format, "-s", "formatOptions", std::to_string(settings.quality)};
    // The shrink option is added only when the photo is larger than the level allows. At Balanced,
    // 6000 x 4000 gets "-Z 4096" and 4032 x 3024 keeps its size. When the probe fails or names no
    // size, the photo is converted without shrinking.
    if (settings.longest_side) {
        const auto probe = core::run_with_timeout(
            core::Command{"sips", {"-g", "pixelWidth", "-g", "pixelHeight", source.string()}}, photo_timeout_secs);
        const auto longest = probe ? longest_side_in_report(core::lossy_utf8(probe->stdout_bytes)) : std::nullopt;
        if (longest && *longest > *settings.longest_side)
            args.insert(args.end(), {"-Z", std::to_string(*settings.longest_side)});
    }
    args.insert(args.end(), {source.string(), "--out", out.string()});
    core::Command command{"sips", std::move(args)};
    command.stdin_bytes = "";
    command.stderr_to = core::ErrorOutput::Capture;
    const auto run = core::run_command(command, photo_timeout_secs);
    if (!run)
        return run.error().kind == core::RunFailure::Kind::TimedOut ? "unknown error" : platform::os_error_text(run.error().error);
    if (run->wait_status == 0)
        return std::nullopt;
    // The first line of error output that is not blank becomes the message shown to the user.
    std::optional<std::string> first;
    for_each_line(run->stderr_bytes, [&](std::string_view line) {
        if (!first && !core::trim_white_space(line).empty())
            first = std::string(core::trim_white_space(line));
    });
    return first.value_or("unknown error");
}

}  // namespace

std::optional<CompressLevel> compress_level_from_text(std::string_view text)
{
    if (text == "best")
        return CompressLevel::Best;
    if (text == "balanced")
        return CompressLevel::Balanced;
    if (text == "smallest")
        return CompressLevel::Smallest;
    return std::nullopt;
}

// An absent output or message is written as null rather than left out, so all six keys are present
// in every result.
void to_json(nlohmann::ordered_json& out, const CompressResult& r)
{
    out = nlohmann::ordered_json::object();
    out["source"] = core::wire_path(r.source);
    out["output"] = r.output ? nlohmann::ordered_json(core::wire_path(*r.output)) : nlohmann::ordered_json();
    out["original_size"] = r.original_size;
    out["new_size"] = r.new_size;
    out["outcome"] = r.outcome;
    out["message"] = r.message ? nlohmann::ordered_json(*r.message) : nlohmann::ordered_json();
}

// "beach" with "jpg" gives "beach (compressed).jpg" for try 1 and "beach (compressed 2).jpg" for
// try 2. Try 0 gives the same name as try 1.
std::string compressed_copy_name(std::string_view stem, unsigned attempt, std::string_view extension)
{
    const std::string label = attempt <= 1 ? "compressed" : "compressed " + std::to_string(attempt);
    return std::string(stem) + " (" + label + ")." + std::string(extension);
}

// A zero exit status is not enough, because the transcript may still report an error. Without a
// "completed with error:" marker the run counts as a success; with one, the first visible
// character after it must be 0. So "completed with error: 0" passes, while "completed with error:
// -12" or nothing after the marker fails.
bool video_conversion_succeeded(int wait_status, std::string_view transcript)
{
    if (wait_status != 0 || transcript.find("failed with error") != std::string_view::npos)
        return false;
    constexpr std::string_view marker = "completed with error:";
    const auto at = transcript.find(marker);
    if (at == std::string_view::npos)
        return true;
    std::string_view rest = transcript.substr(at + marker.size());
    rest = rest.substr(0, rest.find(marker));
    const auto first = rest.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && rest[first] == '0';
}

std::string video_conversion_failure(std::string_view transcript)
{
    if (transcript.find("Cannot Decode") != std::string_view::npos || transcript.find("Cannot Open") != std::string_view::npos)
        return "macOS can't convert this video. Its format isn't supported.";
    return "macOS couldn't convert this video.";
}

// Either side alone is enough for an answer. "pixelWidth: 4032" followed by "pixelHeight: 3024"
// gives 4032, and lines with other keys are passed over.
std::optional<std::uint32_t> longest_side_in_report(std::string_view report)
{
    std::optional<std::uint32_t> longest;
    for_each_line(report, [&](std::string_view line) {
        line = core::trim_white_space(line);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const auto key = core::trim_white_space(line.substr(0, colon));
        if (key != "pixelWidth" && key != "pixelHeight")
            return;
        std::string_view number = core::trim_white_space(line.substr(colon + 1));
        // std::from_chars does not accept a leading plus sign, so it is removed first.
        if (number.starts_with('+'))
            number.remove_prefix(1);
        std::uint32_t value = 0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole text must be a number that fits 32 bits: "4032px", "-5" and 5000000000 are all
        // ignored.
        if (ec == std::errc() && ptr == number.data() + number.size() && !number.empty())
            longest = std::max(longest.value_or(0), value);
    });
    return longest;
}

CompressResult compress_media_file(const std::filesystem::path& path, CompressLevel level, const std::optional<std::filesystem::path>& home)
{
    std::error_code ec;
    // Links are resolved before any check, so the location and type rules apply to the real file.
    // A link in the home folder that points outside it is judged by its target, and the copy is
    // placed beside that target.
    const auto source = std::filesystem::canonical(path, ec);
    if (ec)
        return failed(path, "This file no longer exists.");
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0)
        return failed(path, platform::os_error_text(errno));
    if (!S_ISREG(st.st_mode))
        return failed(path, "Only single photo and video files can be compressed.");
    std::optional<std::filesystem::path> real_home;
    // If the home folder cannot be resolved, real_home stays empty and only files under /Volumes
    // can pass.
    if (home)
        if (auto resolved = std::filesystem::canonical(*home, ec); !ec)
            real_home = resolved;
    const bool allowed_place = (real_home && inside(source, *real_home)) || inside(source, "/Volumes");
    if (!allowed_place || safety::check_safe_path(source))
        return failed(path, "Files in this location can't be compressed.");
    const std::string name = source.filename().string();
    if (media_kind(name) == MediaKind::Unsupported)
        return failed(path, "Only photos (JPEG, HEIC, PNG, TIFF) and videos (MOV, MP4) can be compressed.");
    const auto original_size = static_cast<std::uint64_t>(st.st_size);

    const CopyKind kind = copy_kind(lowercase_extension(name));
    const std::string stem = source.stem().string();
    const auto folder = source.parent_path();
    // Only the presence of a free name matters here; the name itself is dropped.
    if (!first_free_name(folder, stem, kind.extension))
        return failed(path, "Couldn't pick a name for the smaller copy.", original_size);
    // The tool writes into a private folder beside the source, so the copy can later move
    // under its name within one file system.
    const core::PrivateFolder staging(folder, ".jvq-compress-");
    if (staging.path().empty())
        return failed(path, platform::os_error_text(staging.error()), original_size);
    const auto staged = staging.path() / ("copy." + kind.extension);
    if (const auto problem = convert(source, kind, settings_for(level), staged))
        return failed(path, *problem, original_size);

    // The copy is measured while still staged, so one that is not kept never appears beside the
    // source. For a source of 1000 bytes, a copy of 950 is kept and one of 951 is not. A missing
    // or empty copy also ends as "not_smaller", and so does any copy of an empty source.
    struct stat copy{};
    if (::stat(staged.c_str(), &copy) != 0 || copy.st_size <= 0
        || static_cast<std::uint64_t>(copy.st_size) * 100 > original_size * 95)
        return {path.string(), std::nullopt, original_size, 0, "not_smaller", std::nullopt};
    const auto output = claim_name(staged, folder, stem, kind.extension);
    if (!output)
        return failed(path, "Couldn't pick a name for the smaller copy.", original_size);
    return {path.string(), output->string(), original_size, static_cast<std::uint64_t>(copy.st_size), "done", std::nullopt};
}

CompressResult compress_media(const std::filesystem::path& path, CompressLevel level)
{
    CompressResult result = compress_media_file(path, level, core::home_dir());
    // The output is set only for "done", so other outcomes leave no line in the log.
    if (result.output)
        core::append_action_log("compress_media", *result.output);
    return result;
}

}  // namespace brisklane::media
