#include "storage/gitignore.h"

#include <gtest/gtest.h>

#include "storage/file_collector.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text_file;

// One ".gitignore" at /repo and a path below it.
struct IgnoreCase {
    const char* name;
    const char* rules;
    const char* path;  // relative to /repo
    bool is_folder;
    bool ignored;
};
void PrintTo(const IgnoreCase& c, std::ostream* os) { *os << c.name; }
class IsPathIgnored : public ::testing::TestWithParam<IgnoreCase> {};

TEST_P(IsPathIgnored, FollowsTheRuleLanguage)
{
    const IgnoreCase& c = GetParam();
    const std::vector<IgnoreFileRules> files{{.folder = "/repo", .rules = parse_ignore_file(c.rules)}};
    EXPECT_EQ(is_path_ignored(files, fs::path("/repo") / c.path, c.is_folder), c.ignored);
}

INSTANTIATE_TEST_SUITE_P(Rules, IsPathIgnored, ::testing::Values(
    IgnoreCase{"name_at_any_depth", "build\n", "src/build/out.o", false, true},
    IgnoreCase{"folder_rule_covers_files_below", "cache/\n", "cache/x", false, true},
    IgnoreCase{"folder_rule_skips_a_file_of_that_name", "cache/\n", "cache", false, false},
    IgnoreCase{"plain_name_ignores_a_file_too", "cache\n", "cache", false, true},
    IgnoreCase{"leading_slash_anchors", "/out\n", "sub/out", false, false},
    IgnoreCase{"anchored_at_top", "/out\n", "out", false, true},
    IgnoreCase{"star_stays_in_one_folder", "docs/*.txt\n", "docs/sub/a.txt", false, false},
    IgnoreCase{"star_matches_directly_inside", "docs/*.txt\n", "docs/a.txt", false, true},
    IgnoreCase{"double_star_slash_any_depth", "docs/**/*.txt\n", "docs/sub/deep/a.txt", false, true},
    IgnoreCase{"negation_reincludes", "*.log\n!keep.log\n", "keep.log", false, false},
    IgnoreCase{"class_and_range", "file[0-9a].bin\n", "file7.bin", false, true},
    IgnoreCase{"negated_class", "file[!0-9].bin\n", "file7.bin", false, false},
    IgnoreCase{"unclosed_bracket_is_literal", "a[b\n", "a[b", false, true},
    IgnoreCase{"escaped_hash_is_a_pattern", "\\#notes\n", "#notes", false, true},
    IgnoreCase{"hash_first_is_a_comment", "#notes\n", "#notes", false, false},
    IgnoreCase{"spaces_then_hash_is_a_pattern", "  #x\n", "  #x", false, true},
    IgnoreCase{"trailing_blanks_and_crlf", "tmp  \r\n", "tmp", false, true},
    IgnoreCase{"case_sensitive", "Build\n", "build", false, false}),
    [](const ::testing::TestParamInfo<IgnoreCase>& info) { return info.param.name; });

TEST(Gitignore, LookupFindsTheRepositoryAndItsRulesDownToTheFolder)
{
    TempDir dir;
    fs::create_directories(dir.path() / "repo" / "sub" / "deeper");
    write_text_file(dir.path() / "repo" / ".git", "gitdir: elsewhere\n");  // a linked work tree
    write_text_file(dir.path() / "repo" / ".gitignore", "*.o\n");
    write_text_file(dir.path() / "repo" / "sub" / ".gitignore", "# only a comment\n");
    write_text_file(dir.path() / "repo" / "sub" / "deeper" / ".gitignore", "!keep.o\n");
    const auto repo = load_repo_gitignores(dir.path() / "repo" / "sub" / "deeper");
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->root, dir.path() / "repo");
    ASSERT_EQ(repo->files.size(), 2u) << "a file without rules gives no entry";
    EXPECT_TRUE(is_path_ignored(repo->files, dir.path() / "repo" / "sub" / "deeper" / "a.o", false));
    EXPECT_FALSE(is_path_ignored(repo->files, dir.path() / "repo" / "sub" / "deeper" / "keep.o", false));
    EXPECT_FALSE(load_repo_gitignores("/"));
}

TEST(Gitignore, CollectionMarksFilesOnlyWhenAsked)
{
    TempDir dir;
    const fs::path root = dir.path() / "work";
    write_text_file(root / "outside.txt", "x");
    fs::create_directories(root / "repo" / ".git");
    write_text_file(root / "repo" / ".gitignore", "*.tmp\n");
    write_text_file(root / "repo" / "code.c", "x");
    write_text_file(root / "repo" / "scratch.tmp", "x");
    fs::create_directories(root / "repo" / "nested" / ".git");  // no rules of its own: all tracked
    write_text_file(root / "repo" / "nested" / "other.tmp", "x");

    for (const bool git_aware : {false, true}) {
        CollectOptions options{.roots = {root}, .skip_names = {".git"}};
        options.git_aware = git_aware;
        const auto files = collect_files(options);
        ASSERT_TRUE(files) << files.error();
        std::map<std::string, GitState> states;
        for (const auto& f : *files)
            states[fs::path(f.path).lexically_relative(root).string()] = f.git_state;
        const auto expected = git_aware ? std::map<std::string, GitState>{{"outside.txt", GitState::NoRepository},
                                                                          {"repo/.gitignore", GitState::NotIgnored},
                                                                          {"repo/code.c", GitState::NotIgnored},
                                                                          {"repo/scratch.tmp", GitState::Ignored},
                                                                          {"repo/nested/other.tmp", GitState::NotIgnored}}
                                        : std::map<std::string, GitState>{{"outside.txt", GitState::NoRepository},
                                                                          {"repo/.gitignore", GitState::NoRepository},
                                                                          {"repo/code.c", GitState::NoRepository},
                                                                          {"repo/scratch.tmp", GitState::NoRepository},
                                                                          {"repo/nested/other.tmp", GitState::NoRepository}};
        EXPECT_EQ(states, expected) << "git_aware=" << git_aware;
    }
}

}  // namespace
}  // namespace brisklane::storage
