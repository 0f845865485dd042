#include "storage/scan_json.h"

#include <array>
#include <charconv>
#include <vector>

#include "core/text.h"

namespace brisklane::storage {
namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

void append_number(std::string& out, std::uint64_t value)
{
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

void append_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

// Everything of a node up to and including the "children" key.
void append_node_head(std::string& out, const ScanTree& tree, const ScanNode& node, std::string_view path,
    std::string_view name, bool is_root)
{
    out.append(R"({"path":)");
    append_json_string(out, path);
    out.append(R"(,"name":)");
    append_json_string(out, name);
    out.append(R"(,"size":)");
    append_number(out, node.size);
    out.append(R"(,"allocation_size":)");
    append_number(out, node.allocation_size);
    out.append(R"(,"is_dir":)");
    append_bool(out, node.is_dir);
    out.append(R"(,"modified":)");
    if (const auto modified = node.modified_unix())
        append_number(out, *modified);
    else
        out.append("null");
    out.append(R"(,"category":")").append(category_name(node.category)).append("\"");
    out.append(R"(,"inaccessible":)");
    append_bool(out, node.inaccessible);
    out.append(R"(,"fda_skipped":)");
    append_bool(out, is_root && tree.fda_skipped);
    out.append(R"(,"cloud_skipped_bytes":)");
    append_number(out, is_root ? tree.cloud_skipped_bytes : 0);
    out.append(R"(,"cloud_skipped_files":)");
    append_number(out, is_root ? tree.cloud_skipped_files : 0);
    if (node.is_protected)
        out.append(R"(,"protected":true)");
    out.append(R"(,"children":)");
}

}  // namespace

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain_from, i - plain_from));
        plain_from = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(plain_from));
    out.push_back('"');
}

std::expected<void, std::string> write_scan_json(const ScanTree& tree, const JsonChunkSink& sink)
{
    struct Frame {
        const ScanNode* node;
        std::uint32_t next_child;
        std::size_t path_length;
    };
    std::string path = tree.root_path();
    if (!core::is_valid_utf8(path))
        return std::unexpected(std::string(kInvalidUtf8Path));

    std::string out;
    out.reserve(kFlushBytes * 2);
    const auto open_node = [&](const ScanNode& node, bool is_root) -> bool {
        const std::string_view raw = node.name_bytes();
        if (!core::is_valid_utf8(raw))
            return false;
        append_node_head(out, tree, node, path, raw, is_root);
        if (!node.is_dir) {
            out.append("null}");
            return true;
        }
        out.push_back('[');
        return true;
    };

    std::vector<Frame> stack;
    // The root's display name is already text; only the path can fail there.
    append_node_head(out, tree, tree.root(), path, tree.root().name_bytes(), true);
    if (!tree.root().is_dir)
        out.append("null}");
    else {
        out.push_back('[');
        stack.push_back({&tree.root(), 0, path.size()});
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child == top.node->child_count) {
            out.append("]}");
            stack.pop_back();
            continue;
        }
        if (top.next_child > 0)
            out.push_back(',');
        const ScanNode& child = top.node->children[top.next_child++];
        path.resize(top.path_length);
        append_path_component(path, child.name_bytes());
        if (!open_node(child, false))
            return std::unexpected(std::string(kInvalidUtf8Path));
        if (child.is_dir)
            stack.push_back({&child, 0, path.size()});
        if (out.size() >= kFlushBytes) {
            sink(out);
            out.clear();
        }
    }
    sink(out);
    return {};
}

// Measured first, then written into one allocation of the exact size: a text grown by doubling
// holds its old and its new buffer at once at every step, so the largest reply (a detailed tree
// of hundreds of megabytes) would briefly need twice its size or more.
std::expected<std::size_t, std::string> scan_json_size(const ScanTree& tree)
{
    std::size_t length = 0;
    auto measured = write_scan_json(tree, [&](std::string_view piece) { length += piece.size(); });
    if (!measured)
        return std::unexpected(measured.error());
    return length;
}

std::expected<std::string, std::string> scan_json_text(const ScanTree& tree)
{
    const auto length = scan_json_size(tree);
    if (!length)
        return std::unexpected(length.error());
    std::string text;
    text.reserve(*length);
    (void)write_scan_json(tree, [&](std::string_view piece) { text.append(piece); });
    return text;
}

}  // namespace brisklane::storage
