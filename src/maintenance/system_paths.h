#pragma once  // src/maintenance/system_paths.h: the system folders the helper and the command-line link live in

#include <filesystem>
#include <vector>

namespace brisklane::maintenance {

// Where the privileged maintenance helper and its sudoers rule live. Every path is absolute and
// fixed; tests build them below a throwaway folder instead of "/", so nothing here ever touches
// the machine's own /usr/local or /etc while a test runs.
struct HelperPaths {
    std::filesystem::path root;           // "/": every folder from here down to the helper is root's
    std::filesystem::path usr_local;      // "/usr/local", checked together with the helper's folder
    std::filesystem::path helper_dir;     // "/usr/local/sbin"
    std::filesystem::path helper_script;  // "/usr/local/sbin/brisklane-maintenance", root-owned 0755
    std::filesystem::path sudoers_dir;    // "/etc/sudoers.d"
    std::filesystem::path sudoers_rule;   // "/etc/sudoers.d/com_brisklane_maintenance", root-owned 0440

    // The staging names: the final path followed by ".tmp", in the same folder.
    [[nodiscard]] std::filesystem::path helper_staging() const;
    [[nodiscard]] std::filesystem::path rule_staging() const;
    // The folders above /usr/local, from `root` down: "/" and "/usr".
    [[nodiscard]] std::vector<std::filesystem::path> folders_above_usr_local() const;
};

// The helper's paths below `root` ("/" on every real machine).
[[nodiscard]] HelperPaths helper_paths(const std::filesystem::path& root = "/");

// The folder of the system-wide command-line link below `root`: "/usr/local/bin".
[[nodiscard]] std::filesystem::path system_bin_dir(const std::filesystem::path& root = "/");

}  // namespace brisklane::maintenance
