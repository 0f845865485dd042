#pragma once  // src/monitor/listeners.h: the TCP ports processes of this machine listen on

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::monitor {

struct LocalListener {
    std::uint32_t pid = 0;
    std::string name;     // the command name as lsof prints it
    std::string address;  // without brackets; "*" for every interface
    std::uint16_t port = 0;
    bool local_only = false;             // bound to a loopback address
    std::optional<std::string> project;  // the project folder's name, for development servers
    bool has_established_clients = false;

    bool operator==(const LocalListener&) const = default;
};
void to_json(core::Json& out, const LocalListener& v);

// go, php, bun, node, deno, ruby, vite, java exactly, or a name starting with "python" or
// "next-server"; ASCII case ignored.
[[nodiscard]] bool is_dev_server_name(std::string_view name);

// A dotted IPv4 address in 127.0.0.0/8, or any IPv6 text that reads as ::1.
[[nodiscard]] bool is_loopback_address(std::string_view address);

// The listening sockets of `lsof -nP +c 0 -iTCP -sTCP:LISTEN,ESTABLISHED -FpcnT` output, sorted
// by port, pid and address with repeats removed; a listener has established clients when its
// own process holds an established connection whose local port is the listener's. Lines that
// fit no format are skipped one by one. `project` stays null.
[[nodiscard]] std::vector<LocalListener> parse_listener_listing(std::string_view lsof_output);

// The working folder of each process in `lsof -Fpn -d cwd` output.
[[nodiscard]] std::map<std::uint32_t, std::filesystem::path> parse_working_folders(std::string_view lsof_output);

// The project a process started in `cwd` works on: the nearest folder from `cwd` up to (not
// including) `home` that holds .git, package.json, Cargo.toml, pyproject.toml, go.mod or
// Gemfile, else `cwd` itself; nothing when `cwd` is `home` or outside it, or the folder's name
// is not ordinary UTF-8 text. Tests only whether the markers exist.
[[nodiscard]] std::optional<std::string> project_name(const std::filesystem::path& cwd, const std::filesystem::path& home);

// This machine's listeners, with projects for development servers under `home` (the HOME
// variable; nothing assigns no project). Runs lsof at most twice (5 s and 4 s). Never fails:
// lsof missing or failing gives an empty list. Blocks.
[[nodiscard]] std::vector<LocalListener> read_local_listeners(const std::optional<std::filesystem::path>& home);

}  // namespace brisklane::monitor
