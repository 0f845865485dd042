#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "monitor/machine_sources.h"
#include "support/fake_home.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint64_t mib = 1024 * 1024;

TEST(LinuxMemory, UsedIsWhatFreeCallsUsed)
{
    // A 10 GiB machine with 6 GiB available and 1 GiB held in shared memory.
    platform::MemInfo info;
    info.total = 10240 * mib;
    info.free = 2048 * mib;
    info.available = 6144 * mib;
    info.anon = 2048 * mib;
    info.shmem = 1024 * mib;
    info.unevictable = 8 * mib;
    info.kernel = 300 * mib;
    info.cached = 4000 * mib;
    const MemoryUsage memory = memory_from_meminfo(info);
    EXPECT_EQ(memory.used, 4096 * mib) << "total less available, as free reports it";
    EXPECT_EQ(memory.app, 3072 * mib) << "shared memory is the applications' too";
    EXPECT_EQ(memory.wired, 308 * mib);
    EXPECT_DOUBLE_EQ(memory.used_percent, 40.0);

    info.available.reset();  // a kernel that does not estimate it
    EXPECT_EQ(memory_from_meminfo(info).used, (3072 + 308) * mib);
}

// The figures `free` (procps 4) prints, read from /proc/meminfo by hand: total and used.
std::pair<std::uint64_t, std::uint64_t> free_total_and_used()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemTotal:")
            total = kib * 1024;
        if (key == "MemAvailable:")
            available = kib * 1024;
    }
    return {total, total - available};
}

// One figure of /proc/meminfo ("Shmem:", "AnonPages:") in bytes; 0 when it is missing.
std::uint64_t meminfo_bytes(std::string_view key)
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) {
            std::istringstream fields(line.substr(key.size()));
            std::uint64_t kib = 0;
            fields >> kib;
            return kib * 1024;
        }
    return 0;
}

// After a write to a tmpfs of the test's own, memory used agrees with free's figure.
TEST(LinuxMemory, ATmpfsWriteCountsAsUsedAsFreeCountsIt)
{
    const testing_support::TempDir dir;
    const testing_support::ScopedMount tmpfs("tmpfs", dir.path(), "tmpfs", "size=320m");
    BRISKLANE_SKIP_UNLESS_MOUNTED(tmpfs.error() != 0, "a tmpfs");
    const std::uint64_t before = meminfo_bytes("Shmem:");
    testing_support::write_file_of_size(dir.path() / "held-in-memory", 256 * mib);
    ASSERT_GE(meminfo_bytes("Shmem:"), before + 200 * mib) << "the write did not land in shared memory";

    const std::uint64_t held = meminfo_bytes("AnonPages:") + meminfo_bytes("Shmem:");
    const MemoryUsage memory = make_linux_sources()->memory();
    const auto [total, free_used] = free_total_and_used();
    EXPECT_EQ(memory.total, total);
    EXPECT_NEAR(static_cast<double>(memory.used), static_cast<double>(free_used), static_cast<double>(total) * 0.01);
    // The applications' memory is their anonymous pages and the shared memory, the 256 MiB
    // among it; other tests running beside this one move both a little between the two reads.
    EXPECT_GE(memory.app + 128 * mib, held) << "the tmpfs file is memory an application holds";
}

}  // namespace
}  // namespace brisklane::monitor
