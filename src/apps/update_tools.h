#pragma once  // src/apps/update_tools.h: the system tools an update installation runs, and what it reads from bundles

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::apps {

// Time limits of the installation's tools. The tools themselves set no bound, so these only
// keep a hung tool from holding a thread for ever; each is far above what the step needs.
inline constexpr std::uint32_t kPackageManagerSecs = 3600;  // brew upgrade, mas upgrade
inline constexpr std::uint32_t kCopySecs = 1800;            // ditto (unpacking, staging)
inline constexpr std::uint32_t kVerifySecs = 600;           // codesign --verify --deep, spctl
inline constexpr std::uint32_t kSignatureReadSecs = 180;    // codesign -dv
inline constexpr std::uint32_t kImageSecs = 600;            // hdiutil attach
inline constexpr std::uint32_t kDetachSecs = 120;           // hdiutil detach
inline constexpr std::uint32_t kOpenSecs = 60;              // open
inline constexpr std::uint32_t kRunningCheckSecs = 5;       // pgrep

// Runs `tool` (a tool-table name or an absolute path) with `args`, standard input from nothing.
// Fails with "Couldn't run <tool>: <system error>" when it cannot start, "<tool> failed: ran
// longer than <n> seconds" when it is stopped at the limit, and "<tool> failed: <last line of
// its standard error>" ("unknown error" when it wrote none) when it exits otherwise than with
// status 0. Blocking.
[[nodiscard]] std::expected<void, std::string> run_update_tool(std::string_view tool, const std::vector<std::string>& args,
                                                               std::uint32_t timeout_secs);

// The last line of `text` without its line ending, or nothing when the text is empty.
[[nodiscard]] std::optional<std::string> last_line(std::string_view text);

// The value of the first "TeamIdentifier=" line of a `codesign -dv --verbose=2` report that is
// neither empty nor "not set" (white space around lines and values ignored).
[[nodiscard]] std::optional<std::string> codesign_team_id(std::string_view report);

// The team identifier of the signer of `bundle`: codesign_team_id of `codesign -dv --verbose=2`
// (standard error, exit status ignored). Nothing for an unsigned bundle or when codesign cannot
// run. Blocking.
[[nodiscard]] std::optional<std::string> code_signing_team_id(const std::filesystem::path& bundle);

// The CFBundleIdentifier / CFBundleShortVersionString text of `bundle`/Contents/Info.plist, or
// nothing when the list cannot be read or the key is missing or not text. Blocking.
[[nodiscard]] std::optional<std::string> app_bundle_id_at(const std::filesystem::path& bundle);
[[nodiscard]] std::optional<std::string> app_short_version_at(const std::filesystem::path& bundle);

// Hands `address` to the system's opener (`open` on macOS; on Linux the desktop's handler for
// http and https addresses) and waits for it. Fails with the system's error text when no opener
// can start. Blocking.
[[nodiscard]] std::expected<void, std::string> open_address(std::string_view address);

}  // namespace brisklane::apps
