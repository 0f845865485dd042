// The property-list reader (XML and binary) for bundles, launch jobs and the system's lists:
// every accessor of every node is asked, as the readers built on it do.
#include "core/property_list.h"
#include "fuzz_support.h"

using namespace brisklane;

namespace {

// Deeper than any list we read; the walk stops there so the harness's own recursion stays small.
constexpr int walk_depth = 64;

void walk(const core::PlistNode& node, int depth)
{
    (void)node.kind();
    (void)node.string();
    (void)node.boolean();
    (void)node.data();
    (void)node.date_unix();
    (void)node.uid();
    (void)node.string_member("CFBundleIdentifier");
    if (depth == walk_depth)
        return;
    for (const auto& [key, member] : node.members()) {
        fuzz::require(node.member(key.c_str()).has_value() || key.find('\0') != std::string::npos,
                      "a listed member can be looked up");
        walk(member, depth + 1);
    }
    for (const auto& element : node.elements())
        walk(element, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto document = core::PlistDocument::parse(fuzz::as_text(data, size));
    if (document)
        walk(document->root(), 0);
    return 0;
}
