/*
 * Reads what an application bundle says about itself and decides whose it is. The plist reader
 * yields the identifier that the Apple and own-product tests take, and the icon file name that the
 * icon search tries first. Nothing is cached, so each plist read or icon search goes to the disk
 * again.
 */
#include "apps/bundles.h"

#include <system_error>

#include "core/file_names.h"
#include "core/property_list.h"
#include "core/text.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// The second key is consulted only when the first yields no value; the test is for presence, not
// for non-empty text.
std::optional<std::string> first_text(const core::PlistNode& dict, const char* key, const char* fallback_key)
{
    if (auto value = dict.string_member(key))
        return value;
    return dict.string_member(fallback_key);
}

// Only `bundle_id` is lowercased, so `root` must be passed in lower case. The dot check keeps the
// match on whole components: with "com.apple" (9 characters), "com.apple.mail" has '.' at index 9
// and matches, while "com.applepie" has 'p' there and does not.
bool id_at_or_below(std::string_view bundle_id, std::string_view root)
{
    const std::string id = core::ascii_lower(bundle_id);
    return id == root || (id.starts_with(root) && id.size() > root.size() && id[root.size()] == '.');
}

}  // namespace

std::optional<InfoPlist> read_info_plist(const fs::path& bundle)
{
    const auto document = core::PlistDocument::read_file(bundle / "Contents/Info.plist");
    if (!document || document->root().kind() != core::PlistNode::Kind::Dictionary)
        return std::nullopt;
    const core::PlistNode dict = document->root();
    InfoPlist info;
    // A missing identifier becomes "", which matches neither the Apple nor the own-product root.
    info.bundle_id = dict.string_member("CFBundleIdentifier").value_or("");
    info.name = first_text(dict, "CFBundleDisplayName", "CFBundleName");
    info.version = first_text(dict, "CFBundleShortVersionString", "CFBundleVersion");
    info.icon_file = dict.string_member("CFBundleIconFile");
    return info;
}

bool has_app_extension_ci(const fs::path& path)
{
    // The copy keeps the name alive while its extension is examined, because filename() returns a
    // temporary.
    const std::string name = path.filename().native();
    const auto extension = core::name_extension(name);
    return extension && core::equals_ascii_ci(*extension, "app");
}

bool has_app_extension_exact(const fs::path& path)
{
    const std::string name = path.filename().native();
    return core::name_extension(name) == std::optional<std::string_view>("app");
}

bool is_apple_bundle_id(std::string_view bundle_id)
{
    return id_at_or_below(bundle_id, "com.apple");
}

bool is_apple_bundle(const fs::path& bundle, std::string_view bundle_id)
{
    // The trailing slash limits the match to the folder itself: "/SystemTools/X.app" does not
    // count.
    return is_apple_bundle_id(bundle_id) || bundle.native().starts_with("/System/");
}

bool is_own_bundle_id(std::string_view bundle_id)
{
    return id_at_or_below(bundle_id, "com.brisklane");
}

std::optional<fs::path> bundle_icon_path(const fs::path& bundle, const std::optional<std::string>& icon_file)
{
    const fs::path resources = bundle / "Contents/Resources";
    // The key names a file in Resources; a value holding "/" would point elsewhere and is passed over.
    if (icon_file && icon_file->find('/') == std::string::npos) {
        const std::string_view name = *icon_file;
        // The length test comes first so that size() - 5 cannot wrap around. "App.ICNS" is used as
        // it stands, "App" becomes "App.icns" and "Icon.v2" becomes "Icon.v2.icns".
        const bool has_suffix = name.size() >= 5 && core::equals_ascii_ci(name.substr(name.size() - 5), ".icns");
        const fs::path named = resources / (has_suffix ? std::string(name) : std::string(name) + ".icns");
        if (core::path_exists(named))
            return named;
    }
    if (core::path_exists(resources / "AppIcon.icns"))
        return resources / "AppIcon.icns";
    for (const std::string& entry : core::list_names(resources)) {
        const auto extension = core::name_extension(entry);
        if (extension && core::equals_ascii_ci(*extension, "icns"))
            return resources / entry;
    }
    return std::nullopt;
}

}  // namespace brisklane::apps
