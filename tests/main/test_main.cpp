// The entry of every unit-test executable. Each test process gets a fresh, empty HOME (and
// XDG folders inside it), so no test can read or change the real user's files, even one that
// forgets to build a fixture home of its own. Run as root, it also gets a mount namespace of
// its own, so the volumes and bind mounts its tests make are seen by nobody else and vanish
// with the process, however it ends.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace {

std::filesystem::path make_scratch_home()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/brisklane-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// Must run before any thread starts: a namespace is a property of one thread, and threads made
// later inherit it. Not fatal where the kernel refuses: the tests that mount say so themselves.
void enter_private_mount_namespace()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return;
    // Without this, mounts below would still propagate back to the machine's own namespace.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    enter_private_mount_namespace();
    ::testing::InitGoogleTest(&argc, argv);
    const std::filesystem::path home = make_scratch_home();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return status;
}
