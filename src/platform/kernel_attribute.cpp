/*
 * Reads small kernel files as whole text, as a first line or as an integer, each form giving
 * nothing on failure. The integer form builds on the line form, which has already trimmed the end.
 */
#include "platform/kernel_attribute.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace brisklane::platform {

std::optional<std::string> read_kernel_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return text;
}

std::optional<std::string> read_attribute(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::string line;
    // A file with no bytes fails here, while one holding just a line feed gives an empty string.
    if (!std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::optional<std::int64_t> read_integer_attribute(const std::filesystem::path& path)
{
    auto text = read_attribute(path);
    if (!text || text->empty())
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The number must fill the line: "12 kB" stops after "12" and gives nothing, as does a value
    // beyond 64 bits.
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

}  // namespace brisklane::platform
