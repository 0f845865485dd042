#pragma once  // src/core/errcode.h: coded messages, the translatable part of error and summary texts
//
// A coded segment is the byte 0x1E, the letters "BL", the message as compact JSON, and the byte
// 0x1F. The web UI translates a segment by its `code` and `params`; plain-text readers (the
// command-line tool, notifications) reduce it to English with render_plain_error. The codes and
// sentences are a contract with the web UI's translations: change none of them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brisklane::core {

// A count or a text that a translation fills in.
using CodedParam = std::variant<std::uint64_t, std::string>;

// One message, possibly made of nested messages. Its English is derived (coded_message_english).
struct CodedMessage {
    std::string code;                          // fixed camelCase identifier, e.g. "refuseLastCopy"
    std::string text;                          // its own English sentence; empty for a pure container
    std::map<std::string, CodedParam> params;  // sorted by key, as the segment writes them
    std::vector<CodedMessage> parts;
};

// One item a cleanup could not remove.
struct CleanFailure {
    std::string label;  // the item's display_name
    std::string error;  // the error text, possibly holding segments of its own
};

// Tells whether the path guard skipped `path` because it lies inside one of the user's
// Protected Folders; the cleanup engine passes the guard's answer. Any other reason counts as a
// system item.
using IsUserProtected = std::function<bool(const std::filesystem::path& path)>;

// The message's `text` when not empty, then the English of each part that is not empty, joined
// with one blank.
[[nodiscard]] std::string coded_message_english(const CodedMessage& message);

// The JSON object a segment carries: code, en, params, parts (left out when there are none),
// text, in that (sorted) order; parts are written the same way.
[[nodiscard]] nlohmann::ordered_json coded_message_json(const CodedMessage& message);

// 0x1E "BL" + compact coded_message_json + 0x1F. Invalid UTF-8 in any text is written as U+FFFD.
[[nodiscard]] std::string coded_segment(const CodedMessage& message);

// Stores render_plain_error(`text`) under `key`, replacing an earlier value, and returns the message.
[[nodiscard]] CodedMessage with_param(CodedMessage message, std::string_view key, std::string_view text);

// The last component when it is a name ("/a/b.txt" -> "b.txt", "/a/b/" -> "b"), otherwise the
// whole path as text ("/", "..", "a/..").
[[nodiscard]] std::string display_name(const std::filesystem::path& path);

// The sentences the Trash move gives to refuse_protected_error; `path` fills the first
// placeholder, the protected item the second.
[[nodiscard]] std::string protected_system_item_sentence(std::string_view path);
[[nodiscard]] std::string protected_trash_move_sentence(std::string_view path);
[[nodiscard]] std::string resolves_to_protected_sentence(std::string_view path, std::string_view protected_item);

// "refuseProtected" with the caller's finished `sentence` and `path` as its parameter.
[[nodiscard]] std::string refuse_protected_error(const std::filesystem::path& path, std::string_view sentence);

// "refuseSyncRoot": the path lies inside a cloud sync folder.
[[nodiscard]] std::string refuse_sync_root_error(const std::filesystem::path& path);

// "refuseLastCopy": deleting would remove every copy of a duplicate group.
[[nodiscard]] std::string refuse_last_copy_error(std::string_view path);

// The parts for paths the guard made a cleanup skip: "skippedUserProtected" (display names of
// the paths `is_user_protected` accepts, in order), then "skippedSystem" (the count of all
// others); each only when it has items.
[[nodiscard]] std::vector<CodedMessage> skipped_item_parts(const std::vector<std::filesystem::path>& skipped,
                                                           const IsUserProtected& is_user_protected);

// A "group" segment whose parts are skipped_item_parts.
[[nodiscard]] std::string skipped_items_message(const std::vector<std::filesystem::path>& skipped,
                                                const IsUserProtected& is_user_protected);

// The summary of a cleanup's problems as one "group" segment: "cleanedWithIssues" when there
// are failures (split into "cleanProtected" for permission refusals and "cleanOther" for the
// rest, order kept), then the skipped parts. With no failures it equals skipped_items_message.
[[nodiscard]] std::string clean_issues_message(const std::vector<CleanFailure>& failures,
                                               const std::vector<std::filesystem::path>& skipped,
                                               const IsUserProtected& is_user_protected);

// `text` with every well-formed segment replaced by its "en" text. A malformed segment (wrong
// letters, no closing 0x1F, JSON that does not parse, not an object, no string "en") stays
// byte for byte, 0x1E included. The inserted English is not scanned again. Never fails.
[[nodiscard]] std::string render_plain_error(std::string_view text);

}  // namespace brisklane::core
