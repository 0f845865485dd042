#include "storage/scan_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "core/wire_path.h"
#include "storage/scan_json.h"
#include "storage/scanner.h"
#include "support/fake_home.h"
#include "support/source_fixture.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedCurrentFolder;
using testing_support::TempDir;
using testing_support::write_file_of_size;

std::string write_binary(const ScanTree& tree, const ScanBinaryLayout& layout)
{
    std::string out;
    write_scan_binary(tree, layout, [&](std::string_view piece) { out.append(piece); });
    return out;
}

template <typename T>
T read_at(const std::string& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::size_t record_at(std::uint32_t index) { return kScanBinaryHeaderBytes + std::size_t{index} * kScanBinaryRecordBytes; }

// Scans a fresh tree under the current folder, by a relative root, so its paths are the same on
// every machine.
ScanTree scan_relative(const std::string& root)
{
    ScanOptions options;
    options.root = root;
    auto tree = scan_tree(options);
    EXPECT_TRUE(tree) << tree.error();
    return std::move(*tree);
}

// Children by name, so the order no longer depends on the file system's listing.
void sort_by_name(ScanNode& node)
{
    std::sort(node.children, node.children + node.child_count,
        [](const ScanNode& a, const ScanNode& b) { return a.name_bytes() < b.name_bytes(); });
    for (ScanNode& child : std::span(node.children, node.child_count))
        sort_by_name(child);
}

TEST(ScanBinary, RecordsAreBreadthFirstWithConsecutiveChildren)
{
    const TempDir dir;
    const ScopedCurrentFolder here(dir.path());
    write_file_of_size("top/a/deep/f1", 10);
    write_file_of_size("top/a/f2", 4000);
    write_file_of_size("top/b/f3", 20);
    write_file_of_size("top/f4", 5);
    ScanTree tree = scan_relative("top");
    sort_by_name(tree.root());

    const auto layout = measure_scan_binary(tree);
    ASSERT_TRUE(layout) << layout.error();
    const std::string bytes = write_binary(tree, *layout);
    ASSERT_EQ(bytes.size(), layout->size_bytes());
    EXPECT_EQ(read_at<std::uint32_t>(bytes, 0), kScanBinaryMagic);
    ASSERT_EQ(read_at<std::uint32_t>(bytes, 4), 8u);  // top, a, b, f4, deep, f2, f3, f1

    // Record: name start, first child, child count, folder flag.
    struct Expected {
        const char* name;
        std::uint32_t first_child;
        std::uint32_t child_count;
        bool folder;
    };
    const Expected expected[] = {{"top", 1, 3, true}, {"a", 4, 2, true}, {"b", 6, 1, true}, {"f4", 7, 0, false},
        {"deep", 7, 1, true}, {"f2", 8, 0, false}, {"f3", 8, 0, false}, {"f1", 8, 0, false}};
    // The names come last; being ASCII, they take as many bytes as UTF-16 units.
    const std::string_view all_names = std::string_view(bytes).substr(bytes.size() - layout->name_units);
    EXPECT_EQ(all_names, "topabf4deepf2f3f1");
    for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(expected[i].name);
        const std::size_t at = record_at(i);
        const auto start = read_at<std::uint32_t>(bytes, at + 32);
        const auto end = i + 1 < 8 ? read_at<std::uint32_t>(bytes, record_at(i + 1) + 32) : layout->name_units;
        EXPECT_EQ(all_names.substr(start, end - start), expected[i].name);
        EXPECT_EQ(read_at<std::uint32_t>(bytes, at + 24), expected[i].first_child);
        EXPECT_EQ(read_at<std::uint32_t>(bytes, at + 28), expected[i].child_count);
        EXPECT_EQ((read_at<std::uint8_t>(bytes, at + 37) & 1) != 0, expected[i].folder);
    }
    EXPECT_EQ(read_at<double>(bytes, record_at(0)), 4035.0) << "a folder's size is its children's sum";
    EXPECT_EQ(read_at<double>(bytes, record_at(5)), 4000.0);
}

// Counting UTF-16 units is what lets the page slice each name out of one decoded text.
TEST(ScanBinary, CountsUtf16UnitsOfEachCharacterWidth)
{
    struct Case {
        const char* text;
        std::size_t units;
    };
    for (const Case c : {Case{"", 0}, Case{"plain", 5}, Case{"été", 3}, Case{"\u202Eevil", 5}, Case{"日本", 2},
             Case{"a\U0001F600b", 4}, Case{"\uFEFFbom", 4}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf16_units(c.text), c.units);
    }
}

// The text holds each name in its wire form, as the JSON text does, so the page decodes it as
// valid text and its name starts still count the units of what it decodes.
TEST(ScanBinary, NamesThatAreNotUtf8TravelInTheirWireForm)
{
    const TempDir dir;
    const ScopedCurrentFolder here(dir.path());
    write_file_of_size("top/bad\xFF/f", 10);
    const ScanTree tree = scan_relative("top");
    const auto layout = measure_scan_binary(tree);
    ASSERT_TRUE(layout) << layout.error();
    const std::string bytes = write_binary(tree, *layout);
    ASSERT_EQ(bytes.size(), layout->size_bytes());
    const std::string text = bytes.substr(kScanBinaryHeaderBytes + 3 * kScanBinaryRecordBytes);
    EXPECT_TRUE(text.ends_with(std::string("top") + core::wire_path("bad\xFF") + "f")) << "names in record order";
    EXPECT_EQ(layout->name_units, utf16_units("top") + utf16_units(core::wire_path("bad\xFF")) + 1);
}

// The names a disk can hand us at their worst, and the values around the edges of the form.
ScanTree hostile_tree()
{
    write_file_of_size("hostile/\u202Egnp.exe", 1);                 // right-to-left override
    write_file_of_size("hostile/\u2066isolate\u2069 \u200F", 2);     // isolates and a mark
    write_file_of_size("hostile/Grüße 日本 \U0001F600", 3);             // beyond the first plane
    write_file_of_size("hostile/\"quoted\" 'single' \\back", 4);
    write_file_of_size("hostile/line\nbreak\ttab\x01", 5);
    write_file_of_size("hostile/\uFEFFbom first", 6);
    std::string long_name;
    for (int i = 0; i < 127; ++i)
        long_name += "ü";  // 254 bytes, just under the longest name Linux allows
    write_file_of_size("hostile/sub/" + long_name, 8);
    write_file_of_size("hostile/sub/empty-to-be", 9);
    write_file_of_size("hostile/sub/caf\xE9", 11);          // Latin-1, not UTF-8
    write_file_of_size("hostile/sub/bad\xFF\xFEhalf\xE2\x82", 12);  // stray bytes, a cut sequence
    write_file_of_size("hostile/locked/inside", 10);
    fs::create_directory("hostile/unreadable");
    fs::create_directory("hostile/empty folder");

    // A root that ends in its separator, as "/" does: its children's paths add none.
    ScanTree tree = scan_relative("hostile/");
    sort_by_name(tree.root());
    tree.fda_skipped = true;
    tree.cloud_skipped_bytes = 5'242'880;
    tree.cloud_skipped_files = 1;
    // Sizes, times and kinds fixed by hand so the fixture is the same on every file system;
    // each child of the root gets a different category.
    std::uint8_t category = 0;
    std::int64_t modified = 1'700'000'000;
    for (ScanNode& child : std::span(tree.root().children, tree.root().child_count)) {
        child.allocation_size = child.size * 4096;
        child.modified = modified++;
        if (!child.is_dir)
            child.category = static_cast<FileCategory>(1 + category++ % 9);
        const std::string_view name = child.name_bytes();
        if (name == "locked") {
            child.is_protected = true;
            child.child_count = 0;
        }
        if (name == "unreadable")
            child.inaccessible = true;
        if (name.starts_with("\xEF\xBB\xBF"))
            child.modified = -1;  // before 1970: null
        if (name.starts_with("Gr")) {
            child.size = (std::uint64_t{1} << 60) + 1;  // above 2^53: both forms round it alike
            child.allocation_size = std::numeric_limits<std::uint64_t>::max();
        }
    }
    tree.root().modified = 1'600'000'000;
    tree.root().size = 123;
    tree.root().allocation_size = 456;
    ScanNode& sub = *std::find_if(tree.root().children, tree.root().children + tree.root().child_count,
        [](const ScanNode& n) { return n.name_bytes() == "sub"; });
    sub.modified = 1'500'000'000;
    for (ScanNode& child : std::span(sub.children, sub.child_count)) {
        child.modified = 1'400'000'000;
        child.allocation_size = 8192;
        if (child.name_bytes() == "empty-to-be")
            child.name_length = 0;  // no disk names a file so, but the form must carry it
    }
    return tree;
}

// The page's decoder is checked against these two files (ui/src/diskmap/scanBinary.test.ts):
// the JSON text every other caller gets and the binary form, both as this encoder writes them
// now. With BRISKLANE_UPDATE_FIXTURES set, the test writes them instead of comparing.
TEST(ScanBinary, HostileFixtureIsWhatTheEncoderWrites)
{
    const TempDir dir;
    const ScopedCurrentFolder here(dir.path());
    const ScanTree tree = hostile_tree();
    const auto layout = measure_scan_binary(tree);
    ASSERT_TRUE(layout) << layout.error();
    const std::string json = scan_json_text(tree);
    const std::map<std::string, std::string> written{
        {"scan_binary/hostile_tree.bin", write_binary(tree, *layout)}, {"scan_binary/hostile_tree.json", json}};
    for (const auto& [relative, bytes] : written) {
        SCOPED_TRACE(relative);
        if (std::getenv("BRISKLANE_UPDATE_FIXTURES") != nullptr) {
            std::ofstream(testing_support::source_fixture_path(relative), std::ios::binary) << bytes;
            continue;
        }
        EXPECT_EQ(testing_support::read_source_fixture(relative), bytes)
            << "the encoder changed; rerun with BRISKLANE_UPDATE_FIXTURES=1 and check the page's decoder";
    }
}

}  // namespace
}  // namespace brisklane::storage
