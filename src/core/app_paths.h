#pragma once  // src/core/app_paths.h: the home folder, the program's own folders and "~" in user paths
// All of these read the process environment (and perhaps the password database) on every call;
// they hold no state, take no locks and may be called from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::core {

inline constexpr std::string_view kAppDataDirError = "Could not resolve application data directory";
inline constexpr std::string_view kHomeNotSetError = "HOME environment variable is not set";

// The raw value of HOME: nothing when it is unset, possibly empty. Only for the places that
// consult HOME alone ("~" expansion and the callers that say so); others use home_dir().
[[nodiscard]] std::optional<std::string> home_env();

// The home directory of the current user id in the password database (getpwuid_r), or nothing
// when there is no entry or its home field is empty. May block on a network user directory.
[[nodiscard]] std::optional<std::filesystem::path> password_home_dir();

// The one home-folder policy: HOME when it is set and not empty, otherwise password_home_dir().
// Nothing when neither gives a folder.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();

// The program's own places for one home folder. None of them is created here.
struct OwnPlaces {
    std::filesystem::path data;               // the data folder: History, the schedule, the stores
    std::filesystem::path logs;               // the folder of the program's own logs
    std::filesystem::path program_log;        // the program's log of what it did to its own files
    std::filesystem::path scheduled_run_log;  // the output of the scheduled cleanups
    std::filesystem::path agent_usage;        // the folder of the agents' usage the capture stores
    std::filesystem::path cache;              // what can be fetched again (downloaded releases)
};

// Where macOS keeps them, under `home`/Library: Application Support/com.brisklane.app,
// Logs (com.brisklane.app.log, com.brisklane.scheduler.log), Application
// Support/Brisklane/agent-usage and Caches/com.brisklane.app. Earlier Linux builds kept them
// there too (earlier_places.h moves them).
[[nodiscard]] OwnPlaces macos_places(const std::filesystem::path& home);

// Where a Linux program keeps them, by the XDG base-directory rules (an unset, empty or relative
// variable gives its default): `$XDG_DATA_HOME/brisklane` (else `home`/.local/share/brisklane)
// with agent-usage inside it, `$XDG_STATE_HOME/brisklane` (else `home`/.local/state/brisklane)
// for the logs brisklane.log and scheduler.log, and `$XDG_CACHE_HOME/brisklane` (else
// `home`/.cache/brisklane). Reads the environment.
[[nodiscard]] OwnPlaces xdg_places(const std::filesystem::path& home);

// The places of this build's platform: macos_places on macOS, xdg_places elsewhere.
[[nodiscard]] OwnPlaces own_places(const std::filesystem::path& home);

// The application's data folder for the home folder `home`: own_places(home).data.
[[nodiscard]] std::filesystem::path app_data_dir_in(const std::filesystem::path& home);

// app_data_dir_in(home_dir()), shared by the desktop application and the command-line tool. The
// folder is not created here. Fails with kAppDataDirError when there is no home folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir();

// A leading "~" replaced by HOME (the variable only; unset means no expansion, empty counts as
// the home folder): "~" and "~/" give HOME, "~/rest" and "~rest" give HOME joined with rest
// (other users' homes are not looked up), and a rest starting with "/" ("~//etc") replaces HOME.
// The join adds one '/' unless HOME is empty or already ends with '/'. Text not starting with
// '~' comes back unchanged; nothing is trimmed or normalised. Never fails.
[[nodiscard]] std::filesystem::path expand_tilde(std::string_view text);

// The running executable as the system reports it (/proc/self/exe), or the system's error text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable_path();

// The roots of a duplicate or similar-media scan: entries that are empty or only white space
// (is_blank) are dropped, the others pass untrimmed through expand_tilde in their order; when
// none remain the result is the single root "/".
[[nodiscard]] std::vector<std::filesystem::path> expand_scan_roots(const std::vector<std::string>& texts);

}  // namespace brisklane::core
