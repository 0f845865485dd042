/*
 * Checks how listening sockets become records with a project name, first in pieces and then as a
 * whole. The lsof listing is parsed into records, the processes with dev server names are looked
 * up in a second lsof call for their working folders, and each folder leads to a project name. The
 * whole path runs once against a fake lsof that records its arguments and once against the real
 * one with a forked server.
 */
#include "monitor/listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;

// Hand-written in the field format of `lsof -nP +c 0 -iTCP -sTCP:LISTEN,ESTABLISHED -FpcnT`,
// as Debian's lsof prints it (the name line comes before its state line).
constexpr std::string_view listing =
    "p700\ncnode\nf21\nn127.0.0.1:3000\nTST=LISTEN\nTQR=0\nTQS=0\n"
    "f22\nn[::1]:3000\nTST=LISTEN\n"
    "f23\nn127.0.0.1:3000->127.0.0.1:51000\nTST=ESTABLISHED\n"
    "f24\nn127.0.0.1:3000\nTST=LISTEN\n"                          // the same socket again
    "p800\ncnginx\nf6\nn*:8080\nTST=LISTEN\nf7\nn0.0.0.0:8443\nTST=LISTEN\n"
    "f8\nn10.0.0.5:51000->10.0.0.9:3000\nTST=ESTABLISHED\n"     // remote end 3000: not a client of 700
    "f9\nn[fe80::1]:9000\nTST=LISTEN\n"
    "pabc\ncbroken\nf1\nn127.0.0.1:4000\nTST=LISTEN\n"           // no valid pid: its sockets drop out
    "p900\ncpython3\nf3\nnnocolon\nTST=LISTEN\nf4\nn127.0.0.1:65536\nTST=LISTEN\nf5\nn127.0.0.1:+5000\nTST=LISTEN\n";

TEST(Listeners, ListingIntoSortedRecords)
{
    const auto records = parse_listener_listing(listing);
    std::vector<std::string> seen;
    for (const auto& r : records)
        seen.push_back(std::to_string(r.pid) + " " + r.name + " " + r.address + ":" + std::to_string(r.port)
            + (r.local_only ? " local" : "") + (r.has_established_clients ? " clients" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{
        "700 node 127.0.0.1:3000 local clients",
        "700 node ::1:3000 local clients",
        "900 python3 127.0.0.1:5000 local",
        "800 nginx *:8080",
        "800 nginx 0.0.0.0:8443",
        "800 nginx fe80::1:9000",
    }));
}

TEST(Listeners, LoopbackAndDevServerNames)
{
    for (const char* address : {"127.0.0.1", "127.8.9.10", "::1", "0:0:0:0:0:0:0:1"})
        EXPECT_TRUE(is_loopback_address(address)) << address;
    // Only numeric loopback forms count: a host name, the short form 127.1 and the IPv4-mapped
    // form are all refused.
    for (const char* address : {"*", "0.0.0.0", "::", "128.0.0.1", "::ffff:127.0.0.1", "localhost", "127.1"})
        EXPECT_FALSE(is_loopback_address(address)) << address;
    // Case is ignored, and a version number or text after a space may follow the known name; other
    // trailing letters, as in nodejs or gopls, make it a different name.
    for (const char* name : {"node", "NODE", "python3", "Python3.12", "next-server (v14)", "go"})
        EXPECT_TRUE(is_dev_server_name(name)) << name;
    for (const char* name : {"nodejs", "postgres", "gopls", "nginx"})
        EXPECT_FALSE(is_dev_server_name(name)) << name;
}

class ProjectNames : public testing::Test {
protected:
    ProjectNames()
    {
        fs::create_directories(home / "app/packages/web");
        fs::create_directories(home / "app/.git");
        std::ofstream(home / "app/packages/web/package.json") << "{}";
        fs::create_directories(home / "Downloads/site");
    }
    testing_support::TempDir dir;
    // Initialised from dir, so it must stay declared after it. Being one level down leaves
    // dir.path() as a real folder outside home.
    fs::path home = dir.path() / "home";
};

TEST_F(ProjectNames, NearestMarkerThenTheFolderItselfNeverHome)
{
    EXPECT_EQ(project_name(home / "app/packages/web", home), "web") << "the nearest marker wins";
    EXPECT_EQ(project_name(home / "app/packages", home), "app");
    EXPECT_EQ(project_name(home / "Downloads/site", home), "site") << "no marker: the folder itself";
    EXPECT_EQ(project_name(home, home), std::nullopt);
    EXPECT_EQ(project_name(dir.path(), home), std::nullopt) << "outside the home folder";
    // The path becomes home2/x, which begins with the text of home without lying inside it.
    EXPECT_EQ(project_name(home.string() + "2/x", home), std::nullopt) << "components, not text prefixes";
    // A marker in the home folder itself is never reached.
    std::ofstream(home / "package.json") << "{}";
    EXPECT_EQ(project_name(home / "Downloads", home), "Downloads");
}

TEST(WorkingFolders, PidThenFolder)
{
    // The invalid pid must also end the block of pid 12, or /ignored would replace that process's
    // folder.
    const auto folders = parse_working_folders("p12\nfcwd\nn/home/u/a\npxyz\nn/ignored\np13\nn/home/u/b\n");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders.at(12), "/home/u/a");
    EXPECT_EQ(folders.at(13), "/home/u/b");
}

TEST(Listeners, OnlyTheSmallestSixtyFourDevServersAreAsked)
{
    std::string many;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int pid = 1000; pid < 1070; ++pid)
        many += fmt::format("p{}\ncnode\nf3\nn127.0.0.1:{}\nTST=LISTEN\n", pid, pid);
    testing_support::FakeTools tools;
    // The script answers only the listing call, whose second argument is +c; the folder call gets
    // empty output but is still recorded.
    tools.install_script("lsof", "if [ \"$1\" = -nP ] && [ \"$2\" = +c ]; then cat <<'EOF'\n" + many + "EOF\nfi\n");
    (void)read_local_listeners(fs::path("/home/nobody"));
    const auto calls = tools.calls("lsof");
    ASSERT_EQ(calls.size(), 2u);
    std::string expected;
    // Formatted: g++ 12 warns of an unbounded memcpy in `separator + std::string`, a false positive.
    for (int pid = 1000; pid < 1064; ++pid)
        expected += fmt::format("{}{}", expected.empty() ? "" : ",", pid);
    // The -a makes lsof combine the pid and cwd selections with AND; by default it would list
    // files matching either one.
    EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"-nP", "-a", "-p", expected, "-d", "cwd", "-Fpn"}));
    EXPECT_TRUE(read_local_listeners(std::nullopt).size() == 70u) << "without HOME the folders are not asked for";
    EXPECT_EQ(tools.calls("lsof").size(), 3u);
}

// A loopback server of the test's own with one client connected: a forked copy of the test,
// named "node" and started in a project folder, holds the listening and the accepted socket.
class DevServerChild {
public:
    explicit DevServerChild(const fs::path& folder)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname then writes back into address
        // for the connect below.
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("could not listen");
        port_ = ntohs(address.sin_port);
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes the handshake into the listen queue, so connecting before accept4
        // does not block and one thread can play both ends.
        if (::connect(client_, reinterpret_cast<sockaddr*>(&address), size) != 0)
            throw std::runtime_error("could not connect");
        const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The child inherits the listening and accepted sockets. Once the parent closes its
        // copies, lsof finds them under the child's pid only. Close-on-exec does not affect the
        // fork, but keeps client_ out of programs the test starts.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, "node", 0, 0, 0);
            if (::chdir(folder.c_str()) != 0)
                ::_exit(1);
            // The child must not return from here, or it would run the rest of the test program a
            // second time.
            for (;;)
                ::pause();
        }
        ::close(accepted);
        ::close(listener_);
        // Waits up to about a second, 500 rounds of 2 ms, because the child renames itself
        // concurrently.
        for (int i = 0; i < 500 && !renamed(); ++i)
            ::usleep(2000);
    }
    ~DevServerChild()
    {
        ::close(client_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    std::uint16_t port() const { return port_; }

private:
    bool renamed() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
        std::string name;
        std::getline(in, name);
        return name == "node";
    }

    int listener_ = -1;
    int client_ = -1;
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
};

TEST_F(ProjectNames, ARealLoopbackServerWithAClientThroughTheRealLsof)
{
    DevServerChild server(home / "app/packages/web");
    const auto records = read_local_listeners(home);
    // Other servers may be listening on the machine, so the record is picked by the child's pid.
    const auto it = std::ranges::find_if(records, [&](const LocalListener& r) { return r.pid == server.pid(); });
    ASSERT_NE(it, records.end()) << "the child's listener is missing";
    EXPECT_EQ(it->name, "node");
    EXPECT_EQ(it->address, "127.0.0.1");
    EXPECT_EQ(it->port, server.port());
    EXPECT_TRUE(it->local_only);
    EXPECT_TRUE(it->has_established_clients) << "the accepted connection is the server's own";
    EXPECT_EQ(it->project, "web");
}

}  // namespace
}  // namespace brisklane::monitor
