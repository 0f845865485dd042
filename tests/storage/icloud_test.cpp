/*
 * Checks how iCloud Drive is summarized, how the files whose local copy can be freed are listed,
 * and how they are evicted. The tests work on real files in a temporary home, while a fake brctl
 * records its calls. Whether a file is online-only comes from a predicate passed in, so no real
 * cloud state is needed. The eviction fixture extends the listing one with a drive full of paths
 * to refuse, and a parameterized suite sends them through one at a time.
 */
#include "storage/icloud.h"

#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>

#include "core/json.h"
#include "safety/protected_paths.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/unprivileged.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::allocated_bytes;
using testing_support::FakeToolSpec;
using testing_support::Fill;
using testing_support::write_file_of_size;

// Builds the online-only test from exact path strings and ignores the file status. The set is
// moved into the lambda, so the predicate stays valid after this call returns. A path spelled
// differently from the one the scan passes would not match.
DatalessTest marked(std::set<std::string> paths)
{
    return [paths = std::move(paths)](std::string_view path, const walker::Status&) { return paths.contains(std::string(path)); };
}

class Icloud : public testing::Test {
protected:
    fs::path drive() const { return icloud_drive_folder(home_.path()); }
    fs::path in_drive(const std::string& relative) const { return drive() / relative; }

    testing_support::FakeHome home_;
    testing_support::FakeTools tools_;
};

TEST_F(Icloud, SummaryIsNullWithoutAnIcloudDriveFolder)
{
    auto summary = icloud_summary(std::nullopt);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_FALSE(*summary);

    // An unset HOME gives an empty summary, not an error, whereas the evictable listing reports an
    // error in the same situation.
    const testing_support::ScopedHome unset(std::nullopt);
    summary = icloud_summary(std::nullopt);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_FALSE(*summary);
}

TEST_F(Icloud, SummaryWalksTheDriveAsAFileProviderFolderAndUnregistersItsScan)
{
    write_file_of_size(in_drive("Notes/a.txt"), 9000);
    const auto summary = icloud_summary("icloud-1");
    // Two layers are checked: the call succeeded, and it found a drive.
    ASSERT_TRUE(summary && *summary);
    EXPECT_TRUE((*summary)->file_provider);
    EXPECT_EQ((*summary)->name, "com~apple~CloudDocs");
    EXPECT_EQ((*summary)->local_files, 1u);
    EXPECT_FALSE(cancel_scan("icloud-1")) << "the identifier must be gone once the scan ended";
}

// Only two entries may remain. Most of the others are larger than report.pdf, so one that slipped
// through would also change the front of the list.
TEST_F(Icloud, EvictableFilesAreTheDownloadedOnesLargestFirst)
{
    write_file_of_size(in_drive("Docs/report.pdf"), 30'000);
    write_file_of_size(in_drive("Docs/.report.pdf.icloud"), 200);  // the placeholder of a missing file
    write_file_of_size(in_drive(".DS_Store"), 6'000);
    write_file_of_size(in_drive("notes.icloud"), 12'000);          // a real file that merely ends so
    write_file_of_size(in_drive("movie.mov"), 90'000);             // online-only
    write_file_of_size(in_drive("sparse.img"), 80'000, Fill::Sparse);  // no blocks: nothing to free
    write_file_of_size(in_drive("Remote/inside.bin"), 70'000);     // an online-only folder
    write_file_of_size(in_drive("Private/mine.bin"), 60'000);
    write_file_of_size(in_drive("com.apple.siri/cache.bin"), 50'000);  // the path guard protects it
    fs::create_symlink(in_drive("Docs/report.pdf"), in_drive("link.pdf"));
    // The folder on disk is "Private"; protecting it in another case must still keep mine.bin out.
    ASSERT_TRUE(safety::add_protected_path(in_drive("PRIVATE").string()));

    // Only the folder Remote is marked, not inside.bin, so the scan has to stop at an online-only
    // folder instead of testing just the files.
    const auto files = scan_icloud_evictable(std::nullopt, marked({in_drive("movie.mov").string(), in_drive("Remote").string()}));
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> names;
    for (const auto& file : *files)
        names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"report.pdf", "notes.icloud"}));
    // Size means allocated space, not length: with 4096-byte blocks, 30000 bytes take 8 blocks, or
    // 32768 bytes.
    EXPECT_EQ(files->front().size, allocated_bytes(in_drive("Docs/report.pdf")));
    EXPECT_EQ(core::Json(files->front()).dump(), R"({"path":")" + in_drive("Docs/report.pdf").string()
                                                     + R"(","name":"report.pdf","size":)" + std::to_string(files->front().size) + "}");
}

TEST_F(Icloud, EvictableListingFailsOnAFolderItCannotRead)
{
    EXPECT_EQ(scan_icloud_evictable(std::nullopt)->size(), 0u) << "no iCloud Drive folder: nothing to list";

    write_file_of_size(in_drive("Locked/a.bin"), 5000);
    // Mode 0 does not stop root from reading, so the scan runs as an ordinary user, who must own
    // the tree to change its modes.
    testing_support::give_to_unprivileged_user(home_.path());
    testing_support::run_as_unprivileged([&] {
        ::chmod(in_drive("Locked").c_str(), 0);
        const auto files = scan_icloud_evictable(std::nullopt);
        ::chmod(in_drive("Locked").c_str(), 0755);
        // The mode is restored before this point because a failing ASSERT returns from the lambda
        // at once and would leave the folder locked.
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error(), "Cannot read iCloud folder '" + in_drive("Locked").string() + "': Permission denied (os error 13)");
    });

    const testing_support::ScopedHome unset(std::nullopt);
    EXPECT_EQ(scan_icloud_evictable(std::nullopt).error(), "HOME environment variable is not set");
}

// The path is a function because the cases are set up before a fixture has created its home
// folder. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct RefusalCase {
    const char* name;
    std::string (*path)(const fs::path& home);
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A drive with a downloaded file, an online-only file, a link to the file, a folder, a folder
// linked out of the drive, a protected folder and a sibling container.
class Eviction : public Icloud {
protected:
    Eviction()
    {
        write_file_of_size(in_drive("Docs/report.pdf"), 30'000);
        write_file_of_size(in_drive("Docs/online.mov"), 30'000);
        fs::create_symlink(in_drive("Docs/report.pdf"), in_drive("Docs/link.pdf"));
        write_file_of_size(home_.path() / "Outside/real.bin", 30'000);
        fs::create_directory_symlink(home_.path() / "Outside", in_drive("Escape"));
        write_file_of_size(in_drive("Kept/mine.bin"), 30'000);
        write_file_of_size(home_.path() / "Library/Mobile Documents/com~apple~Numbers/sheet.numbers", 30'000);
        // EXPECT, because ASSERT returns from the function and cannot be used in a constructor.
        EXPECT_TRUE(safety::add_protected_path(in_drive("Kept").string()));
        tools_.install("brctl", FakeToolSpec{});
    }

    EvictResult evict(const std::vector<std::string>& paths) const
    {
        return evict_icloud_paths(paths, marked({in_drive("Docs/online.mov").string()}));
    }
};

// Eviction already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EvictionRefusal : public Eviction, public testing::WithParamInterface<RefusalCase> {};

TEST_P(EvictionRefusal, RefusesWithoutRunningTheTool)
{
    const EvictResult result = evict({GetParam().path(home_.path())});
    EXPECT_EQ(result.succeeded, 0u);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.estimated_bytes, 0u);
    EXPECT_TRUE(tools_.calls("brctl").empty()) << "the tool was asked about a refused path";
}

const char* const kDrive = "Library/Mobile Documents/com~apple~CloudDocs";
std::string in_home(const fs::path& home, const std::string& relative) { return (home / relative).string(); }

// Several cases lead to a file that could be evicted if named plainly, so only the spelling or the
// link can cause the refusal. Escape/real.bin looks inside the drive but resolves to
// Outside/real.bin. In the last case, a C function would stop at the NUL and see the valid
// report.pdf.
INSTANTIATE_TEST_SUITE_P(Checks, EvictionRefusal, testing::Values(
    RefusalCase{"empty", [](const fs::path&) { return std::string(); }},
    RefusalCase{"tilde_instead_of_home", [](const fs::path&) { return std::string("~/") + kDrive + "/Docs/report.pdf"; }},
    RefusalCase{"relative", [](const fs::path&) { return std::string(kDrive) + "/Docs/report.pdf"; }},
    RefusalCase{"parent_step", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Docs/../Docs/report.pdf"); }},
    RefusalCase{"the_drive_itself", [](const fs::path& h) { return in_home(h, kDrive); }},
    RefusalCase{"sibling_container", [](const fs::path& h) { return in_home(h, "Library/Mobile Documents/com~apple~Numbers/sheet.numbers"); }},
    RefusalCase{"user_protected", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Kept/mine.bin"); }},
    RefusalCase{"missing", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Docs/gone.pdf"); }},
    RefusalCase{"symbolic_link_to_a_drive_file", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Docs/link.pdf"); }},
    RefusalCase{"folder", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Docs"); }},
    RefusalCase{"already_online_only", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Docs/online.mov"); }},
    RefusalCase{"canonical_path_outside_the_drive", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Escape/real.bin"); }},
    RefusalCase{"nul_byte", [](const fs::path& h) { return in_home(h, std::string(kDrive) + "/Docs/report.pdf") + std::string(1, '\0') + "x"; }}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(Eviction, EvictsOncePerPathWithTheCheckedCanonicalPath)
{
    const std::string file = in_drive("Docs/report.pdf").string();
    // Doubled slashes and "." steps are accepted and normalized to the plain path, unlike the ".."
    // step refused above.
    const std::string written = drive().string() + "//Docs/./report.pdf";
    const EvictResult result = evict({written, written});
    EXPECT_EQ(result.succeeded, 1u);
    EXPECT_EQ(result.failed, 0u);
    EXPECT_EQ(result.estimated_bytes, allocated_bytes(file));
    const auto calls = tools_.calls("brctl");
    ASSERT_EQ(calls.size(), 1u) << "a repeated path is handled once";
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"evict", file})) << "the tool gets the path that was checked";
    EXPECT_EQ(core::Json(result).dump(),
              R"({"succeeded":1,"failed":0,"estimated_bytes":)" + std::to_string(result.estimated_bytes) + "}");
}

TEST_F(Eviction, AToolFailureCountsAsFailedWithoutBytes)
{
    // Replaces the succeeding tool installed by the constructor.
    tools_.install("brctl", FakeToolSpec{.stderr_text = "evict failed\n", .exit_code = 1});
    const EvictResult result = evict({in_drive("Docs/report.pdf").string()});
    EXPECT_EQ(result.succeeded, 0u);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.estimated_bytes, 0u);

    tools_.remove("brctl");
    EXPECT_EQ(evict({in_drive("Docs/report.pdf").string()}).failed, 1u) << "a tool that cannot start";
    // An empty request succeeds with zero counts even though the tool is still removed.
    EXPECT_EQ(core::Json(evict({})).dump(), R"({"succeeded":0,"failed":0,"estimated_bytes":0})");
}

}  // namespace
}  // namespace brisklane::storage
