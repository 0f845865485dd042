#pragma once  // src/apps/homebrew.h: the Homebrew package manager: where it lives, what it installed, its services

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/system_roots.h"
#include "core/json.h"

namespace brisklane::apps {

// How strictly a candidate executable is tested. The update check and the cask upgrade take
// anything at the path (links followed); the package views want a regular file.
enum class BrewProbe { AnyEntry, RegularFile };

// The first `<prefix>/bin/brew` of the Homebrew prefixes that passes the probe, or nothing.
// Looked up afresh on every call, never on PATH. Blocking (stat).
[[nodiscard]] std::optional<std::filesystem::path> find_brew(const SystemRoots& roots, BrewProbe probe = BrewProbe::AnyEntry);

// The first `<prefix>/bin/mas` (the App Store's command-line client) that is a regular file
// after following links, or nothing.
[[nodiscard]] std::optional<std::filesystem::path> find_mas(const SystemRoots& roots);

struct HomebrewPackage {
    std::string name;                   // the package's folder name
    std::vector<std::string> versions;  // its version folders, ascending byte-wise
    std::string kind;                   // "formula" or "cask"
};
void to_json(core::Json& out, const HomebrewPackage& package);

// The names of every installed formula and cask (the folders of each prefix's Cellar, then of
// each prefix's Caskroom), sorted byte-wise with repeats dropped. Only real folders count: a
// link to a folder or a plain file is not a package; names that are not UTF-8 are skipped.
// Never fails: a missing folder adds nothing. Blocking.
[[nodiscard]] std::vector<std::string> read_homebrew_packages(const SystemRoots& roots);

// The same packages with their versions and kind, sorted by name and then kind; a package
// installed under two prefixes is listed twice. Blocking.
[[nodiscard]] std::vector<HomebrewPackage> read_homebrew_details(const SystemRoots& roots);

struct HomebrewService {
    std::string name;
    std::string status;  // Homebrew's own word ("started", "none", "error", ...)
};
void to_json(core::Json& out, const HomebrewService& service);

// The services in `brew services list --json` output: the document must be one JSON array;
// elements that are objects with a text "name" and a text "status" are kept in order, the rest
// skipped. Nothing when the text is not such an array.
[[nodiscard]] std::optional<std::vector<HomebrewService>> parse_brew_services(std::string_view json);

// Runs `brew services list --json` (at most 15 seconds) and parses it; nothing without
// Homebrew, when the tool fails, runs too long or answers something unusable. Blocking.
[[nodiscard]] std::optional<std::vector<HomebrewService>> read_brew_services(const SystemRoots& roots);

// A service name that may reach the tool: 1 to 128 bytes of ASCII letters, digits and
// "+-.@_", not beginning with "-" (which the tool would read as an option).
[[nodiscard]] bool is_valid_service_name(std::string_view name);

// Starts (`start`) or stops a listed service through `brew services start|stop <name>` (at most
// 30 seconds). Fails with "Invalid service name.", "Homebrew services are unavailable.",
// "The service is no longer available.", "Homebrew is unavailable." or
// "Could not change the service.". Blocking.
[[nodiscard]] std::expected<void, std::string> run_brew_service_action(const SystemRoots& roots, std::string_view name,
                                                                       bool start);

// The line of `brew cleanup --dry-run` output that tells what a cleanup would free: the first
// line holding "would free" or "would be freed", trimmed and cut to 300 characters (Unicode
// scalar values). Nothing without such a line.
[[nodiscard]] std::optional<std::string> cleanup_estimate_line(std::string_view output);

// Runs the dry run (at most 90 seconds; it removes nothing) and gives its estimate line, or
// nothing without Homebrew, on failure or without a line. Blocking.
[[nodiscard]] std::optional<std::string> estimate_brew_cleanup(const SystemRoots& roots);

// One installed cask as the update check reads it.
struct BrewCask {
    std::string token;
    std::vector<std::string> apps;  // the bundle names it installs ("Tool.app")
    std::optional<std::string> version;
    bool outdated = false;
};

// The bundle names a cask object installs: the texts of the "app" arrays of its "artifacts"
// objects, in order. Shared by the installed-cask query and the public cask catalogue.
[[nodiscard]] std::vector<std::string> cask_app_names(const core::Json& cask);

// The casks of `brew info --cask --json=v2 --installed` output: each element of "casks" that is
// an object with a text "token", with the texts of its artifacts' "app" arrays. Anything else in
// the document is skipped; a text that is not such a document gives none.
[[nodiscard]] std::vector<BrewCask> parse_brew_casks(std::string_view json);

// Runs that query (auto-update and analytics off) and parses its output whatever the exit
// status; empty without Homebrew or when the tool cannot run. Blocking.
[[nodiscard]] std::vector<BrewCask> read_brew_casks(const SystemRoots& roots);

}  // namespace brisklane::apps
