#pragma once  // src/privacy/security_status.h: how the system's seven protections are set, read only

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::privacy {

enum class SecurityState { On, Off, Unknown };  // JSON "on", "off", "unknown"

struct SecurityStatusItem {
    std::string id;  // "sip", "gatekeeper", "filevault", "firewall", "xprotect", "xprotect_remediator", "security_updates"
    SecurityState state = SecurityState::Unknown;
    std::optional<std::string> version;        // the XProtect components only
    std::optional<std::int64_t> updated_secs;  // the XProtect components only: Info.plist's modification time
};
// {"id","state","version","updated_secs"}, nulls written.
void to_json(core::Json& out, const SecurityStatusItem& item);

// The state a status tool's text reports: the text with A to Z lowered is on when it contains
// one of `on_phrases`, else off when it contains one of `off_phrases`, else unknown.
[[nodiscard]] SecurityState state_from_text(std::string_view text, std::initializer_list<std::string_view> on_phrases,
                                            std::initializer_list<std::string_view> off_phrases);

// An XProtect component from `bundle`/Contents/Info.plist: its CFBundleShortVersionString (a
// string, unchanged) and the file's modification time (links followed; independent of the
// parse); on when a version was read, else unknown. Never fails. Blocking.
[[nodiscard]] SecurityStatusItem read_bundle_status(std::string_view id, const std::filesystem::path& bundle);

// Whether one `defaults read` of a security-update key answered yes: nothing when the tool gave
// no answer at all, else whether its trimmed output is exactly "1".
[[nodiscard]] std::optional<bool> preference_answer(const std::optional<std::string>& output);

// The state of automatic security updates from the two reads: off when either answered no, so
// two unanswered reads give on; never unknown.
[[nodiscard]] SecurityState security_updates_state(std::optional<bool> critical_updates, std::optional<bool> config_data);

// The folder that holds XProtect.bundle and XProtect.app.
inline constexpr std::string_view kXProtectFolder = "/Library/Apple/System/Library/CoreServices";

// The seven items in the fixed order: csrutil, spctl, fdesetup and socketfilterfw (5 seconds
// each), the two XProtect bundles in `xprotect_folder`, and the two security-update preference
// reads of `defaults` (2 seconds each; off when either answered something other than 1, so two
// unanswered reads give on). A tool that cannot start or runs past its limit counts as having
// printed nothing. Never fails. Blocking; about 24 seconds at most when every tool hangs.
[[nodiscard]] std::vector<SecurityStatusItem> collect_security_status(
    const std::filesystem::path& xprotect_folder = kXProtectFolder);

}  // namespace brisklane::privacy
