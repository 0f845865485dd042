#include "storage/scan_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/json.h"
#include "core/wire_path.h"
#include "storage/scanner.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file_of_size;

// The reply as our JSON library writes it, built the plain recursive way (small trees only), each
// path joined as bytes and then put in its wire form.
core::Json reference(const ScanTree& tree, const ScanNode& node, const std::string& path, bool is_root)
{
    core::Json out;
    out["path"] = core::wire_path(path);
    out["name"] = core::wire_path(node.name_bytes());
    out["size"] = node.size;
    out["allocation_size"] = node.allocation_size;
    out["is_dir"] = node.is_dir;
    out["modified"] = node.modified_unix() ? core::Json(*node.modified_unix()) : core::Json(nullptr);
    out["category"] = std::string(category_name(node.category));
    out["inaccessible"] = node.inaccessible;
    out["fda_skipped"] = is_root && tree.fda_skipped;
    out["cloud_skipped_bytes"] = is_root ? tree.cloud_skipped_bytes : 0;
    out["cloud_skipped_files"] = is_root ? tree.cloud_skipped_files : 0;
    if (node.is_protected)
        out["protected"] = true;
    if (!node.is_dir) {
        out["children"] = nullptr;
        return out;
    }
    out["children"] = core::Json::array();
    for (const ScanNode& child : node.child_span()) {
        std::string child_path = path;
        append_path_component(child_path, child.name_bytes());
        out["children"].push_back(reference(tree, child, child_path, false));
    }
    return out;
}

TEST(ScanJson, MatchesTheRecordsJsonForm)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "a \"quoted\"\tname" / "x.mp4", 3000);
    write_file_of_size(dir.path() / "été" / "doc.pdf", 10);
    write_file_of_size(dir.path() / "secret" / "f", 10);
    write_file_of_size(dir.path() / "caf\xE9" / "b" / "c" / "d" / "bad\xFF\xFE" / "f", 10);
    fs::create_directory(dir.path() / "empty");
    testing_support::set_mtime(dir.path() / "été" / "doc.pdf", -86400);
    ScanOptions options;
    options.root = dir.path().string();
    options.protected_paths = {(dir.path() / "secret").string()};
    auto tree = scan_tree(options);
    ASSERT_TRUE(tree) << tree.error();
    tree->cloud_skipped_bytes = 7;

    const std::string text = scan_json_text(*tree);
    EXPECT_EQ(text, reference(*tree, tree->root(), tree->root_path(), true).dump());
    EXPECT_NE(text.find(R"("modified":null)"), std::string::npos) << "a time before 1970 is null";
    EXPECT_NE(text.find(R"("protected":true,"children":[])"), std::string::npos);
    EXPECT_NE(text.find(R"("children":null)"), std::string::npos);
}

// A name that is not UTF-8 five levels down is listed like every other, and its path read back
// from the reply names the very bytes on disk; two names that differ only in such bytes stay two.
TEST(ScanJson, ListsNamesThatAreNotUtf8ByTheirExactBytes)
{
    const TempDir dir;
    const fs::path deep = dir.path() / "caf\xE9" / "b" / "c" / "d";
    write_file_of_size(deep / "bad\xFF" / "f", 10);
    write_file_of_size(deep / "bad\xFE" / "f", 20);
    write_file_of_size(dir.path() / "plain.txt", 30);
    ScanOptions options;
    options.root = dir.path().string();
    auto tree = scan_tree(options);
    ASSERT_TRUE(tree) << tree.error();

    const core::Json reply = core::Json::parse(scan_json_text(*tree));
    core::Json level = reply;
    for (const char* name : {"caf\xE9", "b", "c", "d"}) {
        const core::Json wire = core::wire_path(name);
        const auto child = std::ranges::find(level["children"], wire, [](const core::Json& n) { return n["name"]; });
        ASSERT_NE(child, level["children"].end()) << wire;
        level = *child;
    }
    ASSERT_EQ(level["children"].size(), 2u);
    for (const core::Json& node : level["children"]) {
        const auto bytes = core::path_from_wire(node["path"].get<std::string>());
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_TRUE(fs::is_directory(*bytes)) << node["path"];
        EXPECT_EQ(fs::path(*bytes).filename().native(), core::path_from_wire(node["name"].get<std::string>()).value());
    }
    EXPECT_NE(level["children"][0]["name"], level["children"][1]["name"]);
}

// The length is counted without writing the paths, so it is checked against the text itself on
// roots whose paths join differently: with and without a trailing separator, relative, a file,
// and names that need escaping as JSON or as wire text.
struct LengthCase {
    const char* name;
    const char* root;  // relative to the test's folder
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
class ScanJsonLength : public testing::TestWithParam<LengthCase> {};

TEST_P(ScanJsonLength, MeasuredLengthIsTheWrittenLength)
{
    const TempDir dir;
    const testing_support::ScopedCurrentFolder here(dir.path());
    write_file_of_size("top/a \"quoted\"\tname/x.mp4", 3000);
    write_file_of_size("top/ctl\x01\x1f/f", 10);
    write_file_of_size("top/caf\xE9/b/bad\xFF\xFE/f", 10);
    write_file_of_size("top/secret/f", 10);
    fs::create_directory("top/empty");
    ScanOptions options;
    options.root = GetParam().root;
    options.protected_paths = {(dir.path() / "top/secret").string()};
    auto tree = scan_tree(options);
    ASSERT_TRUE(tree) << tree.error();
    tree->cloud_skipped_files = 12345;

    std::size_t written = 0;
    write_scan_json(*tree, [&](std::string_view piece) { written += piece.size(); });
    EXPECT_EQ(scan_json_size(*tree), written);
}

INSTANTIATE_TEST_SUITE_P(Roots, ScanJsonLength, testing::Values(
    LengthCase{"folder", "top"},
    LengthCase{"trailing_separator", "top/"},
    LengthCase{"current_folder", "."},
    LengthCase{"escaped_root", "top/caf\xE9"},
    LengthCase{"file", "top/secret/f"}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST(ScanJson, EscapesLikeTheJsonLibrary)
{
    for (const std::string& text : {std::string("plain"), std::string("q\"b\\s/"), std::string("\b\f\n\r\t"),
             std::string("\x01\x1f\x7f", 3), std::string("nul\0in", 6), std::string("Grüße ✓")}) {
        std::string ours;
        append_json_string(ours, text);
        EXPECT_EQ(ours, core::Json(text).dump());
    }
}

}  // namespace
}  // namespace brisklane::storage
