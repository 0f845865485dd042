#include "storage/scan_json.h"

#include <array>
#include <charconv>
#include <vector>

#include "core/wire_path.h"

namespace brisklane::storage {
namespace {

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

// The length of what append_json_string writes for `text`.
std::size_t json_string_length(std::string_view text) noexcept
{
    std::size_t length = 2;  // the quotes
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != '"' && c != '\\')
            length += 1;
        else if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            length += 2;
        else
            length += 6;  // \u00XX
    }
    return length;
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

void write_scan_json(const ScanTree& tree, const JsonChunkSink& sink)
{
    struct Frame {
        const ScanNode* node;
        std::uint32_t next_child;
        std::size_t path_length;
    };
    // The path is kept in its wire form: escaping works byte by byte and never across a '/', so
    // a parent's wire form joined with a name's is the wire form of the joined bytes.
    std::string path = core::wire_path(tree.root_path());
    std::string scratch;

    std::string out;
    out.reserve(kScanChunkBytes * 2);
    const auto open_node = [&](const ScanNode& node, std::string_view name, bool is_root) {
        append_node_head(out, tree, node, path, name, is_root);
        out.append(node.is_dir ? "[" : "null}");
    };

    std::vector<Frame> stack;
    open_node(tree.root(), wire_name(tree.root().name_bytes(), scratch), true);
    if (tree.root().is_dir)
        stack.push_back({&tree.root(), 0, path.size()});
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
        const std::string_view name = wire_name(child.name_bytes(), scratch);
        path.resize(top.path_length);
        append_path_component(path, name);
        open_node(child, name, false);
        if (child.is_dir)
            stack.push_back({&child, 0, path.size()});
        if (out.size() >= kScanChunkBytes) {
            sink(out);
            out.clear();
        }
    }
    sink(out);
}

// Measured first, then written into one allocation of the exact size: a text grown by doubling
// holds its old and its new buffer at once at every step, so the largest reply (a detailed tree
// of hundreds of megabytes) would briefly need twice its size or more.
//
// Counted without joining a single path: a child's escaped path is its folder's plus one
// separator (unless the folder's ends in one) plus its escaped name, since neither form of
// escaping works across a '/'. Every node's path is spelled out in the text, so the text of a
// deep chain grows with the square of its depth; its length is still found in time linear in
// the tree, and a caller that takes another form never pays for the text.
std::size_t scan_json_size(const ScanTree& tree)
{
    struct Frame {
        const ScanNode* node;
        std::uint32_t next_child;
        std::size_t path_length;  // escaped, without the quotes
        bool path_ends_with_separator;
    };
    std::string head;
    std::string scratch;
    // The node's text but for its path and its children's own text.
    const auto own_length = [&](const ScanNode& node, std::string_view name, bool is_root) {
        head.clear();
        append_node_head(head, tree, node, {}, name, is_root);
        const std::size_t list = node.child_count == 0 ? 3 : 2 + node.child_count;  // "[", "]}", commas
        return head.size() + (node.is_dir ? list : std::string_view("null}").size());
    };

    const std::string root_path = core::wire_path(tree.root_path());
    const std::size_t root_path_length = json_string_length(root_path) - 2;
    std::size_t length = own_length(tree.root(), wire_name(tree.root().name_bytes(), scratch), true) + root_path_length;
    std::vector<Frame> stack;
    if (tree.root().is_dir)
        stack.push_back({&tree.root(), 0, root_path_length, root_path.ends_with('/')});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child == top.node->child_count) {
            stack.pop_back();
            continue;
        }
        const ScanNode& child = top.node->children[top.next_child++];
        const std::string_view name = wire_name(child.name_bytes(), scratch);
        const bool separator = top.path_length > 0 && !top.path_ends_with_separator;
        const std::size_t path_length = top.path_length + (separator ? 1 : 0) + json_string_length(name) - 2;
        const bool ends_with_separator = name.empty() ? (separator || top.path_ends_with_separator) : name.ends_with('/');
        length += own_length(child, name, false) + path_length;
        if (child.is_dir)
            stack.push_back({&child, 0, path_length, ends_with_separator});
    }
    return length;
}

std::string scan_json_text(const ScanTree& tree)
{
    std::string text;
    text.reserve(scan_json_size(tree));
    write_scan_json(tree, [&](std::string_view piece) { text.append(piece); });
    return text;
}

std::string_view wire_name(std::string_view raw, std::string& scratch)
{
    if (!core::needs_wire_escape(raw))
        return raw;
    scratch = core::wire_path(raw);
    return scratch;
}

}  // namespace brisklane::storage
