/*
 * Checks the path rules of a storage scan: what kind of file a path names, which system folders
 * and files are left out, and whether a path lies below a given prefix. The larger groups are
 * tables, where a struct holds the inputs and the expected answer and one parameterised body runs
 * once per row. Two plain tests cover exact system names and pseudo file systems. The paths are
 * only text handed to the functions, and nothing here creates them on disk.
 */
#include "storage/file_category.h"

#include <gtest/gtest.h>

#include <ostream>

namespace brisklane::storage {
namespace {

struct ClassifyCase {
    const char* name;
    std::string_view path;
    FileCategory category;
};
// GoogleTest finds this overload through the argument's namespace and prints the row's name when a
// case fails, where it would otherwise dump the struct's bytes.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }
class ClassifyFile : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyFile, FindsTheKind)
{
    EXPECT_EQ(category_name(classify_file(GetParam().path)), category_name(GetParam().category));
}

// Folder rules win over the extension: "x.mp4" below "Caches" is Cache, while "cached" is no cache
// folder, so "x.png" there stays an Image. The extension follows the last dot of the last
// component: "archive.tar.gz" is judged by "gz", and ".zshrc" and "name." have none. Row names
// become part of the test's id, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Paths, ClassifyFile, testing::Values(
    ClassifyCase{"cache_folder_beats_extension", "/Users/a/Library/Caches/x.mp4", FileCategory::Cache},
    ClassifyCase{"cache_folder_any_case", "/Users/a/CACHE/x.png", FileCategory::Cache},
    ClassifyCase{"cached_is_not_cache", "/Users/a/cached/x.png", FileCategory::Image},
    ClassifyCase{"log_file", "/var/log/system.log", FileCategory::Cache},
    ClassifyCase{"log_any_case", "/tmp/a.Log", FileCategory::Cache},
    ClassifyCase{"logs_extension", "/tmp/a.logs", FileCategory::Other},
    ClassifyCase{"dot_file_has_no_extension", "/Users/a/.zshrc", FileCategory::Other},
    ClassifyCase{"double_dot_prefix", "/Users/a/..hidden.txt", FileCategory::Document},
    ClassifyCase{"model_weights", "/Users/a/model.safetensors", FileCategory::Archive},
    ClassifyCase{"database", "/Users/a/app.db", FileCategory::Archive},
    ClassifyCase{"upper_case_extension", "/Users/a/x.H", FileCategory::Code},
    ClassifyCase{"last_extension_counts", "/a/archive.tar.gz", FileCategory::Archive},
    ClassifyCase{"trailing_dot", "/a/name.", FileCategory::Other},
    ClassifyCase{"no_extension", "/a/Makefile", FileCategory::Other},
    ClassifyCase{"unknown_extension", "/a/notes.markdown", FileCategory::Other},
    ClassifyCase{"trailing_separator", "/a/photo.JPG/", FileCategory::Image},
    ClassifyCase{"parent_component", "/a/x.mp4/..", FileCategory::Other},
    ClassifyCase{"root", "/", FileCategory::Other},
    ClassifyCase{"extension_longer_than_any", "/a/x.safetensorsx", FileCategory::Other}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return info.param.name; });

TEST(SystemFolders, NamesAreExactAndCaseSensitive)
{
    EXPECT_TRUE(is_special_system_folder(".Trashes"));
    EXPECT_FALSE(is_special_system_folder(".trashes"));
    // Finder keeps a folder's custom icon in a file whose name ends in a carriage return, so a
    // plain "Icon" is an ordinary file.
    EXPECT_TRUE(is_finder_metadata_file("Icon\r"));
    EXPECT_FALSE(is_finder_metadata_file("Icon"));
    EXPECT_TRUE(is_finder_metadata_file(".DS_Store"));
}

struct ExcludedCase {
    const char* name;
    std::string_view path;
    // System paths are taken relative to this folder: with "/tmp/fake", "/tmp/fake/proc" is
    // excluded and "/proc" is not.
    std::string_view system_root;
    bool excluded;
};
void PrintTo(const ExcludedCase& c, std::ostream* os) { *os << c.name; }
class ExcludedSystemPath : public testing::TestWithParam<ExcludedCase> {};

TEST_P(ExcludedSystemPath, MatchesWholePathsOnly)
{
    EXPECT_EQ(is_excluded_system_path(GetParam().path, GetParam().system_root), GetParam().excluded);
}

// The whole path has to be equal, so "/dev" is excluded and "/dev/null" is not. A root with or
// without its trailing slash gives the same answer, and "/tmp/fakeproc" fails because no separator
// follows the root.
INSTANTIATE_TEST_SUITE_P(Table, ExcludedSystemPath, testing::Values(
    ExcludedCase{"macos_data_volume", "/System/Volumes/Data", "/", true},
    ExcludedCase{"below_data_volume", "/System/Volumes/Data/Users", "/", false},
    ExcludedCase{"dev", "/dev", "/", true},
    ExcludedCase{"inside_dev", "/dev/null", "/", false},
    ExcludedCase{"proc", "/proc", "/", true},
    ExcludedCase{"sys", "/sys", "/", true},
    ExcludedCase{"run", "/run", "/", true},
    ExcludedCase{"home_is_a_real_folder", "/home", "/", false},
    ExcludedCase{"moved_root", "/tmp/fake/proc", "/tmp/fake", true},
    ExcludedCase{"moved_root_trailing_separator", "/tmp/fake/sys", "/tmp/fake/", true},
    ExcludedCase{"outside_moved_root", "/proc", "/tmp/fake", false},
    ExcludedCase{"sibling_of_moved_root", "/tmp/fakeproc", "/tmp/fake", false},
    ExcludedCase{"invalid_utf8", "/dev\xff", "/", false}),
    [](const testing::TestParamInfo<ExcludedCase>& info) { return info.param.name; });

TEST(PseudoFileSystems, CoverEverythingBelowThem)
{
    EXPECT_TRUE(is_pseudo_file_system_path("/proc"));
    EXPECT_TRUE(is_pseudo_file_system_path("/proc/self/fd"));
    EXPECT_TRUE(is_pseudo_file_system_path("/sys/../dev/shm"));
    EXPECT_TRUE(is_pseudo_file_system_path("/t/root/sys/kernel", "/t/root"));
    EXPECT_FALSE(is_pseudo_file_system_path("/home/a"));
    // Shares its first letters with "/proc" but is a different component, which a plain text
    // prefix test would miss.
    EXPECT_FALSE(is_pseudo_file_system_path("/processes"));
    EXPECT_FALSE(is_pseudo_file_system_path("/"));
}

struct SkippedCase {
    const char* name;
    std::string_view path;
    bool skipped;
};
void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }
class SkippedFile : public testing::TestWithParam<SkippedCase> {};

TEST_P(SkippedFile, LeavesOutBundleAndSystemFiles)
{
    // Takes the name after the last slash: in "/Users/a/.DS_Store" that slash is at index 8, so
    // the name starts at 9.
    const std::string_view path = GetParam().path;
    EXPECT_EQ(is_skipped_file(path, path.substr(path.rfind('/') + 1)), GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(Table, SkippedFile, testing::Values(
    SkippedCase{"bundle_contents", "/Applications/X.app/Contents/Info.plist", true},
    SkippedCase{"photos_library", "/Users/a/Pictures/Photos Library.photoslibrary/resources/1.jpg", true},
    SkippedCase{"system_library", "/usr/lib/libz.dylib", true},
    SkippedCase{"finder_file", "/Users/a/.DS_Store", true},
    SkippedCase{"local_lib", "/usr/local/lib/x", false},
    SkippedCase{"lookalike_folder", "/Users/a/Library/Application Supportx/y", false}),
    [](const testing::TestParamInfo<SkippedCase>& info) { return info.param.name; });

struct PrefixCase {
    const char* name;
    std::string_view path;
    std::vector<std::string> prefixes;
    bool matches;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }
class PathStartsWithAny : public testing::TestWithParam<PrefixCase> {};

TEST_P(PathStartsWithAny, ComparesFoldedComponents)
{
    EXPECT_EQ(path_starts_with_any(GetParam().path, GetParam().prefixes), GetParam().matches);
}

// Whole components are compared, so "/Users/A/Doc" is no prefix of "/Users/A/Docs", and a path
// counts as inside itself. An empty entry matches nothing, although the empty string begins every
// text. In the last row a capital sigma lower-cases on its own to the ordinary small sigma while
// the prefix ends in the final form, so folding must bring them to one letter.
INSTANTIATE_TEST_SUITE_P(Table, PathStartsWithAny, testing::Values(
    PrefixCase{"case_ignored", "/Users/A/Docs", {"/users/a"}, true},
    PrefixCase{"partial_component", "/Users/A/Docs", {"/Users/A/Doc"}, false},
    PrefixCase{"only_empty_entry", "/Users/A/Docs", {""}, false},
    PrefixCase{"empty_list", "/Users/A/Docs", {}, false},
    PrefixCase{"itself", "/Users/a/Secret", {"/users/a/secret/"}, true},
    PrefixCase{"parent_is_not_inside", "/Users/a", {"/Users/a/Secret"}, false},
    PrefixCase{"repeated_separators_and_dots", "/Users//a/./Secret/x", {"/Users/a/Secret"}, true},
    PrefixCase{"unicode_case", "/Users/a/ÉTÉ/x", {"/users/a/été"}, true},
    PrefixCase{"final_sigma", "/Users/a/ΟΔΟΣ", {"/users/a/οδος"}, true}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::storage
