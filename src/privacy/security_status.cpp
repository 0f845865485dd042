/*
 * Collects the state of the system's protections as a fixed series of records. For the first four,
 * collect_security_status runs a command-line tool and state_from_text looks for known phrases in
 * its answer. The two bundles are judged by whether their version can be read, and the last record
 * combines two update preferences. A probe that fails does not stop the others.
 */
#include "privacy/security_status.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/runner.h"
#include "core/text.h"
#include "core/property_list.h"

namespace brisklane::privacy {
using core::PlistDocument;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kProbeTimeoutSecs = 5;
constexpr std::uint32_t kPreferenceTimeoutSecs = 2;
// `defaults` takes the path of a preference file without its ".plist" ending.
constexpr const char* kUpdatePreferences = "/Library/Preferences/com.apple.SoftwareUpdate";

std::string probe_output(std::string_view program, std::initializer_list<std::string> args)
{
    // A failed run becomes an empty text, which contains none of the phrases and so ends as
    // Unknown.
    return core::run_capture(program, args, kProbeTimeoutSecs).value_or("");
}

SecurityStatusItem probed(std::string_view id, SecurityState state)
{
    return SecurityStatusItem{.id = std::string(id), .state = state};
}

std::optional<bool> read_preference(const char* key)
{
    return preference_answer(core::run_capture("defaults", {"read", kUpdatePreferences, key}, kPreferenceTimeoutSecs));
}

std::string_view state_text(SecurityState state)
{
    switch (state) {
    case SecurityState::On: return "on";
    case SecurityState::Off: return "off";
    case SecurityState::Unknown: break;
    }
    return "unknown";
}

}  // namespace

void to_json(core::Json& out, const SecurityStatusItem& item)
{
    out = {{"id", item.id}, {"state", state_text(item.state)}, {"version", nullptr}, {"updated_secs", nullptr}};
    if (item.version)
        out["version"] = *item.version;
    if (item.updated_secs)
        out["updated_secs"] = *item.updated_secs;
}

SecurityState state_from_text(std::string_view text, std::initializer_list<std::string_view> on_phrases,
                              std::initializer_list<std::string_view> off_phrases)
{
    // Only the text is lowered, so the phrases passed in must already be in lower case.
    const std::string lowered = core::ascii_lower(text);
    const auto contains_any = [&](std::initializer_list<std::string_view> phrases) {
        return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return lowered.find(p) != std::string::npos; });
    };
    // The "on" phrases are tried first and win when a text contains phrases of both kinds.
    if (contains_any(on_phrases))
        return SecurityState::On;
    if (contains_any(off_phrases))
        return SecurityState::Off;
    return SecurityState::Unknown;
}

SecurityStatusItem read_bundle_status(std::string_view id, const fs::path& bundle)
{
    const fs::path info = bundle / "Contents/Info.plist";
    SecurityStatusItem item{.id = std::string(id)};
    // An unreadable file, a missing key or a value that is not a string all leave the version
    // empty.
    if (const auto plist = PlistDocument::read_file(info))
        if (const auto version = plist->root().member("CFBundleShortVersionString"))
            item.version = version->string();
    struct stat st {};
    // The date is that of Info.plist, not of the bundle folder. It is read independently of the
    // version, so an item may carry a date and still be Unknown.
    if (::stat(info.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0)
        item.updated_secs = st.st_mtim.tv_sec;
    item.state = item.version ? SecurityState::On : SecurityState::Unknown;
    return item;
}

std::optional<bool> preference_answer(const std::optional<std::string>& output)
{
    if (!output)
        return std::nullopt;
    // "1" with a newline after it gives true and "0" gives false, as does any other text. Only a
    // missing output gives nothing, which keeps "not read" apart from "switched off".
    return core::trim_white_space(*output) == "1";
}

SecurityState security_updates_state(std::optional<bool> critical_updates, std::optional<bool> config_data)
{
    // An empty optional does not equal false, so only a preference read as false switches the
    // state off. Two unread preferences give On, one unread and one false give Off, and Unknown is
    // not a possible result.
    return critical_updates == false || config_data == false ? SecurityState::Off : SecurityState::On;
}

// The probes run one after another and block: four tools at 5 seconds and two preferences at 2
// seconds add up to limits of 24 seconds.
std::vector<SecurityStatusItem> collect_security_status(const fs::path& xprotect_folder)
{
    std::vector<SecurityStatusItem> items;
    items.push_back(probed("sip", state_from_text(probe_output("csrutil", {"status"}), {"status: enabled"}, {"status: disabled"})));
    items.push_back(probed("gatekeeper", state_from_text(probe_output("spctl", {"--status"}), {"assessments enabled"},
                                                         {"assessments disabled"})));
    // A disk still being encrypted counts as on.
    items.push_back(probed("filevault", state_from_text(probe_output("fdesetup", {"status"}),
                                                        {"filevault is on", "encryption in progress"}, {"filevault is off"})));
    // The mode that blocks all connections counts as on, even if the answer lacks "is enabled".
    items.push_back(probed("firewall", state_from_text(probe_output("socketfilterfw", {"--getglobalstate"}),
                                                       {"is enabled", "blocking all"}, {"is disabled"})));
    items.push_back(read_bundle_status("xprotect", xprotect_folder / "XProtect.bundle"));
    items.push_back(read_bundle_status("xprotect_remediator", xprotect_folder / "XProtect.app"));
    const auto critical = read_preference("CriticalUpdateInstall");
    const auto config_data = read_preference("ConfigDataInstall");
    items.push_back(probed("security_updates", security_updates_state(critical, config_data)));
    return items;
}

}  // namespace brisklane::privacy
