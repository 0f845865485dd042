/*
 * Checks how local Docker containers are listed and stopped, using socket files in temporary
 * folders and a fake docker script with canned answers. A test usually creates a socket, installs
 * the script, calls the code with places() and then compares both the result and the recorded
 * command lines. Listing joins the output of ps and stats by container id. Stopping first checks
 * the form of the id, then that it is still running, and only then runs stop; each failure has its
 * own message.
 */
#include "monitor/containers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTools;

// Hand-written in the form of `docker ps --format {{json .}}` and `docker stats --no-stream
// --format {{json .}}`.
constexpr std::string_view ps_lines =
    R"({"Command":"\"docker-entrypoint.s…\"","ID":"3f4e5d6c7b8a","Image":"postgres:16","Names":"db","Ports":"127.0.0.1:5432->5432/tcp","Status":"Up 2 hours"})" "\r\n"
    "not json\n"
    R"({"ID":"a1b2c3d4e5f6","Image":"redis:7","Names":42,"Status":"Up 5 minutes"})" "\n"
    R"({"Names":"no-id"})" "\n";
// The first line belongs to the container db. The second has an id that ps does not list, so it
// must not add a container of its own.
constexpr std::string_view stats_lines =
    R"({"CPUPerc":"0.25%","ID":"3f4e5d6c7b8a","MemUsage":"40MiB / 7.6GiB","NetIO":"1.2kB / 0B"})" "\n"
    R"({"CPUPerc":"9.99%","ID":"ffffffffffff","MemUsage":"1GiB / 7.6GiB","NetIO":"0B / 0B"})" "\n";

// Each test gets its own home folder, tool folder and sockets. No socket exists until a test calls
// make_socket, so Docker counts as unavailable at the start.
class DockerTest : public testing::Test {
protected:
    DockerTest() { fs::create_directories(home / ".docker/run"); }

    // A socket file at `path`; nothing need answer on it. The socket itself lives under a short
    // folder (socket paths are limited to 107 bytes) and `path` links to it.
    void make_socket(const fs::path& path)
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/bl-sock-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        socket_dirs.emplace_back(folder);
        // The path comes to 26 characters, which leaves ample room in sun_path for the copy below.
        const fs::path socket_path = socket_dirs.back() / "d.sock";
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket_path.c_str());
        // bind creates the socket file, and the file stays after the descriptor is closed. That is
        // enough for code that looks at the file type without connecting.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << socket_path;
        ::close(fd);
        fs::create_directories(path.parent_path());
        fs::create_symlink(socket_path, path);
    }
    // The socket folders lie directly under /tmp, outside the fixture's own temporary folder, so
    // they need their own removal.
    ~DockerTest() override
    {
        for (const auto& folder : socket_dirs)
            fs::remove_all(folder);
    }

    // The system socket points to a name that is never created, so a Docker installed on the test
    // machine can't influence a result.
    DockerPlaces places() const { return {home, dir.path() / "no-system.sock"}; }

    // A fake docker that answers `ps` and `stats` from files; `$3` is the subcommand.
    void install_docker(std::string_view ps, std::string_view stats, int stop_exit = 0)
    {
        std::ofstream(tools.dir() / "ps.txt") << ps;
        std::ofstream(tools.dir() / "stats.txt") << stats;
        // The arguments --host and its address come first, which puts the subcommand in $3. For
        // ps, $5 is the format: the plain id format gets two bare ids, as the check before a stop
        // needs, and other formats get the JSON lines. For stop, $6 is the id after --time 10, and
        // the exit status is chosen by the test.
        tools.install_script("docker", "case \"$3\" in\n"
            "  ps) if [ \"$5\" = '{{.ID}}' ]; then printf '3f4e5d6c7b8a\\na1b2c3d4e5f6\\n'; else cat '" + (tools.dir() / "ps.txt").string() + "'; fi ;;\n"
            "  stats) cat '" + (tools.dir() / "stats.txt").string() + "' ;;\n"
            "  stop) echo \"$6\"; exit " + std::to_string(stop_exit) + " ;;\n"
            "esac\n");
    }

    // Members are initialised in the order of declaration, and home is built from dir, so dir must
    // stay above it.
    testing_support::TempDir dir;
    fs::path home = dir.path() / "h";
    FakeTools tools;
    std::vector<fs::path> socket_dirs;
};

TEST_F(DockerTest, ListsRunningContainersWithTheirStatistics)
{
    make_socket(home / ".docker/run/docker.sock");
    install_docker(ps_lines, stats_lines);
    ::setenv("DOCKER_HOST", "tcp://elsewhere:2375", 1);
    ::setenv("DOCKER_CONTEXT", "remote", 1);
    // Both variables point to a remote Docker during this call, yet the local socket must be used
    // and neither variable may be passed on. They are cleared before the first assertion, so a
    // failure can't leak them into later tests.
    const auto containers = read_local_containers(places());
    ::unsetenv("DOCKER_HOST");
    ::unsetenv("DOCKER_CONTEXT");
    ASSERT_TRUE(containers);
    // Four ps lines give two containers: the line that is not JSON and the one without an id are
    // skipped, and the rest keep their order.
    ASSERT_EQ(containers->size(), 2u);
    EXPECT_EQ((*containers)[0].name, "db");
    EXPECT_EQ((*containers)[0].ports, "127.0.0.1:5432->5432/tcp");
    EXPECT_EQ((*containers)[0].cpu, "0.25%");
    EXPECT_EQ((*containers)[0].memory, "40MiB / 7.6GiB");
    EXPECT_EQ((*containers)[1].name, "") << "a numeric name is no text";
    EXPECT_EQ((*containers)[1].cpu, std::nullopt) << "no statistics line for it";

    const auto calls = tools.calls("docker");
    ASSERT_EQ(calls.size(), 2u);
    const std::string address = "unix://" + (home / ".docker/run/docker.sock").string();
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"--host", address, "ps", "--format", "{{json .}}"}));
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"--host", address, "stats", "--no-stream", "--format", "{{json .}}"}));
    for (const auto& call : calls) {
        EXPECT_EQ(call.env.count("DOCKER_HOST"), 0u) << "the user's Docker settings never reach the tool";
        EXPECT_EQ(call.env.count("DOCKER_CONTEXT"), 0u);
    }
}

TEST_F(DockerTest, NoContainersMeansNoStatisticsRun)
{
    make_socket(home / ".docker/run/docker.sock");
    install_docker("", stats_lines);
    const auto containers = read_local_containers(places());
    // An empty list is a successful answer and differs from nullopt, which means that Docker could
    // not be asked. The script would have answered stats, so only the call count shows that the
    // second run was left out.
    ASSERT_TRUE(containers);
    EXPECT_TRUE(containers->empty());
    EXPECT_EQ(tools.calls("docker").size(), 1u);
}

TEST_F(DockerTest, WithoutSocketOrToolDockerIsUnavailable)
{
    install_docker(ps_lines, stats_lines);
    fs::create_directories(home / ".colima/default");
    // The file type decides, not the name: a plain file at a socket's place must not count as
    // Docker.
    std::ofstream(home / ".colima/default/docker.sock") << "a file, not a socket";
    EXPECT_EQ(read_local_containers(places()), std::nullopt);
    EXPECT_EQ(stop_container("3f4e5d6c7b8a", places()).error(), "Docker is unavailable.");
    EXPECT_EQ(read_local_containers({std::nullopt, dir.path() / "x"}), std::nullopt) << "HOME unset";

    make_socket(home / ".orbstack/run/docker.sock");
    tools.remove("docker");
    EXPECT_EQ(read_local_containers(places()), std::nullopt) << "a socket, but no tool";
    EXPECT_TRUE(tools.calls("docker").empty());
}

TEST_F(DockerTest, AFailingListingIsNull)
{
    make_socket(home / ".docker/run/docker.sock");
    // The output is as empty as in the test without containers; only the exit status tells a
    // failure from an empty list.
    tools.install("docker", {.stdout_text = "", .exit_code = 1});
    EXPECT_EQ(read_local_containers(places()), std::nullopt);
    EXPECT_EQ(stop_container("3f4e5d6c7b8a", places()).error(), "Could not check running containers.");
}

struct StopCase {
    const char* name;
    const char* id;
    int stop_exit;
    const char* message;  // nullptr: stopped
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
class StopContainer : public DockerTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopContainer, ChecksTheIdAndThatItStillRuns)
{
    const StopCase& c = GetParam();
    make_socket(home / ".docker/run/docker.sock");
    install_docker(ps_lines, stats_lines, c.stop_exit);
    auto stopped = stop_container(c.id, places());
    if (c.message == nullptr) {
        ASSERT_TRUE(stopped) << stopped.error();
        const auto calls = tools.calls("docker");
        ASSERT_EQ(calls.size(), 2u);
        // The first call is the check of running ids. The first two arguments, --host and the
        // address, are cut off before comparing.
        EXPECT_EQ(std::vector<std::string>(calls[1].argv.begin() + 2, calls[1].argv.end()),
            (std::vector<std::string>{"stop", "--time", "10", c.id}));
        return;
    }
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), c.message);
}

// The first three refusals fail on the form of the id: 64 digits instead of 12, a letter beyond f,
// and text that docker could take for an option. The upper-case id passes that check but equals no
// listed id, because the comparison is exact. The last id is listed, so its stop command runs and
// fails.
INSTANTIATE_TEST_SUITE_P(Ids, StopContainer, testing::Values(
    StopCase{"running", "3f4e5d6c7b8a", 0, nullptr},
    StopCase{"full_id", "3f4e5d6c7b8a3f4e5d6c7b8a3f4e5d6c7b8a3f4e5d6c7b8a3f4e5d6c7b8a1234", 0, "Invalid container ID."},
    StopCase{"not_hexadecimal", "3f4e5d6c7b8g", 0, "Invalid container ID."},
    StopCase{"option_like", "--time=0 abc", 0, "Invalid container ID."},
    StopCase{"upper_case_of_a_lower_case_id", "3F4E5D6C7B8A", 0, "The container is no longer running."},
    StopCase{"gone", "0123456789ab", 0, "The container is no longer running."},
    StopCase{"stop_fails", "a1b2c3d4e5f6", 1, "Could not stop the container."}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::monitor
