#pragma once  // src/apps/update_records.h: one application's update as the check reports it, and how versions compare

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace brisklane::apps {

// Where an update comes from; the texts are what the page sends back to update_app.
enum class UpdateSource { Homebrew, Sparkle, AppStore, Github, Unknown };
[[nodiscard]] std::string_view update_source_text(UpdateSource source);
// The source a text names exactly ("homebrew", "sparkle", "appstore", "github", "unknown").
[[nodiscard]] std::optional<UpdateSource> parse_update_source(std::string_view text);

// In the order the check's reply is sorted by.
enum class UpdateStatus { Outdated, Current, Unknown };
[[nodiscard]] std::string_view update_status_text(UpdateStatus status);

// One row of the update check. Until a source fills it the row has no latest version, status
// Unknown and an empty target.
struct AppUpdate {
    std::string name;
    std::string bundle_id;  // may be empty
    std::string path;       // the bundle's path, exact bytes (the JSON form is the wire form)
    std::optional<std::string> icon_png;  // Base64 PNG; the key is left out without an icon
    std::string installed_version;        // empty when the bundle names none
    std::optional<std::string> latest_version;
    UpdateSource source = UpdateSource::Unknown;
    UpdateStatus status = UpdateStatus::Unknown;
    // What update_app acts on: a cask token, a download address, an App Store id or a release
    // page address; empty when nothing is known.
    std::string target;
};
void to_json(core::Json& out, const AppUpdate& update);

// Which sources a check consults. GitHub is off unless asked for.
struct UpdateSources {
    bool homebrew = true;
    bool maker = true;
    bool app_store = true;
    bool github = false;
};

enum class VersionOrder { Less, Equal, Greater, NotComparable };

// Compares two version texts number by number. Each side is trimmed and loses every leading "v"
// or "V"; a side without an ASCII digit is no version (NotComparable). The rest is split at ".",
// "-" and "_" (empty pieces kept); a piece counts as the value of its leading digits, 0 when it
// starts with another character or the value does not fit 64 bits. The shorter list is padded
// with zeros. So 1.10 > 1.9, "v2.0" == "2", "1.2.3-beta" == "1.2.3", "2.0 (123)" == "2.0".
[[nodiscard]] VersionOrder compare_versions(std::string_view a, std::string_view b);

// The status of an installed version against an offered one: older is Outdated, the same or
// newer is Current, and anything not comparable is Unknown.
[[nodiscard]] UpdateStatus status_against(std::string_view installed, std::string_view offered);

// The number before the first "." of `version` as an unsigned 32-bit decimal (one leading "+"
// allowed), or nothing when that text is not such a number.
[[nodiscard]] std::optional<std::uint32_t> major_version_number(std::string_view version);

}  // namespace brisklane::apps
