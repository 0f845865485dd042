#include "storage/scan_json.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.h"
#include "storage/scanner.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file_of_size;

// The reply as our JSON library writes it, built the plain recursive way (small trees only).
core::Json reference(const ScanTree& tree, const ScanNode& node, const std::string& path, bool is_root)
{
    core::Json out;
    out["path"] = path;
    out["name"] = std::string(node.name_bytes());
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
    fs::create_directory(dir.path() / "empty");
    testing_support::set_mtime(dir.path() / "été" / "doc.pdf", -86400);
    ScanOptions options;
    options.root = dir.path().string();
    options.protected_paths = {(dir.path() / "secret").string()};
    auto tree = scan_tree(options);
    ASSERT_TRUE(tree) << tree.error();
    tree->cloud_skipped_bytes = 7;

    auto text = scan_json_text(*tree);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, reference(*tree, tree->root(), tree->root_path(), true).dump());
    EXPECT_NE(text->find(R"("modified":null)"), std::string::npos) << "a time before 1970 is null";
    EXPECT_NE(text->find(R"("protected":true,"children":[])"), std::string::npos);
    EXPECT_NE(text->find(R"("children":null)"), std::string::npos);
}

TEST(ScanJson, PathThatIsNotUtf8FailsTheWholeReply)
{
    const TempDir dir;
    write_file_of_size(dir.path() / "ok" / "bad\xff" / "f", 10);
    ScanOptions options;
    options.root = dir.path().string();
    auto tree = scan_tree(options);
    ASSERT_TRUE(tree) << tree.error();
    auto text = scan_json_text(*tree);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), kInvalidUtf8Path);
}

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
