#pragma once  // src/apps/extensions.h: what other software added to the browsers and to the system's previews and search

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "privacy/browsers.h"

namespace brisklane::apps {

struct BrowserExtension {
    std::string id;       // the extension's folder name, or the plug-in bundle's file name
    std::string name;     // never empty
    std::optional<std::string> version;  // the manifest's text "version"; never for plug-ins
    std::string kind;     // "browser", "quicklook" or "spotlight"
    std::string source;   // the browser row's display name, or "Quick Look" / "Spotlight"
    std::string profile;  // the profile folder's name; empty for plug-ins and profile-less roots
    std::string path;     // the extension folder (holding its version folders) or the bundle
    std::uint64_t size = 0;
    bool running = false;  // the owning browser runs; never for plug-ins
};

void to_json(core::Json& out, const BrowserExtension& extension);

// Whether a listing step follows symbolic links when it tests for a folder.
enum class Links { Follow, NoFollow };

// The entries of `dir` that are folders, in listing order ("." and ".." left out); an entry
// whose status cannot be read is passed over; nothing when `dir` cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> list_subdirectories(const std::filesystem::path& dir, Links links);

// A parsed manifest and the version folder it was read from.
struct ExtensionManifest {
    core::Json value;
    std::filesystem::path version_dir;
};

// The newest manifest of the extension folder `extension_dir`: its version folders (listed with
// `links`) sorted by path, tried from the last, each "manifest.json" read as UTF-8 without its
// leading U+FEFF characters and accepted when it is exactly one JSON value with only blanks,
// tabs and line breaks after it. Nothing when no version folder gives one. Blocking.
[[nodiscard]] std::optional<ExtensionManifest> latest_extension_manifest(const std::filesystem::path& extension_dir,
                                                                         Links links);

// The name a manifest gives an extension: its trimmed "name", a "__MSG_key__" reference looked
// up in _locales/<default_locale, en, en_US>/messages.json of the manifest's version folder
// (keys in byte order, matched ignoring ASCII case, the first non-empty trimmed "message"), or
// `id` when nothing usable is found.
[[nodiscard]] std::string extension_display_name(const ExtensionManifest& manifest, const std::string& id);

// Every browser extension in the profiles of the Chromium-family browsers (their data folders
// under `home` in `layout`, privacy/browsers.h) and every Quick Look and Spotlight plug-in of
// home's Library, largest first, then by name bytes; `running` false. Unreadable places are
// skipped. Blocking.
[[nodiscard]] std::vector<BrowserExtension> enumerate_extensions(
    const std::filesystem::path& home, privacy::BrowserLayout layout = privacy::native_browser_layout());

// Whether the browser named by `source` runs now; false for plug-in sources. Blocking.
[[nodiscard]] bool source_is_running(std::string_view source);

// The list the Extensions view shows: enumerate_extensions of HOME without what the user's
// Protected Folders cover, with `running` asked once per distinct source. Fails with "HOME is
// not set". Blocking.
[[nodiscard]] std::expected<std::vector<BrowserExtension>, std::string> collect_extensions();

}  // namespace brisklane::apps
