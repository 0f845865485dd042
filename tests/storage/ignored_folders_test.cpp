#include "storage/ignored_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <sstream>

#include "core/wire_path.h"
#include "safety/protected_paths.h"
#include "support/dev_junk_home.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"
#include "support/git_repo.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::set_mtime;
using testing_support::write_file_of_size;
using testing_support::write_text_file;

constexpr std::uint64_t kBlock = 4096;

// Home folder (HOME points here):
//   code/app/                        repository: .gitignore "out/ .stash/ node_modules/ build/ logs"
//     out/a 8192, out/deep/b 4096    reported once, as out (12288, 2 files, 3 days old)
//     out/logs/c 4096                inside an ignored folder: not reported on its own
//     .stash/s 4096                  a hidden ignored folder: reported
//     node_modules/m 4096, build/x 4096   ignored but never reported (skip names)
//     src/.gitignore "gen/", src/gen/g 12288   reported through the folder's own file
//     logs/ (empty)                  reported only with a minimum of 0
//     vendor/lib/                    a nested repository: .gitignore "cache/", cache/k 8192
//   code/.hidden/repo/, Library/repo/  repositories never searched for
class IgnoredFoldersHome : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(app / ".git");
        write_text_file(app / ".gitignore", "out/\n.stash/\nnode_modules/\nbuild/\nlogs\n");
        write_file_of_size(app / "out/a", 2 * kBlock);
        write_file_of_size(app / "out/deep/b", kBlock);
        write_file_of_size(app / "out/logs/c", kBlock);
        set_mtime(app / "out/a", std::time(nullptr) - 3 * 86400 - 60);
        set_mtime(app / "out/deep/b", std::time(nullptr) - 10 * 86400);
        set_mtime(app / "out/logs/c", std::time(nullptr) - 10 * 86400);
        write_file_of_size(app / ".stash/s", kBlock);
        write_file_of_size(app / "node_modules/m", kBlock);
        write_file_of_size(app / "build/x", kBlock);
        write_text_file(app / "src/.gitignore", "gen/\n");
        write_file_of_size(app / "src/gen/g", 3 * kBlock);
        fs::create_directories(app / "logs");
        fs::create_directories(app / "vendor/lib/.git");
        write_text_file(app / "vendor/lib/.gitignore", "cache/\n");
        write_file_of_size(app / "vendor/lib/cache/k", 2 * kBlock);
        for (const char* hidden : {"code/.hidden/repo", "Library/repo"}) {
            fs::create_directories(home.path() / hidden / ".git");
            write_text_file(home.path() / hidden / ".gitignore", "*\n");
            write_file_of_size(home.path() / hidden / "junk/j", kBlock);
        }
    }

    std::vector<IgnoredFolder> find(const std::vector<fs::path>& roots, std::uint64_t min = 0) const
    {
        const std::atomic<bool> cancel{false};
        return find_ignored_folders(roots, min, cancel);
    }

    std::vector<std::string> relative_paths(const std::vector<IgnoredFolder>& found) const
    {
        std::vector<std::string> out;
        for (const auto& f : found)
            out.push_back(fs::path(f.path).lexically_relative(home.path()).string());
        return out;
    }

    const testing_support::FakeHome home;
    const fs::path app = home.path() / "code/app";
};

TEST_F(IgnoredFoldersHome, ReportsTheOutermostIgnoredFoldersLargestFirst)
{
    const auto found = find(default_scan_roots(home.path()));
    EXPECT_EQ(relative_paths(found), (std::vector<std::string>{"code/app/out", "code/app/src/gen", "code/app/vendor/lib/cache",
                                                               "code/app/.stash", "code/app/logs"}));
    ASSERT_FALSE(found.empty());
    const IgnoredFolder& out = found.front();
    EXPECT_EQ(out.name, "out");
    EXPECT_EQ(out.repo, app.string());
    EXPECT_EQ(out.repo_name, "app");
    EXPECT_EQ(out.size, 4 * kBlock);
    EXPECT_EQ(out.file_count, 3u);
    EXPECT_EQ(out.age_days, 3u) << "the newest file decides";
    EXPECT_EQ(found[2].repo_name, "lib") << "a nested repository is its own";
    EXPECT_EQ(found.back().size, 0u);
    EXPECT_EQ(found.back().age_days, 0u);
}

TEST_F(IgnoredFoldersHome, TheMinimumIsInclusive)
{
    EXPECT_EQ(relative_paths(find({app}, 2 * kBlock)),
              (std::vector<std::string>{"code/app/out", "code/app/src/gen", "code/app/vendor/lib/cache"}));
}

// A root inside another root's repository finds the nested repository again; its folders are
// still listed once.
TEST_F(IgnoredFoldersHome, OverlappingRootsListEachFolderOnce)
{
    const auto found = find({app, app / "vendor", app});
    const auto paths = relative_paths(found);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size()) << testing::PrintToString(paths);
    EXPECT_EQ(paths.size(), 5u);
}

TEST_F(IgnoredFoldersHome, ProtectedFoldersAreNotReported)
{
    ASSERT_TRUE(safety::add_protected_path((app / "out").string()));
    const auto paths = relative_paths(find({app}));
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "code/app/out"), 0) << testing::PrintToString(paths);
}

// A folder whose name is not UTF-8 is reported in the wire form, beside the others, so the page can
// send its exact bytes back.
TEST_F(IgnoredFoldersHome, ANameThatIsNotUtf8IsReportedInTheWireForm)
{
    write_text_file(app / ".gitignore", "out/\n.stash/\nnode_modules/\nbuild/\nlogs\ndata*/\n");
    write_file_of_size(app / "data\xFF\xFE/d", kBlock);
    auto reply = scan_ignored_folders(0, std::vector<std::string>{app.native()}, std::nullopt);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_NO_THROW((void)reply->dump());
    const auto folder = std::find_if(reply->begin(), reply->end(), [](const core::Json& f) { return f["name"] == core::wire_path("data\xFF\xFE"); });
    ASSERT_NE(folder, reply->end()) << reply->dump(1);
    EXPECT_EQ((*folder)["path"], core::wire_path(app / "data\xFF\xFE"));
    EXPECT_EQ((*folder)["size"], kBlock);
}

TEST_F(IgnoredFoldersHome, ARaisedFlagStopsTheSearch)
{
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(find_ignored_folders({app}, 0, cancel).empty());
}

TEST_F(IgnoredFoldersHome, TheCommandReadsTildeAndFallsBackToTheHomeEntries)
{
    auto reply = scan_ignored_folders(0, std::vector<std::string>{" ", "~/code/app/vendor"}, "ignored-1");
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_EQ(reply->dump(), core::Json::array({{{"path", (app / "vendor/lib/cache").string()},
                                                 {"name", "cache"},
                                                 {"repo", (app / "vendor/lib").string()},
                                                 {"repo_name", "lib"},
                                                 {"size", 2 * kBlock},
                                                 {"file_count", 1},
                                                 {"age_days", 0}}})
                                 .dump());
    reply = scan_ignored_folders(0, std::vector<std::string>{"", "\t"}, std::nullopt);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 5u) << "blank paths search the home folder's entries";
    EXPECT_FALSE(cancel_scan("ignored-1")) << "the scan's identifier is gone once it answered";
}

// A real repository (made by git) where the rules alone would offer too much:
//   Developer/webapp/   .gitignore "generated/ external/ out/"
//     generated/schema.sql added with -f, generated/cache/c     git does not call generated/ ignored
//     external/lib/       a repository of its own, with history; external/tmp/t
//     out/o
//   dev -> Developer      a linked root reaching the same repository again
class IgnoredFoldersInARealRepository : public testing::Test {
protected:
    void SetUp() override
    {
        write_text_file(webapp / ".gitignore", "generated/\nexternal/\nout/\n");
        write_text_file(webapp / "index.js", "x\n");
        write_text_file(webapp / "generated/schema.sql", "create table t (x);\n");
        write_file_of_size(webapp / "generated/cache/c", kBlock);
        write_file_of_size(webapp / "out/o", kBlock);
        write_file_of_size(webapp / "external/tmp/t", kBlock);
        testing_support::commit_repository(webapp, {"generated/schema.sql"});
        write_text_file(webapp / "external/lib/lib.c", "x\n");
        testing_support::commit_repository(webapp / "external/lib");
        fs::create_directory_symlink("Developer", home.path() / "dev");
    }

    // The folders `git clean -ndX` would remove, as paths below the repository with a trailing "/".
    // git leaves the "/" off a folder it reaches inside an ignored folder that holds a repository.
    std::set<std::string> git_would_remove() const
    {
        std::set<std::string> out;
        const std::string text = testing_support::run_git(webapp, {"clean", "-ndX"});
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("Would remove "))
                continue;
            std::string folder = line.substr(13);
            if (!folder.ends_with("/") && fs::is_directory(webapp / folder))
                folder += "/";
            if (folder.ends_with("/"))
                out.insert(folder);
        }
        return out;
    }

    const testing_support::FakeHome home;
    const fs::path webapp = home.path() / "Developer/webapp";
};

TEST_F(IgnoredFoldersInARealRepository, OffersOnlyWhatGitWouldCleanAndEachFolderOnce)
{
    const std::atomic<bool> cancel{false};
    const auto found = find_ignored_folders(default_scan_roots(home.path()), 0, cancel);
    std::vector<std::string> below_repo;
    for (const IgnoredFolder& f : found) {
        EXPECT_EQ(f.repo, webapp.string()) << f.path;
        below_repo.push_back(fs::path(f.path).lexically_relative(webapp).string() + "/");
    }
    std::ranges::sort(below_repo);
    EXPECT_EQ(below_repo, (std::vector<std::string>{"external/tmp/", "generated/cache/", "out/"}));
    const std::set<std::string> git = git_would_remove();
    for (const std::string& folder : below_repo)
        EXPECT_TRUE(git.contains(folder)) << folder << " is not among " << testing::PrintToString(git);
}

// A bare repository (a mirror with history, maybe the only copy) inside an ignored folder: git
// would clean the whole folder, since it knows a nested repository only by its ".git". Neither the
// folder nor anything of the repository is offered; what else the folder holds still is.
TEST_F(IgnoredFoldersInARealRepository, ABareRepositoryInAnIgnoredFolderIsNeverOffered)
{
    write_text_file(webapp / ".gitignore", "generated/\nexternal/\nout/\nbackups/\n");
    testing_support::make_bare_backup(webapp / "backups/mirror.git");
    write_file_of_size(webapp / "backups/old/dump.sql", kBlock);
    ASSERT_TRUE(git_would_remove().contains("backups/")) << "git itself would take the mirror";

    const std::atomic<bool> cancel{false};
    std::vector<std::string> below_repo;
    for (const IgnoredFolder& f : find_ignored_folders({webapp}, 0, cancel))
        below_repo.push_back(fs::path(f.path).lexically_relative(webapp).string() + "/");
    std::ranges::sort(below_repo);
    EXPECT_EQ(below_repo, (std::vector<std::string>{"backups/old/", "external/tmp/", "generated/cache/", "out/"}));
}

TEST(DefaultScanRoots, EveryEntryButLibrary)
{
    const testing_support::FakeHome home;
    const auto roots = default_scan_roots(home.path());
    EXPECT_EQ(std::count(roots.begin(), roots.end(), home.path() / "Library"), 0);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), home.path() / ".Trash"), 1) << "hidden entries are roots too";
    EXPECT_EQ(default_scan_roots(home.path() / "missing"), std::vector<fs::path>{home.path() / "missing"});
}

}  // namespace
}  // namespace brisklane::storage
