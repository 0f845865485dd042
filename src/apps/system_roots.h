#pragma once  // src/apps/system_roots.h: the absolute system folders the applications area reads

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisklane::apps {

// The system-wide folders, as one record the desktop application builds once at start. The
// defaults are the macOS folders, which on Linux hold nothing, so every listing there is empty;
// tests and the end-to-end runs point them into a fixture tree. The home folder is never part
// of this record: it always comes from HOME.
struct SystemRoots {
    std::filesystem::path applications = "/Applications";
    std::filesystem::path system_applications = "/System/Applications";
    std::filesystem::path library = "/Library";  // LaunchAgents, LaunchDaemons, PrivilegedHelperTools, ...
    // Where Homebrew may be installed, in the order it is looked for: each holds bin/brew,
    // bin/mas, Cellar and Caskroom.
    std::vector<std::filesystem::path> homebrew_prefixes = {"/opt/homebrew", "/usr/local"};
};

// HOME exactly as set, when it is set and valid UTF-8; the folders under it are then joined
// onto it unchanged.
[[nodiscard]] std::optional<std::filesystem::path> utf8_home();

// The Applications folders in walk order: the system's, Apple's, then the home folder's
// "Applications" (left out when utf8_home() gives nothing).
[[nodiscard]] std::vector<std::filesystem::path> application_roots(const SystemRoots& roots);

}  // namespace brisklane::apps
