/*
 * Lists the running Docker containers with their resource figures and stops one on request, by
 * running the docker command line tool. find_docker picks a socket and an executable, and
 * docker_output runs each command against that pair under a time limit. read_local_containers
 * joins the output of "ps" and "stats" by container id; stop_container checks the id against a
 * fresh "ps" before it acts. Nothing is kept between calls, so Docker is located anew each time.
 */
#include "monitor/containers.h"

#include <map>

#include "core/runner.h"
#include "core/text.h"
#include "platform/tool_table.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t ps_limit_secs = 5;
constexpr std::uint32_t stats_limit_secs = 6;
// Must stay above the 10 seconds that stop_container grants with "--time 10", or the command could
// be cut off while the container is still shutting down.
constexpr std::uint32_t stop_limit_secs = 20;

std::vector<std::string> executable_candidates()
{
    return {"/opt/homebrew/bin/docker", "/usr/local/bin/docker", "/Applications/Docker.app/Contents/Resources/bin/docker",
        "/usr/bin/docker"};  // the last is where Linux distributions install it
}

std::optional<std::string> docker_output(const DockerLocation& docker, std::vector<std::string> args,
    std::uint32_t limit_secs)
{
    // "--host" is an option of docker itself and has to stand before the subcommand, hence the
    // insertion at the front. The two variables below can also select a daemon; they are given no
    // value so that the address found here decides.
    args.insert(args.begin(), {"--host", docker.address});
    core::Command command{.program = docker.executable, .args = std::move(args),
        .env = {{"DOCKER_CONTEXT", std::nullopt}, {"DOCKER_HOST", std::nullopt}}};
    return core::run_capture_ok(command, limit_secs);
}

// A missing member and one that is not a string both read as empty text; optional_text_member
// keeps that case apart as no value.
std::string text_member(const core::Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> optional_text_member(const core::Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::map<std::string, core::Json> statistics_by_id(std::string_view output)
{
    std::map<std::string, core::Json> table;
    for (auto line : core::split_lines(output)) {
        // With exceptions turned off, a line that is not JSON gives a discarded value, which is
        // not an object, so the next test skips it.
        core::Json row = core::Json::parse(line, nullptr, false);
        if (!row.is_object() || !row.contains("ID") || !row["ID"].is_string())
            continue;
        // The id is copied out before the row is moved into the table. For a repeated id the last
        // row stays.
        std::string id = row["ID"].get<std::string>();
        table.insert_or_assign(std::move(id), std::move(row));
    }
    return table;
}

// Exactly 12 hexadecimal digits, the short form that docker prints by default. Container names,
// full-length ids and texts that begin with a dash all fail.
bool is_short_id(std::string_view id)
{
    return id.size() == 12 && std::ranges::all_of(id, [](char c) { return core::hex_digit_value(c) >= 0; });
}

}  // namespace

void to_json(core::Json& out, const LocalContainer& v)
{
    // A figure that was not read becomes JSON null, which keeps it distinct from an empty text.
    const auto optional = [](const std::optional<std::string>& t) { return t ? core::Json(*t) : core::Json(); };
    out = {{"id", v.id}, {"name", v.name}, {"image", v.image}, {"state", v.state}, {"ports", v.ports},
        {"cpu", optional(v.cpu)}, {"memory", optional(v.memory)}, {"network", optional(v.network)}};
}

std::optional<DockerLocation> find_docker(const DockerPlaces& places)
{
    if (!places.home)
        return std::nullopt;
    // The order is the preference: sockets under the home folder come before the system one. The
    // first path that is a socket wins, whether or not a daemon answers on it.
    const fs::path sockets[] = {*places.home / ".docker/run/docker.sock", *places.home / ".orbstack/run/docker.sock",
        *places.home / ".colima/default/docker.sock", places.system_socket};
    std::optional<fs::path> socket;
    for (const auto& candidate : sockets) {
        std::error_code ec;
        // The overload with an error code does not throw, so a missing or unreadable path just
        // moves the search on.
        if (fs::is_socket(candidate, ec)) {
            socket = candidate;
            break;
        }
    }
    if (!socket)
        return std::nullopt;
    const auto candidates = executable_candidates();
    auto executable = platform::probe_tool("docker", candidates);
    if (!executable)
        return std::nullopt;
    return DockerLocation{*executable, "unix://" + socket->string()};
}

// Only a text "ID" is required, because the statistics are matched by it. Other members that are
// missing become empty, and the three figures wait for read_local_containers.
std::optional<LocalContainer> parse_container_line(std::string_view line)
{
    const core::Json row = core::Json::parse(line, nullptr, false);
    if (!row.is_object() || !row.contains("ID") || !row["ID"].is_string())
        return std::nullopt;
    return LocalContainer{row["ID"].get<std::string>(), text_member(row, "Names"), text_member(row, "Image"),
        text_member(row, "Status"), text_member(row, "Ports"), std::nullopt, std::nullopt, std::nullopt};
}

std::optional<std::vector<LocalContainer>> read_local_containers(const DockerPlaces& places)
{
    const auto docker = find_docker(places);
    if (!docker)
        return std::nullopt;
    auto listing = docker_output(*docker, {"ps", "--format", "{{json .}}"}, ps_limit_secs);
    if (!listing)
        return std::nullopt;
    std::vector<LocalContainer> containers;
    for (auto line : core::split_lines(*listing))
        if (auto container = parse_container_line(line))
            containers.push_back(std::move(*container));
    // With nothing running, the slower statistics command is spared. The empty list also tells the
    // caller that Docker answered, unlike the empty optional above.
    if (containers.empty())
        return containers;
    const auto stats = docker_output(*docker, {"stats", "--no-stream", "--format", "{{json .}}"}, stats_limit_secs);
    // If the statistics fail or run out of time, the table is empty and the containers are still
    // returned, just without figures.
    const auto table = statistics_by_id(stats.value_or(""));
    for (auto& container : containers) {
        const auto it = table.find(container.id);
        if (it == table.end())
            continue;
        container.cpu = optional_text_member(it->second, "CPUPerc");
        container.memory = optional_text_member(it->second, "MemUsage");
        container.network = optional_text_member(it->second, "NetIO");
    }
    return containers;
}

std::expected<void, std::string> stop_container(std::string_view id, const DockerPlaces& places)
{
    // The id is checked before anything is started, so malformed text never becomes a docker
    // argument.
    if (!is_short_id(id))
        return std::unexpected(std::string("Invalid container ID."));
    const auto docker = find_docker(places);
    if (!docker)
        return std::unexpected(std::string("Docker is unavailable."));
    // This format prints one short id per line, so the comparison below can ask for an exact
    // match. A container that ends after this check is left to the result of the stop command.
    const auto running = docker_output(*docker, {"ps", "--format", "{{.ID}}"}, ps_limit_secs);
    if (!running)
        return std::unexpected(std::string("Could not check running containers."));
    const auto lines = core::split_lines(*running);
    if (std::ranges::find(lines, id) == lines.end())
        return std::unexpected(std::string("The container is no longer running."));
    if (!docker_output(*docker, {"stop", "--time", "10", std::string(id)}, stop_limit_secs))
        return std::unexpected(std::string("Could not stop the container."));
    return {};
}

}  // namespace brisklane::monitor
