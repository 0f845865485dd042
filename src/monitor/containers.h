#pragma once  // src/monitor/containers.h: the containers a local Docker engine runs, and stopping one

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::monitor {

// One running container; every text as Docker printed it.
struct LocalContainer {
    std::string id;
    std::string name;
    std::string image;
    std::string state;  // the human status ("Up 2 hours")
    std::string ports;
    std::optional<std::string> cpu;  // null without a statistics line
    std::optional<std::string> memory;
    std::optional<std::string> network;
};
void to_json(core::Json& out, const LocalContainer& v);

// Where the engine and the tool are looked for. The user's Docker settings (DOCKER_HOST,
// DOCKER_CONTEXT) are never read: the socket found here is the only engine spoken to.
struct DockerPlaces {
    std::optional<std::filesystem::path> home;  // the HOME variable; unset means no Docker
    std::filesystem::path system_socket = "/var/run/docker.sock";
};

// The engine: the executable and "unix://" with the first socket of ~/.docker/run/docker.sock,
// ~/.orbstack/run/docker.sock, ~/.colima/default/docker.sock and the system socket that exists
// and is a socket (links followed).
struct DockerLocation {
    std::string executable;
    std::string address;
};
[[nodiscard]] std::optional<DockerLocation> find_docker(const DockerPlaces& places);

// One line of `docker ps --format {{json .}}`: nothing unless it is an object with a text "ID".
[[nodiscard]] std::optional<LocalContainer> parse_container_line(std::string_view line);

// The running containers with their statistics (`ps`, 5 s, then `stats --no-stream`, 6 s, only
// when there is a container); nothing when Docker is unavailable or its listing fails. Blocks.
[[nodiscard]] std::optional<std::vector<LocalContainer>> read_local_containers(const DockerPlaces& places);

// Stops the running container `id` (12 hexadecimal digits, as the listing prints it) with ten
// seconds to exit. Fails with "Invalid container ID.", "Docker is unavailable.", "Could not check
// running containers.", "The container is no longer running." or "Could not stop the container.".
// Blocks up to 25 s.
[[nodiscard]] std::expected<void, std::string> stop_container(std::string_view id, const DockerPlaces& places);

}  // namespace brisklane::monitor
