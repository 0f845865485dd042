/*
 * Builds small folder trees, scans them and checks which entries flatten_scan_tree turns into rows
 * and how largest_items filters and limits them. Sizes come from make_apparent, and names keeps
 * the order of the rows, so comparing whole lists checks the ranking too. One test goes through
 * scan_largest_items on a fake home instead, and the last one formats a hand-made row without a
 * scan.
 */
#include "storage/largest_items.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A file with a large apparent size but a written tail byte, so it stays listed.
void make_apparent(const fs::path& path, std::uint64_t size)
{
    // The size must be at least 1, since the tail byte goes to offset size - 1. Mode "r+" keeps
    // the length just set, where "w" would cut the file to nothing.
    testing_support::write_file_of_size(path, size, testing_support::Fill::Sparse);
    FILE* f = std::fopen(path.c_str(), "r+");
    std::fseek(f, static_cast<long>(size - 1), SEEK_SET);
    std::fputc('x', f);
    std::fclose(f);
}

ScanTree scan_full(const fs::path& root)
{
    ScanOptions options;
    options.root = root.string();
    auto tree = scan_tree(options);
    // The helper returns a value, so it can't use ASSERT; the exception ends the test and carries
    // the scan's error text.
    if (!tree)
        throw std::runtime_error(tree.error());
    return std::move(*tree);
}

std::vector<std::string> names(const std::vector<FileItem>& items)
{
    std::vector<std::string> out;
    for (const FileItem& i : items)
        out.push_back(i.name);
    return out;
}

const OfferCheck allow_all = [](const std::string&) { return true; };

struct WrapperCase {
    const char* name;
    std::uint64_t inner_bytes;
    bool outer_is_row;
};
void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.name; }
class ThinWrapper : public testing::TestWithParam<WrapperCase> {};

TEST_P(ThinWrapper, FolderAroundOneBigChildIsNoRow)
{
    // The two files always add up to kTotal, so inner_bytes alone sets B's share of A. With
    // 9,600,000 in B, 400,000 is left for "rest" and A is dropped; with 9,400,000, 600,000 is left
    // and A stays a row. The big file is listed either way.
    constexpr std::uint64_t kTotal = 10'000'000;
    const TempDir dir;
    make_apparent(dir.path() / "A" / "B" / "big", GetParam().inner_bytes);
    make_apparent(dir.path() / "A" / "rest", kTotal - GetParam().inner_bytes);

    const auto rows = names(flatten_scan_tree(scan_full(dir.path())));
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "A") != rows.end(), GetParam().outer_is_row);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "big"), rows.end());
}

INSTANTIATE_TEST_SUITE_P(Table, ThinWrapper, testing::Values(
    WrapperCase{"inner_holds_96_percent", 9'600'000, false},
    WrapperCase{"inner_holds_94_percent", 9'400'000, true}),
    [](const testing::TestParamInfo<WrapperCase>& info) { return info.param.name; });

TEST(LargestItems, EmptyFolderIsARowAndAFileRootGivesNone)
{
    const TempDir dir;
    fs::create_directories(dir.path() / "empty");
    testing_support::write_file_of_size(dir.path() / "f", 10);
    EXPECT_EQ(names(flatten_scan_tree(scan_full(dir.path()))), (std::vector<std::string>{"f", "empty"}));
    EXPECT_TRUE(flatten_scan_tree(scan_full(dir.path() / "f")).empty());
}

TEST(LargestItems, LimitCountsOnlyOfferedRows)
{
    const TempDir dir;
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    for (int i = 1; i <= 5; ++i)
        make_apparent(dir.path() / fmt::format("f{}", i), 100000 * static_cast<std::uint64_t>(i));
    // The files run from 100,000 bytes (f1) to 500,000 (f5), so the ranking is f5 down to f1.
    const ScanTree tree = scan_full(dir.path());

    EXPECT_EQ(names(largest_items(tree, 0, allow_all)), std::vector<std::string>{"f5"}) << "a limit of 0 means 1";
    const OfferCheck refuse_f5 = [](const std::string& p) { return !p.ends_with("/f5"); };
    // A refused row uses up no place: f5 is passed over and the limit of 2 is still filled, by f4
    // and f3.
    EXPECT_EQ(names(largest_items(tree, 2, refuse_f5)), (std::vector<std::string>{"f4", "f3"}));
    EXPECT_EQ(largest_items(tree, std::nullopt, allow_all).size(), 5u);
}

TEST(LargestItems, HomeFoldersThemselvesAreNeverOffered)
{
    const testing_support::FakeHome home;
    make_apparent(home.path() / "Documents" / "report.pdf", 5'000'000);
    auto rows = scan_largest_items({.path = "~", .limit = 3});
    ASSERT_TRUE(rows) << rows.error();
    const auto listed = names(*rows);
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "Documents"), listed.end());
    // Leaving out the folder doesn't hide what is in it.
    EXPECT_NE(std::find(listed.begin(), listed.end(), "report.pdf"), listed.end());
}

TEST(LargestItems, RowJsonKeepsTheRecordOrder)
{
    // No modified time is set here, so the key is still written, with null.
    const FileItem item{.path = "/a/b.mp4", .name = "b.mp4", .size = 5, .is_dir = false, .category = FileCategory::Video};
    EXPECT_EQ(core::Json(item).dump(),
        R"({"path":"/a/b.mp4","name":"b.mp4","size":5,"is_dir":false,"category":"video","modified":null})");
}

}  // namespace
}  // namespace brisklane::storage
