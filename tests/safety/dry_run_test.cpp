#include "safety/dry_run.h"

#include <gtest/gtest.h>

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
    fs::create_symlink(home.path() / "nowhere", home.path() / "work" / "dangling");
    fs::create_directory_symlink(folder, home.path() / "work" / "folder-link");
    const std::vector<std::string> paths = {folder.string(), (folder / "a.bin").string(), folder.string(),
                                            (home.path() / "work" / "dangling").string(),
                                            (home.path() / "work" / "folder-link").string(),
                                            (home.path() / "missing").string()};
    const core::Json preview = dry_run_preview(paths).value();
    EXPECT_EQ(preview["paths"], core::Json(std::vector<std::string>(paths.begin(), paths.end() - 1)));
    EXPECT_EQ(preview["total_bytes"], 8192u) << "nested and repeated paths count once, links nothing";
    EXPECT_EQ(preview["warnings"], core::Json::array());
    EXPECT_TRUE(fs::exists(folder / "a.bin"));
    EXPECT_TRUE(list_cleanup_history().value().empty());
    EXPECT_EQ(dry_run_preview({}).value().dump(), R"({"paths":[],"total_bytes":0,"warnings":[]})");
}

}  // namespace
}  // namespace brisklane::safety
