/*
 * Turns the filter list a page sends into typed filters and, separately, an extension into a glob
 * that ignores letter case. The reader drops what does not fit instead of failing, so its result
 * may be empty but holds no filter without extensions.
 */
#include "shell/file_filters.h"

#include <algorithm>

namespace brisklane::shell {
namespace {

// std::isalnum would follow the locale and is undefined for negative char values; plain ranges
// avoid both.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only such runs: the extension becomes part of a glob, where '*', '[' or '/' would change
// what the dialog offers.
bool is_plain_extension(const core::Json& value)
{
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return !text.empty() && std::ranges::all_of(text, is_ascii_alnum);
}

}  // namespace

std::vector<FileFilter> read_file_filters(const core::Json& args)
{
    std::vector<FileFilter> filters;
    const auto listed = args.find("filters");
    if (listed == args.end() || !listed->is_array())
        return filters;
    for (const core::Json& entry : *listed) {
        if (!entry.is_object())
            continue;
        const auto name = entry.find("name");
        const auto extensions = entry.find("extensions");
        if (name == entry.end() || !name->is_string() || extensions == entry.end() || !extensions->is_array())
            continue;
        FileFilter filter{name->get<std::string>(), {}};
        for (const core::Json& extension : *extensions)
            if (is_plain_extension(extension))
                filter.extensions.push_back(extension.get<std::string>());
        // A filter whose extensions were all dropped would match no file, so it is left out as a
        // whole.
        if (!filter.extensions.empty())
            filters.push_back(std::move(filter));
    }
    return filters;
}

std::string any_case_pattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (const char c : extension) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // A character with one form, such as a digit, stays bare: "mp3" gives "*.[mM][pP]3".
        if (lower == upper) {
            pattern += c;
            continue;
        }
        pattern += '[';
        pattern += lower;
        pattern += upper;
        pattern += ']';
    }
    return pattern;
}

}  // namespace brisklane::shell
