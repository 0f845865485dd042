/*
 * Runs the dry-run preview against real files in a temporary fake home and checks the JSON it
 * returns. One test covers repeated, nested, linked and missing paths and confirms that disk and
 * history stay untouched; the other covers names that are not valid UTF-8.
 */
#include "safety/dry_run.h"

#include <gtest/gtest.h>

#include "core/wire_path.h"
#include "safety/history.h"
#include "support/fake_home.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeHome;

TEST(DryRunPreview, ListsWhatTheCleanWouldTakeAndChangesNothing)
{
    FakeHome home;
    const fs::path folder = home.make_dir("work/folder");
    testing_support::write_file_of_size(folder / "a.bin", 8192);
    // The target is never created, so this entry is listed only if the link itself is looked at,
    // not what it points to.
    fs::create_symlink(home.path() / "nowhere", home.path() / "work" / "dangling");
    fs::create_directory_symlink(folder, home.path() / "work" / "folder-link");
    const std::vector<std::string> paths = {folder.string(), (folder / "a.bin").string(), folder.string(),
                                            (home.path() / "work" / "dangling").string(),
                                            (home.path() / "work" / "folder-link").string(),
                                            (home.path() / "missing").string()};
    const core::Json preview = dry_run_preview(paths).value();
    // Dropping the last element leaves out "missing", so that path must stay last in the input.
    // The repeated folder is still listed twice, in input order.
    EXPECT_EQ(preview["paths"], core::Json(std::vector<std::string>(paths.begin(), paths.end() - 1)));
    EXPECT_EQ(preview["total_bytes"], 8192u) << "nested and repeated paths count once, links nothing";
    EXPECT_EQ(preview["warnings"], core::Json::array());
    EXPECT_TRUE(fs::exists(folder / "a.bin"));
    EXPECT_TRUE(list_cleanup_history().value().empty());
    // Comparing the dumped text also pins the key order, and an empty request succeeds with empty
    // arrays.
    EXPECT_EQ(dry_run_preview({}).value().dump(), R"({"paths":[],"total_bytes":0,"warnings":[]})");
}

// Two names that differ only in bytes that are not UTF-8 stay two paths, each the wire form of
// its exact bytes, so the page can send either back to the clean.
TEST(DryRunPreview, ListsNamesThatAreNotUtf8InTheWireForm)
{
    FakeHome home;
    // The hex escape ends at "n"; a following hex digit would be read into it.
    const fs::path ff = home.write_sized("Downloads/bad\xFFname.bin", 4096);
    const fs::path fe = home.write_sized("Downloads/bad\xFEname.bin", 4096);
    const core::Json preview = dry_run_preview({ff.string(), fe.string()}).value();
    ASSERT_EQ(preview["paths"].size(), 2u);
    EXPECT_EQ(preview["paths"][0], core::wire_path(ff.string()));
    EXPECT_EQ(preview["paths"][1], core::wire_path(fe.string()));
    EXPECT_EQ(core::path_from_wire(preview["paths"][0].get<std::string>()).value(), ff.string());
    EXPECT_EQ(core::path_from_wire(preview["paths"][1].get<std::string>()).value(), fe.string());
    EXPECT_EQ(preview["total_bytes"], 8192u);
}

}  // namespace
}  // namespace brisklane::safety
