/*
 * Checks the readers of /proc and of the power and sensor files in sysfs at two levels. The
 * parsers get text written into the tests, so each expected figure can be worked out by hand from
 * the sample beside it. The readers then run against real files: ProcReader and KeptProcessFiles
 * read children that the tests fork, and the sysfs readers walk a small tree in a temporary
 * folder. KeptProcessFiles has a rhythm its tests follow: read during a sweep, then call
 * end_sweep, which decides what stays open.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/procfs.h"
#include "platform/sysfs_power.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text_file;

// A command name may hold blanks and parentheses: the fields are counted from the last ')'.
TEST(ProcFiles, PidStatReadsFieldsAfterTheLastParenthesis)
{
    // Hand-written in the kernel's format (fields 1 to 24, then the rest cut short).
    const std::string_view line =
        "4242 (a (weird) name) S 17 4242 4242 0 -1 4194560 120 0 0 0 150 50 0 0 20 0 1 0 98765 123456789 321 "
        "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    // Counting from the first ')' would take "name)" for the state and shift the fields after it.
    // From the last one, S is field 3, 17 the parent, 98765 the start time (field 22) and 321 the
    // resident pages (field 24).
    auto stat = parse_pid_stat(line);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->pid, 4242u);
    EXPECT_EQ(stat->comm, "a (weird) name");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->parent_pid, 17u);
    // User time 150 and system time 50, fields 14 and 15, are added up.
    EXPECT_EQ(stat->cpu_ticks, 200u);
    EXPECT_EQ(stat->start_ticks, 98765u);
    EXPECT_EQ(stat->rss_pages, 321u);
    // Parentheses alone are not enough: with the later fields missing the line is refused as a
    // whole, so no caller sees a half-filled result.
    EXPECT_FALSE(parse_pid_stat("4242 (cut short) S 1 2 3"));
    EXPECT_FALSE(parse_pid_stat("no parentheses at all"));
}

// A virtual machine's processor that the hypervisor gave to another guest was busy, as top and
// htop count it: leaving steal out would show a loaded guest as idle.
TEST(ProcFiles, StealIsBusyTimeAndGuestTimeIsNotCountedTwice)
{
    // Hand-written, as the kernel prints the file: user nice system idle iowait irq softirq steal guest guest_nice.
    const auto stat = parse_kernel_stat("cpu  20 0 10 40 0 0 0 30 5 0\ncpu0 20 0 10 40 0 0 0 30 5 0\n");
    ASSERT_EQ(stat.cpus.size(), 1u);
    // 10 ticks of system time and 30 of steal make 40.
    EXPECT_EQ(stat.cpus[0].system, 40u) << "system plus steal";
    // The kernel has already put the 5 guest ticks into the 20 of user time; adding them would
    // give 25.
    EXPECT_EQ(stat.cpus[0].user, 20u) << "guest time is already inside user time";
    EXPECT_EQ(stat.cpus[0].idle, 40u);
}

// Shared memory (tmpfs, /dev/shm) sits in Cached, but no file backs it: it is neither free nor
// reclaimable.
TEST(ProcFiles, SharedMemoryIsNotFileBackedCache)
{
    // Hand-written in the kernel's format, figures of a machine right after a 1 GiB tmpfs write.
    const auto mem = parse_meminfo("MemTotal:       24682084 kB\nMemFree:        10115012 kB\n"
                                   "MemAvailable:   20380160 kB\nBuffers:          309720 kB\n"
                                   "Cached:          9794000 kB\nAnonPages:       2373624 kB\n"
                                   "Shmem:           1091708 kB\n");
    // The kernel's kB are units of 1024 bytes, and the parser hands out bytes.
    EXPECT_EQ(mem.shmem, 1091708ULL * 1024);
    // Buffers 309720 and Cached 9794000 less Shmem 1091708 leave 9012012 kB that files back.
    EXPECT_EQ(mem.cached, (309720ULL + 9794000ULL - 1091708ULL) * 1024);
    EXPECT_EQ(mem.available, 20380160ULL * 1024);
    // A missing line gives no value rather than 0, which would read as a machine out of memory.
    EXPECT_EQ(parse_meminfo("MemTotal: 16384 kB\n").available, std::nullopt) << "kernels before 3.14 have no such line";
}

// One pass over the remaining system files. The samples use small, mostly different numbers, so a
// value taken from the wrong column gives a wrong result instead of passing by chance.
TEST(ProcFiles, SystemFilesReadInBytesAndTicks)
{
    // Hand-written, as the kernel prints these files.
    const auto stat = parse_kernel_stat("cpu  10 1 5 100 4 1 1 0 0 0\ncpu0 6 1 3 50 2 1 0 0 0 0\n"
                                        "cpu1 4 0 2 50 2 0 1 0 0 0\nintr 1\nbtime 1700000000\n");
    ASSERT_EQ(stat.cpus.size(), 2u) << "the summary line is not a processor";
    EXPECT_EQ(stat.cpus[0].user, 6u);
    EXPECT_EQ(stat.cpus[0].nice, 1u);
    // System 3, irq 1 and softirq 0 make 4.
    EXPECT_EQ(stat.cpus[0].system, 4u) << "irq and softirq count as system time";
    // Idle 50 and iowait 2 make 52: a processor waiting for a disk is free to run something else.
    EXPECT_EQ(stat.cpus[0].idle, 52u) << "iowait counts as idle";
    EXPECT_EQ(stat.boot_time, 1700000000u);

    // There is no Shmem line here, so nothing is taken off the cache: Buffers 10 and Cached 90
    // give 100 kB.
    const auto mem = parse_meminfo("MemTotal:       16384 kB\nMemFree:   1024 kB\nBuffers: 10 kB\nCached: 90 kB\n"
                                   "AnonPages: 4096 kB\nUnevictable: 8 kB\nSUnreclaim: 100 kB\nKernelStack: 20 kB\n"
                                   "PageTables: 30 kB\n");
    EXPECT_EQ(mem.total, 16384u * 1024);
    EXPECT_EQ(mem.cached, 100u * 1024);
    // SUnreclaim 100, KernelStack 20 and PageTables 30 make 150 kB; the 8 kB of Unevictable are
    // not part of it.
    EXPECT_EQ(mem.kernel, 150u * 1024);
    EXPECT_EQ(mem.compressed, 0u) << "no zswap line";

    // Exact comparison of doubles holds here because the parser and the compiler must both arrive
    // at the double nearest to the same decimal text.
    EXPECT_EQ(parse_loadavg("0.52 1.04 2.50 3/811 12345\n"), (std::array<double, 3>{0.52, 1.04, 2.50}));
    EXPECT_EQ(parse_uptime("12345.67 54321.00\n"), 12345.67);
    // Text that is no number yields no value, not an uptime of 0.
    EXPECT_FALSE(parse_uptime("junk"));

    const auto io = parse_pid_io("rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: 4096\nwrite_bytes: 8192\n"
                                 "cancelled_write_bytes: 0\n");
    ASSERT_TRUE(io);
    // read_bytes counts what was fetched from storage; rchar, 1 in the sample, also counts reads
    // served from memory.
    EXPECT_EQ(io->read_bytes, 4096u);
    EXPECT_EQ(io->write_bytes, 8192u);

    const auto net = parse_net_dev(
        "Inter-|   Receive                            |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
        "    lo: 999 9 0 0 0 0 0 0 999 9 0 0 0 0 0 0\n"
        "  eth0: 1500 10 0 0 0 0 0 0 700 5 0 0 0 0 0 0\n");
    // Four lines go in and one interface comes out: the two heading lines are passed over and lo
    // is dropped.
    EXPECT_EQ(net.size(), 1u) << "loopback is not network traffic";
    // The pair is bytes received, then bytes sent: the first and the ninth number after the colon.
    EXPECT_EQ(net.at("eth0"), std::make_pair(std::uint64_t{1500}, std::uint64_t{700}));

    const auto disks = parse_diskstats("   8       0 sda 100 0 2048 10 50 0 4096 20 0 30 30 0 0 0 0\n");
    // The kernel counts sectors of 512 bytes here whatever the disk's own sector size: 2048 read
    // are 1048576 bytes and 4096 written are 2097152.
    EXPECT_EQ(disks.at("sda"), std::make_pair(std::uint64_t{2048 * 512}, std::uint64_t{4096 * 512}));

    EXPECT_EQ(parse_cpu_model("processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\nflags: x\n"), "Example CPU @ 3.00GHz");
}

TEST(ProcReader, ReadsAProcessTheTestStarted)
{
    // The child sleeps in pause, so its entry in /proc stays while the parent reads it. It leaves
    // through _exit, which skips the exit handlers and buffered output it inherited from the test
    // program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ProcReader reader;
    ASSERT_TRUE(reader.is_open());
    const auto pids = reader.list_pids();
    EXPECT_NE(std::find(pids.begin(), pids.end(), static_cast<std::uint32_t>(child)), pids.end());
    const std::string path = std::to_string(child) + "/stat";
    auto text = reader.read(path.c_str());
    ASSERT_TRUE(text);
    auto stat = parse_pid_stat(*text);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->pid, static_cast<std::uint32_t>(child));
    EXPECT_EQ(stat->parent_pid, static_cast<std::uint32_t>(::getpid()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // This holds only after waitpid: a killed child that nobody has waited for stays a zombie, and
    // a zombie still has a readable stat file.
    EXPECT_FALSE(reader.read(path.c_str())) << "a process that ended reads as nothing";
}

// read_whole stops at the first read that leaves room in the buffer; a file that fills it, or
// fills it exactly, must still come back whole. The reader's buffer starts at 4096 bytes.
TEST(ProcReader, ReadWholeReturnsFilesOfEverySizeWhole)
{
    // The reader takes its root folder as an argument, so plain files of chosen sizes can take the
    // place of /proc.
    testing_support::TempDir root;
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    // The sizes lie around the 4096-byte buffer: nothing, well below it, exactly full, and two
    // that make it grow, the last to nearly ten times its first size.
    const Case cases[] = {{"empty", 0}, {"one_line", 120}, {"exactly_the_buffer", 4096}, {"past_the_buffer", 10'000},
                          {"past_two_doublings", 40'000}};
    ProcReader reader(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(c.bytes, '\n');
        // Newlines come every 97 bytes and letters repeat every 26, so the pattern returns after
        // 2522 bytes. A lost or doubled block of 4096 shifts it by 1574, which the comparison
        // notices.
        for (std::size_t i = 0; i < content.size(); ++i)
            if (i % 97 != 0)
                content[i] = static_cast<char>('a' + i % 26);  // a repeated or skipped part shows
        write_text_file(root.path() / c.name, content);
        const auto whole = reader.read_whole(c.name);
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, content);
    }
    // A missing file must differ from the "empty" case above, which gives an empty text.
    EXPECT_FALSE(reader.read_whole("missing"));
    // The same reader on the real /proc, whose files report a size of 0: their length shows only
    // by reading them to the end.
    const pid_t self = ::getpid();
    ProcReader proc;
    const auto stat = proc.read_whole((std::to_string(self) + "/stat").c_str());
    ASSERT_TRUE(stat);
    const auto parsed = parse_pid_stat(*stat);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->pid, static_cast<std::uint32_t>(self));
    // Two separate ways to the program's path must agree on the test's own process.
    EXPECT_EQ(proc.link_target((std::to_string(self) + "/exe").c_str()), process_executable("/proc", self));
}

// A child the test owns: paused until killed, reaped when the test ends.
class PausedChild {
public:
    // If fork fails, pid_ is -1 and the object holds no child, which is why the tests assert a pid
    // above 0 before they use it.
    PausedChild() : pid_(::fork())
    {
        // The child must never return from this constructor, or a second copy of the test would
        // run on in it.
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~PausedChild() { end(); }
    // May be called more than once: the test ends the child early and the destructor calls it
    // again. The check for a pid above 0 matters because kill with -1 signals every process the
    // user may signal.
    void end()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // Once waited for, the number may be given to another process, so it is forgotten at
            // once.
            pid_ = -1;
        }
    }
    // Gives -1 after end(), so a test that still needs the number afterwards has to copy it first.
    pid_t pid() const { return pid_; }

private:
    // Above 0 while the object has a child to kill and wait for, otherwise -1.
    pid_t pid_;
};

// Turns "no text" and "text that does not parse" into one '-', which is not a state letter of the
// kernel, so a test can check the state and the read in one comparison.
char stat_state(std::optional<std::string_view> text)
{
    const auto stat = text ? parse_pid_stat(*text) : std::nullopt;
    return stat ? stat->state : '-';
}

// A kept file is read again from its start, so it tells what the process is now, not what it
// was when the file was opened.
TEST(KeptProcessFiles, AKeptFileReadsTheProcessAsItIsNow)
{
    PausedChild child;
    ASSERT_GT(child.pid(), 0);
    const auto pid = static_cast<std::uint32_t>(child.pid());
    KeptProcessFiles files("/proc", 16);
    // The child may not have reached pause yet, so it can show as running or sleeping; the test
    // asks only that some state was read.
    EXPECT_NE(stat_state(files.read(pid, KeptProcessFiles::File::Stat)), '-');
    ASSERT_TRUE(files.read(pid, KeptProcessFiles::File::Io));
    EXPECT_EQ(files.open_files(), 2u);
    files.end_sweep();

    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped child too; without it the call would wait for
    // an end that does not come. It also makes sure the state has changed before the next read.
    ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());  // the stop has happened
    EXPECT_EQ(stat_state(files.read(pid, KeptProcessFiles::File::Stat)), 'T');
    EXPECT_EQ(files.open_files(), 2u) << "read through the kept descriptor";
    files.end_sweep();
    EXPECT_EQ(files.open_files(), 2u) << "a process read for its stat alone keeps its io open";

    // pid was copied before this, since child.pid() is -1 from here on.
    child.end();
    EXPECT_FALSE(files.read(pid, KeptProcessFiles::File::Stat)) << "an ended process reads as nothing";
    files.end_sweep();
    EXPECT_EQ(files.open_files(), 0u) << "an ended process's files are closed";
}

// Past the budget, files are still read, only not kept; a process no sweep reads any more is let go.
TEST(KeptProcessFiles, KeepsNoMoreThanItsBudgetAndLetsUnreadProcessesGo)
{
    PausedChild first;
    PausedChild second;
    ASSERT_GT(first.pid(), 0);
    ASSERT_GT(second.pid(), 0);
    // With room for one file, the first child's stat takes the place; the second child's is
    // opened, read and closed again.
    KeptProcessFiles files("/proc", 1);
    EXPECT_NE(stat_state(files.read(static_cast<std::uint32_t>(first.pid()), KeptProcessFiles::File::Stat)), '-');
    EXPECT_NE(stat_state(files.read(static_cast<std::uint32_t>(second.pid()), KeptProcessFiles::File::Stat)), '-');
    EXPECT_EQ(files.open_files(), 1u);
    // The first call ends the sweep that read the file, which therefore stays. The second ends a
    // sweep without any read, and that one closes it.
    files.end_sweep();
    files.end_sweep();
    EXPECT_EQ(files.open_files(), 0u) << "a sweep that did not read the process closes its file";

    // A budget of 0 turns keeping off but not reading.
    KeptProcessFiles none("/proc", 0);
    EXPECT_NE(stat_state(none.read(static_cast<std::uint32_t>(first.pid()), KeptProcessFiles::File::Stat)), '-');
    EXPECT_EQ(none.open_files(), 0u);
}

TEST(SysfsPower, FixtureTreeGivesBatteryAndSensorReadings)
{
    testing_support::TempDir root;
    const fs::path supply = root.path() / "class" / "power_supply";
    // Hand-written after a laptop's driver files.
    write_text_file(supply / "AC" / "type", "Mains\n");
    write_text_file(supply / "AC" / "online", "1\n");
    write_text_file(supply / "BAT0" / "type", "Battery\n");
    write_text_file(supply / "BAT0" / "capacity", "76\n");
    write_text_file(supply / "BAT0" / "status", "Charging\n");
    write_text_file(supply / "BAT0" / "cycle_count", "312\n");
    // The kernel gives energy in millionths of a watt-hour and power in millionths of a watt; the
    // energies are passed on unchanged, the power is turned into watts.
    write_text_file(supply / "BAT0" / "energy_full", "45000000\n");
    write_text_file(supply / "BAT0" / "energy_full_design", "50000000\n");
    write_text_file(supply / "BAT0" / "power_now", "12500000\n");
    // Tenths of a degree: 305 is 30.5 °C.
    write_text_file(supply / "BAT0" / "temp", "305\n");
    const fs::path hwmon = root.path() / "class" / "hwmon";
    write_text_file(hwmon / "hwmon0" / "name", "coretemp\n");
    write_text_file(hwmon / "hwmon0" / "temp1_label", "Package id 0\n");
    // Hardware sensors count in thousandths of a degree instead: 51500 is 51.5 °C.
    write_text_file(hwmon / "hwmon0" / "temp1_input", "51500\n");
    // This sensor has no label file, yet it must still be counted: the chip is expected to list
    // two temperatures.
    write_text_file(hwmon / "hwmon0" / "temp2_input", "47000\n");
    write_text_file(hwmon / "hwmon1" / "name", "thinkpad\n");
    write_text_file(hwmon / "hwmon1" / "fan1_input", "2100\n");

    const auto supplies = read_power_supplies(root.path());
    EXPECT_TRUE(supplies.on_mains);
    ASSERT_TRUE(supplies.battery);
    EXPECT_EQ(supplies.battery->capacity_percent, 76u);
    EXPECT_EQ(supplies.battery->status, "Charging");
    EXPECT_EQ(supplies.battery->cycle_count, 312u);
    EXPECT_EQ(supplies.battery->full, 45000000u);
    EXPECT_EQ(supplies.battery->full_design, 50000000u);
    // power_now carries no sign, so the minus comes from the status: 12500000 while "Charging"
    // gives -12.5.
    EXPECT_EQ(supplies.battery->watts, -12.5) << "charging draws nothing from the battery";
    EXPECT_EQ(supplies.battery->temperature_c, 30.5);

    const auto chips = read_hwmon(root.path());
    // The tests index into the list, so hwmon0 has to come before hwmon1.
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].name, "coretemp");
    ASSERT_EQ(chips[0].temperatures.size(), 2u);
    EXPECT_EQ(chips[0].temperatures[0].label, "Package id 0");
    EXPECT_EQ(chips[0].temperatures[0].celsius, 51.5);
    EXPECT_EQ(chips[1].fans_rpm, (std::vector<std::uint32_t>{2100}));

    // A machine without these folders, as many servers and virtual machines are, gives empty
    // results.
    testing_support::TempDir empty;
    EXPECT_FALSE(read_power_supplies(empty.path()).battery);
    EXPECT_TRUE(read_hwmon(empty.path()).empty());
}

}  // namespace
}  // namespace brisklane::platform
