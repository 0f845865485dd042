#include "platform/swap_usage.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_sum.h"  // header only: the platform layer links nothing above it

namespace brisklane::platform {
namespace {

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::optional<std::string> read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

std::optional<std::uint64_t> read_number(std::string_view word)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < line.size()) {
        start = line.find_first_not_of(" \t", start);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        out.push_back(line.substr(start, end - start));
        start = end;
    }
    return out;
}

// The kB value of the meminfo line "<name>:   <n> kB".
std::optional<std::uint64_t> meminfo_field(std::string_view text, std::string_view name)
{
    for (const std::string_view line : split_lines(text)) {
        const auto parts = words(line);
        if (parts.size() >= 2 && parts[0].size() == name.size() + 1 && parts[0].starts_with(name) && parts[0].ends_with(':'))
            return read_number(parts[1]);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_proc_swaps(std::string_view text)
{
    const auto lines = split_lines(text);
    if (lines.empty() || !lines.front().starts_with("Filename"))
        return std::nullopt;
    std::uint64_t used_kib = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto parts = words(lines[i]);
        if (parts.empty())
            continue;
        // Filename Type Size Used Priority; the file name escapes its blanks as \040.
        if (parts.size() < 5)
            return std::nullopt;
        const auto used = read_number(parts[3]);
        if (!used)
            return std::nullopt;
        used_kib = core::saturating_add(used_kib, *used);
    }
    return core::saturating_mul(used_kib, 1024);
}

std::optional<std::uint64_t> parse_meminfo_swap_used(std::string_view text)
{
    const auto total = meminfo_field(text, "SwapTotal");
    const auto free = meminfo_field(text, "SwapFree");
    if (!total || !free)
        return std::nullopt;
    return core::saturating_mul(core::saturating_sub(*total, *free), 1024);
}

std::optional<std::uint64_t> swap_used_bytes(const std::filesystem::path& proc_root)
{
    if (const auto swaps = read_text(proc_root / "swaps"))
        if (const auto used = parse_proc_swaps(*swaps))
            return used;
    if (const auto meminfo = read_text(proc_root / "meminfo"))
        return parse_meminfo_swap_used(*meminfo);
    return std::nullopt;
}

}  // namespace brisklane::platform
