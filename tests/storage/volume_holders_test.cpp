#include "storage/volume_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/fake_home.h"
#include "support/fake_mountinfo.h"
#include "support/fake_tools.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. It stands outside the namespaces so that it names
// the C library's variable, which Holder hands to its child.
extern char** environ;

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;
using testing_support::TempDir;

struct LsofCase {
    const char* name;
    std::string_view output;
    std::vector<std::pair<std::uint32_t, std::string>> holders;
};
void PrintTo(const LsofCase& c, std::ostream* os) { *os << c.name; }
class LsofFields : public testing::TestWithParam<LsofCase> {};

TEST_P(LsofFields, GiveTheHoldersByNameThenPid)
{
    // Pairs already compare and print in gtest, so VolumeHolder needs neither ability for this
    // check.
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& holder : parse_lsof_holders(GetParam().output))
        got.emplace_back(holder.pid, holder.name);
    EXPECT_EQ(got, GetParam().holders);
}

// A p line sets the current process and the first non-empty c line after it supplies the name; a
// bad p line leaves no current process, so the name after it is dropped. Process numbers must fit
// 32 bits: 4294967295 is accepted, one more is not. Sorting is by bytes, which puts Finder before
// com.apple.Preview, and equal names go by number, with repeated entries kept.
INSTANTIATE_TEST_SUITE_P(Outputs, LsofFields, testing::Values(
    LsofCase{"two_processes", "p123\nccom.apple.Preview\nf5\nf7\np456\ncFinder\n", {{456, "Finder"}, {123, "com.apple.Preview"}}},
    LsofCase{"command_before_any_process", "cFinder\np7\ncmds\n", {{7, "mds"}}},
    LsofCase{"command_after_a_bad_number", "p12x\ncFinder\n", {}},
    LsofCase{"second_command_of_one_process", "p9\ncone\nctwo\n", {{9, "one"}}},
    LsofCase{"plus_sign_allowed", "p+42\ncsh\n", {{42, "sh"}}},
    LsofCase{"largest_pid", "p4294967295\ncsh\n", {{4294967295u, "sh"}}},
    LsofCase{"pid_beyond_32_bits", "p4294967296\ncsh\n", {}},
    LsofCase{"lone_signs", "p+\ncsh\np-\ncsh\np\ncsh\n", {}},
    LsofCase{"carriage_returns", "p5\r\ncbash\r\n", {{5, "bash"}}},
    LsofCase{"last_line_lone_return", "p5\ncbash\r", {{5, "bash"}}},
    LsofCase{"lone_c_line", "p5\nc\ncbash\n", {{5, "bash"}}},
    LsofCase{"same_name_by_pid", "p30\ncsh\np4\ncsh\np4\ncsh\n", {{4, "sh"}, {4, "sh"}, {30, "sh"}}},
    LsofCase{"nothing_open", "", {}}),
    [](const testing::TestParamInfo<LsofCase>& info) { return info.param.name; });

TEST(VolumeHolderJson, KeysInDeclaredOrder)
{
    EXPECT_EQ(core::Json(VolumeHolder{456, "Finder"}).dump(), R"({"pid":456,"name":"Finder"})");
}

// A fixture machine with one USB stick and one share, which the disk tool's stand-in describes.
class ExternalVolumeFixture : public testing::Test {
protected:
    ExternalVolumeFixture()
    {
        fs::create_directories(root() / "media/STICK");
        fs::create_directories(root() / "media/nas");
        // Three mounts on purpose: the root disk, a stick on a second disk, and a network share
        // without a local device. Of these, only the stick may count as external.
        testing_support::write_fixture_mountinfo(root(),
            "22 1 8:1 / / rw - ext4 @/dev/sda1 rw\n"
            "40 22 8:17 / @/media/STICK rw - vfat @/dev/sdb1 rw\n"
            "41 22 0:50 / @/media/nas rw - cifs //nas/share rw\n");
        describe_stick(FakeToolSpec{.exit_code = 1});
    }

    // "info" describes the stick as external; every other question is answered with `otherwise`.
    void describe_stick(const FakeToolSpec& otherwise)
    {
        // Internal set to false is what marks the stick as external. Choosing by first argument
        // lets a test change the answer to eject while info stays the same.
        tools_.install_per_argument(
            "diskutil", testing_support::FakeTools::Argument::First,
            {{"info", FakeToolSpec{.stdout_text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                  "<key>Internal</key><false/></dict></plist>"}}},
            otherwise);
    }

    const fs::path& root() const { return dir_.path(); }
    std::string stick() const { return (root() / "media/STICK").string(); }
    std::string share() const { return (root() / "media/nas").string(); }
    // The mount table comes from the fixture, and media is the one folder whose mounts are
    // considered, so the machine's own volumes cannot show up.
    VolumeSources sources() const
    {
        return VolumeSources{.proc_root = root() / "proc", .volume_roots = {root() / "media"}, .user_volume_roots = {}};
    }

    TempDir dir_;
    testing_support::FakeTools tools_;
};

TEST_F(ExternalVolumeFixture, HoldersAskLsofAboutTheVolumeAndUseItsAnswerWhateverItsStatus)
{
    // Exit status 1 comes with usable output here, so the status alone must not turn the answer
    // into an error.
    tools_.install("lsof", FakeToolSpec{.stdout_text = "p77\ncFinder\nf12\n", .exit_code = 1});
    const auto holders = list_volume_holders(stick(), sources());
    ASSERT_TRUE(holders) << holders.error();
    ASSERT_EQ(holders->size(), 1u);
    EXPECT_EQ(holders->front().pid, 77u);
    ASSERT_EQ(tools_.calls("lsof").size(), 1u);
    // The arguments matter for the result: +c 0 keeps long command names from being cut, -Fpc asks
    // for the p and c lines the parser reads, and the double dash keeps a path from being taken as
    // an option.
    EXPECT_EQ(tools_.calls("lsof")[0].argv, (std::vector<std::string>{"-nP", "+c", "0", "-Fpc", "+f", "--", stick()}));

    // A tool that cannot run must give an error, because an empty list would say that nothing is
    // using the volume.
    tools_.remove("lsof");
    EXPECT_EQ(list_volume_holders(stick(), sources()).error(), "Could not check which processes are using this volume.");
}

TEST_F(ExternalVolumeFixture, OnlyAListedExternalVolumeCanBeAskedAboutOrEjected)
{
    tools_.install("lsof", FakeToolSpec{});
    // The path has to match a listed volume exactly: the stick with a trailing separator is
    // refused just like the root, the share and the parent folder.
    for (const std::string& path : {std::string("/"), share(), stick() + "/", (root() / "media").string()}) {
        EXPECT_EQ(list_volume_holders(path, sources()).error(), "That external volume is no longer mounted.") << path;
        EXPECT_EQ(eject_volume(path, sources()).error(), "Not an ejectable external volume") << path;
    }
    // The refusal has to come before any action. diskutil may have been asked for info, but no
    // eject may have been sent.
    EXPECT_TRUE(tools_.calls("lsof").empty());
    for (const auto& call : tools_.calls("diskutil"))
        EXPECT_EQ(call.argv.front(), "info");
}

struct EjectCase {
    const char* name;
    FakeToolSpec answer;
    const char* error;  // nullptr: ejected
};
void PrintTo(const EjectCase& c, std::ostream* os) { *os << c.name; }
// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DiskToolEject : public ExternalVolumeFixture, public testing::WithParamInterface<EjectCase> {};

TEST_P(DiskToolEject, ReportsWhatTheToolSaid)
{
    // Replaces the constructor's failing answer to questions other than info, so this case's
    // answer is what eject receives.
    describe_stick(GetParam().answer);

    const auto ejected = eject_volume(stick(), sources());
    if (GetParam().error == nullptr)
        EXPECT_TRUE(ejected) << ejected.error();
    else
        EXPECT_EQ(ejected.error(), GetParam().error);
    const auto calls = tools_.calls("diskutil");
    ASSERT_FALSE(calls.empty());
    // Questions for info may come earlier, but the last call has to be the eject, with the path
    // unchanged.
    EXPECT_EQ(calls.back().argv, (std::vector<std::string>{"eject", stick()}));
}

// The tool's message is passed on without its surrounding blanks and line end. With no message,
// the exit status is reported, as in the row with status 3.
INSTANTIATE_TEST_SUITE_P(Answers, DiskToolEject, testing::Values(
    EjectCase{"ejected", FakeToolSpec{}, nullptr},
    EjectCase{"refused_with_a_message", FakeToolSpec{.stderr_text = "  Volume STICK failed to eject: busy\n", .exit_code = 1},
              "Volume STICK failed to eject: busy"},
    // A failure the tool did not explain must never read as an empty, successful-looking answer.
    EjectCase{"refused_silently", FakeToolSpec{.exit_code = 3}, "diskutil exited with status 3"}),
    [](const testing::TestParamInfo<EjectCase>& info) { return info.param.name; });

// A process holding a file on a volume, ended when the test ends.
class Holder {
public:
    explicit Holder(const fs::path& file)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 of the child becomes the file, created if needed, so the child holds it
        // open for as long as it runs without ever writing to it.
        posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT, 0644);
        // The casts only satisfy the parameter type. If the test process dies before its
        // destructors run, the child still ends by itself after 600 seconds.
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        // The child has the file open and runs `sleep` once this returns: the spawn waits for its exec.
        if (::posix_spawn(&pid_, "/bin/sleep", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would make two destructors kill and wait for the same process number.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder()
    {
        // The check is essential after a failed spawn: kill with -1 would signal every process
        // this user may signal. Waiting after the kill collects the child and ensures its file is
        // closed on return.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const noexcept { return pid_; }

private:
    pid_t pid_ = -1;
};

// On this machine, with a volume the test really mounts: the kernel's mount table and the space
// query are real, and so is lsof. The kernel calls a memory file system no disk, so the disk
// tool's stand-in describes it as the USB stick it plays.
TEST(RealVolume, AMountedVolumeIsListedAndItsHolderNamed)
{
    const TempDir dir;
    const fs::path volume = dir.path() / "volumes/BRISKTEST";
    fs::create_directories(volume);
    // Declaration order matters: locals are destroyed in reverse, so the holder ends before the
    // mount object goes, and that goes before the folder. The 4m option is the 4,194,304 bytes
    // expected below.
    const testing_support::ScopedMount mounted("tmpfs", volume, "tmpfs", "size=4m");
    // Mounting usually needs privileges, so a refused mount skips the test instead of failing it.
    BRISKLANE_SKIP_UNLESS_MOUNTED(mounted.error() != 0,
                                  std::string("a volume for the list: ") + std::strerror(mounted.error()));
    testing_support::FakeTools tools;
    // Matched on the last argument here, so this one volume path gets the USB description and a
    // question ending in anything else exits with 1.
    tools.install_per_argument("diskutil", testing_support::FakeTools::Argument::Last,
        {{volume.string(), FakeToolSpec{.stdout_text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>BusProtocol</key>"
                                                       "<string>USB</string><key>Internal</key><false/></dict></plist>"}}},
        FakeToolSpec{.exit_code = 1});
    // proc_root is left at its default, unlike in the fixture, so the mount made above is looked
    // up in the real table.
    const VolumeSources sources{.volume_roots = {dir.path() / "volumes"}, .user_volume_roots = {}};

    const auto volumes = list_mounted_volumes(sources);
    const auto found = std::find_if(volumes.begin(), volumes.end(), [&](const VolumeInfo& v) { return v.path == volume.string(); });
    ASSERT_NE(found, volumes.end()) << "the mounted volume is not listed";
    EXPECT_EQ(found->name, "BRISKTEST");
    ASSERT_TRUE(found->usage);
    EXPECT_EQ(found->usage->total_bytes, 4u * 1024 * 1024);

    const Holder holder(volume / "held.log");
    // Also makes the cast to an unsigned number below exact, and stops before -1 could be searched
    // for as a process.
    ASSERT_GT(holder.pid(), 0);
    const auto holders = list_volume_holders(volume.string(), sources);
    ASSERT_TRUE(holders) << holders.error();
    // Searches by process number instead of expecting a single entry, so other processes on the
    // volume would not upset the test.
    const auto named = std::find_if(holders->begin(), holders->end(), [&](const VolumeHolder& h) {
        return h.pid == static_cast<std::uint32_t>(holder.pid());
    });
    ASSERT_NE(named, holders->end()) << "lsof did not name the process holding " << (volume / "held.log");
    EXPECT_EQ(named->name, "sleep");
}

}  // namespace
}  // namespace brisklane::storage
