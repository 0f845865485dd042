/*
 * Builds coded messages as trees of code, English text, parameters and parts, writes them as
 * delimited JSON segments, and turns text holding such segments back into plain English. The
 * refusal functions each wrap one message; the cleanup functions sort failures and skipped paths
 * into parts under a group. Nothing is shared between calls. Parameter texts and failure details
 * pass through the plain-English reader before they are stored, so an error that already carries a
 * segment contributes its sentence, not its JSON.
 */
#include "core/errcode.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace brisklane::core {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kSegmentStart = '\x1E';
constexpr char kSegmentEnd = '\x1F';
constexpr std::string_view kSegmentTag = "BL";

// Error texts that mean the operating system itself refused: no app can remove such items.
constexpr std::string_view kPermissionMarkers[] = {
    "operation not permitted", "not permitted", "sandbox_extension_issue_file", "necessary permission", "-5000",
};

// Leaves params and parts empty; callers fill them in afterwards.
CodedMessage make_message(std::string code, std::string text)
{
    return CodedMessage{std::move(code), std::move(text), {}, {}};
}

std::string join(const std::vector<std::string>& items, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(items[i]);
    }
    return out;
}

// The error is lower-cased before the search, so each marker has to be written in lower case or it
// would not match.
bool is_permission_refusal(std::string_view error)
{
    const std::string lowered = ascii_lower(error);
    for (std::string_view marker : kPermissionMarkers)
        if (lowered.find(marker) != std::string::npos)
            return true;
    return false;
}

// The count goes in as a number, directly, since with_param stores only texts. The same figure
// already stands in the English sentence, so callers pass one size to both.
CodedMessage counted(std::string code, std::string text, std::size_t count)
{
    CodedMessage message = make_message(std::move(code), std::move(text));
    message.params["count"] = static_cast<std::uint64_t>(count);
    return message;
}

CodedMessage clean_protected_part(const std::vector<std::string>& labels)
{
    const std::string names = join(labels, ", ");
    return with_param(counted("cleanProtected",
                              fmt::format("{} item(s) are protected by macOS and can't be removed by any app "
                                          "(system-managed caches such as {}). These are safe to leave — macOS "
                                          "manages them itself.",
                                          labels.size(), names),
                              labels.size()),
                      "names", names);
}

// Each error is reduced to English before joining, so a failure whose text is a segment reads as
// "'label': sentence" within the detail.
CodedMessage clean_other_part(const std::vector<const CleanFailure*>& failures)
{
    std::vector<std::string> details;
    for (const CleanFailure* failure : failures)
        details.push_back(fmt::format("'{}': {}", failure->label, render_plain_error(failure->error)));
    const std::string detail = join(details, "; ");
    return with_param(counted("cleanOther", fmt::format("{} item(s) could not be removed: {}", failures.size(), detail),
                              failures.size()),
                      "detail", detail);
}

// Splits the failures but counts them all at the top. With three failures, one of them "Operation
// not permitted", the message says 3 and holds a cleanProtected part with count 1 and a cleanOther
// part with count 2. The pointers in others refer into failures, which outlives them.
CodedMessage cleaned_with_issues(const std::vector<CleanFailure>& failures)
{
    std::vector<std::string> protected_labels;
    std::vector<const CleanFailure*> others;
    for (const CleanFailure& failure : failures) {
        if (is_permission_refusal(failure.error))
            protected_labels.push_back(failure.label);
        else
            others.push_back(&failure);
    }
    CodedMessage message =
        counted("cleanedWithIssues", fmt::format("Cleaned with {} issue(s).", failures.size()), failures.size());
    if (!protected_labels.empty())
        message.parts.push_back(clean_protected_part(protected_labels));
    if (!others.empty())
        message.parts.push_back(clean_other_part(others));
    return message;
}

// A container without text of its own, so its English is just that of its parts.
CodedMessage group(std::vector<CodedMessage> parts)
{
    CodedMessage message = make_message("group", "");
    message.parts = std::move(parts);
    return message;
}

// Keeps a count a JSON number and a text a JSON string.
Json param_json(const CodedParam& value)
{
    if (const auto* count = std::get_if<std::uint64_t>(&value))
        return *count;
    return std::get<std::string>(value);
}

// The "en" text of a well-formed segment starting at `start` (a 0x1E byte), and the offset just
// past its closing byte.
struct SegmentEnglish {
    std::string en;
    std::size_t end = 0;
};

std::optional<SegmentEnglish> read_segment(std::string_view text, std::size_t start)
{
    // The JSON begins three bytes after start: one for 0x1E and two for the letters. When 0x1E is
    // the last byte of the text, the substr below starts exactly at the end and gives an empty
    // view instead of throwing, so the tag comparison fails cleanly.
    const std::size_t body = start + 1 + kSegmentTag.size();
    if (text.substr(start + 1, kSegmentTag.size()) != kSegmentTag)
        return std::nullopt;
    const std::size_t close = text.find(kSegmentEnd, body);
    if (close == std::string_view::npos)
        return std::nullopt;
    // With exceptions off, broken JSON comes back as a discarded value, which keeps the reader
    // from throwing on text that merely resembles a segment.
    const auto parsed = nlohmann::json::parse(text.substr(body, close - body), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto en = parsed.find("en");
    if (en == parsed.end() || !en->is_string())
        return std::nullopt;
    return SegmentEnglish{en->get<std::string>(), close + 1};
}

}  // namespace

// Works depth first: a part's own parts are joined before it joins its siblings. Empty results are
// dropped, so parts giving "A", "" and "B" yield "A B" with a single blank.
std::string coded_message_english(const CodedMessage& message)
{
    std::vector<std::string> pieces;
    if (!message.text.empty())
        pieces.push_back(message.text);
    for (const CodedMessage& part : message.parts) {
        std::string en = coded_message_english(part);
        if (!en.empty())
            pieces.push_back(std::move(en));
    }
    return join(pieces, " ");
}

nlohmann::ordered_json coded_message_json(const CodedMessage& message)
{
    Json params = Json::object();
    for (const auto& [key, value] : message.params)
        params[key] = param_json(value);
    // ordered_json writes keys in the order they are inserted, so the order of these assignments
    // is the order in the output. Moving one changes the bytes of the segment.
    Json out = Json::object();
    out["code"] = message.code;
    // Holds the English of the whole subtree, while "text" below holds only this message's own
    // sentence. A reader of plain text needs no walk through the parts.
    out["en"] = coded_message_english(message);
    out["params"] = std::move(params);
    if (!message.parts.empty()) {
        Json parts = Json::array();
        for (const CodedMessage& part : message.parts)
            parts.push_back(coded_message_json(part));
        out["parts"] = std::move(parts);
    }
    out["text"] = message.text;
    return out;
}

std::string coded_segment(const CodedMessage& message)
{
    // The writer escapes every control byte inside strings, so the JSON can hold neither
    // separator and the first 0x1F after the tag always closes the segment.
    const std::string json = coded_message_json(message).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    // The four extra bytes are the two separators and the two tag letters.
    out.reserve(json.size() + 4);
    out.push_back(kSegmentStart);
    out.append(kSegmentTag);
    out.append(json);
    out.push_back(kSegmentEnd);
    return out;
}

CodedMessage with_param(CodedMessage message, std::string_view key, std::string_view text)
{
    // Rendering comes first, so well-formed segments in the text are replaced by their English,
    // and the result is then made valid UTF-8. insert_or_assign is needed because a plain insert
    // would keep an earlier value.
    message.params.insert_or_assign(std::string(key), lossy_utf8(render_plain_error(text)));
    return message;
}

std::string display_name(const std::filesystem::path& path)
{
    // Lexical, like the last component of a path read component by component: repeated and
    // trailing slashes and "." do not count, ".." is not a name.
    const std::string_view whole = path.native();
    std::string_view last;
    std::size_t at = 0;
    // The bound includes whole.size() so that a position just past a trailing slash gets one last,
    // empty component. For "/a/b/" (size 5) the components are "", "a", "b" and "", at offsets 0,
    // 1, 3 and 5; the empty ones leave last at "b", and the next offset, 6, ends the loop.
    while (at <= whole.size()) {
        const std::size_t slash = std::min(whole.find('/', at), whole.size());
        const std::string_view component = whole.substr(at, slash - at);
        if (!component.empty() && component != ".")
            last = component;
        at = slash + 1;
    }
    // "/" has no component to keep and "a/.." ends in "..", so both are shown as the whole path.
    if (last.empty() || last == "..")
        return path_text(path);
    return lossy_utf8(last);
}

std::string protected_system_item_sentence(std::string_view path)
{
    return fmt::format("Refusing to remove '{}': protected macOS system item (managed by the OS; removing it can "
                       "break system services). Skipped for safety.",
                       path);
}

std::string protected_trash_move_sentence(std::string_view path)
{
    return fmt::format("Refusing to move '{}' to ~/.Trash: protected macOS system item.", path);
}

std::string resolves_to_protected_sentence(std::string_view path, std::string_view protected_item)
{
    return fmt::format("Refusing to move '{}' to ~/.Trash: it resolves to the protected item '{}'.", path,
                       protected_item);
}

// The sentence arrives finished and becomes the English text unchanged apart from invalid UTF-8;
// the path is stored separately for translations.
std::string refuse_protected_error(const std::filesystem::path& path, std::string_view sentence)
{
    return coded_segment(with_param(make_message("refuseProtected", lossy_utf8(sentence)), "path", path_text(path)));
}

std::string refuse_sync_root_error(const std::filesystem::path& path)
{
    const std::string text = path_text(path);
    return coded_segment(with_param(
        make_message("refuseSyncRoot",
                     fmt::format("Refusing to remove '{}': it is inside a cloud sync folder (Dropbox, Google Drive or "
                                 "OneDrive). Deleting it here would also delete it from the cloud. Use the provider's "
                                 "Make Online-Only / Free Up Space option in Finder instead.",
                                 text)),
        "path", text));
}

std::string refuse_last_copy_error(std::string_view path)
{
    // Converted once, so the sentence and the parameter show the same path.
    const std::string text = lossy_utf8(path);
    return coded_segment(with_param(
        make_message("refuseLastCopy",
                     fmt::format("Refusing to delete every copy of '{}': at least one copy must be kept.", text)),
        "path", text));
}

// User-protected paths are named because the user can change that list; for the others only a
// count is given. Two paths in a protected folder and one other give a part with count 2 and both
// names, then a part with count 1.
std::vector<CodedMessage> skipped_item_parts(const std::vector<std::filesystem::path>& skipped,
                                             const IsUserProtected& is_user_protected)
{
    std::vector<std::string> user_names;
    std::size_t system_count = 0;
    for (const std::filesystem::path& path : skipped) {
        if (is_user_protected(path))
            user_names.push_back(display_name(path));
        else
            ++system_count;
    }
    std::vector<CodedMessage> parts;
    if (!user_names.empty()) {
        const std::string names = join(user_names, ", ");
        parts.push_back(with_param(
            counted("skippedUserProtected",
                    fmt::format("{} item(s) were skipped because they're inside a folder on your Protected Folders "
                                "list ({}). Remove the folder from Settings → Protected Folders to clean these.",
                                user_names.size(), names),
                    user_names.size()),
            "names", names));
    }
    if (system_count > 0)
        parts.push_back(counted("skippedSystem",
                                fmt::format("{} item(s) were skipped: protected macOS system items that no app may "
                                            "remove (system-managed — safe to leave).",
                                            system_count),
                                system_count));
    return parts;
}

std::string skipped_items_message(const std::vector<std::filesystem::path>& skipped,
                                  const IsUserProtected& is_user_protected)
{
    return coded_segment(group(skipped_item_parts(skipped, is_user_protected)));
}

std::string clean_issues_message(const std::vector<CleanFailure>& failures,
                                 const std::vector<std::filesystem::path>& skipped,
                                 const IsUserProtected& is_user_protected)
{
    // With neither failures nor skipped paths the group stays empty. The result is then still a
    // segment, not an empty string, and its English is empty.
    std::vector<CodedMessage> parts;
    if (!failures.empty())
        parts.push_back(cleaned_with_issues(failures));
    for (CodedMessage& part : skipped_item_parts(skipped, is_user_protected))
        parts.push_back(std::move(part));
    return coded_segment(group(std::move(parts)));
}

// Copies plain text up to each 0x1E, then either the segment's English or the byte itself. With S
// for 0x1E and E for 0x1F, xSBL{"en":"Hi"}Ey becomes xHiy.
std::string render_plain_error(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = text.find(kSegmentStart, at);
        if (start == std::string_view::npos) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, start - at));
        if (auto segment = read_segment(text, start)) {
            out.append(segment->en);
            at = segment->end;
        } else {
            out.push_back(kSegmentStart);  // malformed: kept, and scanning resumes right after it
            // Moving on by one byte, not past the next 0x1F, lets a good segment be found after a
            // cut-off one. The cut-off one would otherwise claim the closing byte of the good one
            // and both would stay unrendered.
            at = start + 1;
        }
    }
}

}  // namespace brisklane::core
