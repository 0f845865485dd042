#pragma once  // src/maintenance/cli_link.h: putting `jvq` on the search path as a link to the bundled jvq-cli

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brisklane::maintenance {

inline constexpr std::string_view kCliToolName = "jvq-cli";
inline constexpr std::string_view kCliCommandName = "jvq";

// What the link commands look at; current_cli_link_environment reads the real ones.
struct CliLinkEnvironment {
    std::filesystem::path system_link;  // "/usr/local/bin/jvq"
    std::optional<std::string> home;    // HOME, when set and valid text
    std::optional<std::string> search_path;  // PATH, when set and valid text
    std::expected<std::filesystem::path, std::string> executable;  // the running executable
};

// The environment of this process, with the system-wide link below `root` ("/" on real machines).
[[nodiscard]] CliLinkEnvironment current_cli_link_environment(const std::filesystem::path& root = "/");

// True when the running executable's path begins with "/private/var/folders", where macOS runs a
// translocated copy of a downloaded application.
[[nodiscard]] bool is_app_translocated(const CliLinkEnvironment& environment);

// True when one entry of the search path is exactly "<HOME>/.local/bin" (no normalising).
[[nodiscard]] bool local_bin_on_path(const CliLinkEnvironment& environment);

// True when a search-path entry holds an executable file named jvq, as `which jvq` would find it.
// Walks the entries in-process, so the answer needs no child process. Empty entries are skipped.
[[nodiscard]] bool cli_on_path(const CliLinkEnvironment& environment);

// Links `jvq` to the jvq-cli beside the running executable (in debug builds also the development
// locations below the working folder): system-wide without a prompt when the folder is writable,
// else system-wide through the administrator prompt, else in ~/.local/bin. Only a missing entry
// or a symbolic link to this application's own jvq-cli is ever replaced; anything else at a
// link's place (another program named jvq, a link to another jvq-cli) is left alone and the call
// fails with a sentence naming it. Answers the success text or an error text. Blocks (the prompt
// waits for the person).
[[nodiscard]] std::expected<std::string, std::string> link_cli_tool(const CliLinkEnvironment& environment);

// Removes the system-wide and the per-user link when each is a symbolic link to this
// application's own jvq-cli; never prompts. Always answers a text saying what was removed, what could not be, and
// why. Blocks.
[[nodiscard]] std::string unlink_cli_tool(const CliLinkEnvironment& environment);

}  // namespace brisklane::maintenance
