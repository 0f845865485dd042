#pragma once  // src/apps/bundles.h: what an application bundle says about itself, and whose it is

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::apps {

// The keys of a bundle's Contents/Info.plist that the applications area reads. Only text
// values count; a key holding another type counts as missing.
struct InfoPlist {
    std::string bundle_id;               // CFBundleIdentifier; empty when missing
    std::optional<std::string> name;     // CFBundleDisplayName, else CFBundleName
    std::optional<std::string> version;  // CFBundleShortVersionString, else CFBundleVersion
    std::optional<std::string> icon_file;  // CFBundleIconFile, as written
};

// The record of `bundle`/Contents/Info.plist (XML or binary), or nothing when the file cannot be
// opened or parsed or its top level is not a dictionary. Blocking.
[[nodiscard]] std::optional<InfoPlist> read_info_plist(const std::filesystem::path& bundle);

// Whether the last component of `path` has the extension "app", ignoring ASCII case.
[[nodiscard]] bool has_app_extension_ci(const std::filesystem::path& path);

// Whether the last component of `path` has the extension "app" written exactly in lower case.
[[nodiscard]] bool has_app_extension_exact(const std::filesystem::path& path);

// Apple's own bundles: the identifier, ASCII-lowercased, is "com.apple" or begins with
// "com.apple.", or the path text begins with "/System/".
[[nodiscard]] bool is_apple_bundle(const std::filesystem::path& bundle, std::string_view bundle_id);

// The identifier half of is_apple_bundle; the empty identifier is not Apple's.
[[nodiscard]] bool is_apple_bundle_id(std::string_view bundle_id);

// This product's own identifiers ("com.brisklane" and below, ASCII case ignored): its data is
// never offered as a leftover or an orphan.
[[nodiscard]] bool is_own_bundle_id(std::string_view bundle_id);

// The bundle's icon file in Contents/Resources, first match wins: the Info.plist's icon file
// (".icns" appended unless it already ends so, in any case), then AppIcon.icns, then the first
// listed entry whose extension is "icns" in any case. Existence is tested with links followed.
[[nodiscard]] std::optional<std::filesystem::path> bundle_icon_path(const std::filesystem::path& bundle,
                                                                    const std::optional<std::string>& icon_file);

}  // namespace brisklane::apps
