/*
 * Converts text to and from desktop entry syntax, with no file access. Writing has two layers: an
 * Exec argument is quoted first, then the finished value is escaped, so one backslash in an
 * argument ends up as four. Reading undoes only the escape layer; quotes and doubled percent signs
 * of an Exec value stay in the result.
 */
#include "platform/desktop_entry.h"

#include "platform/text_lines.h"

namespace brisklane::platform {
namespace {

constexpr std::string_view exec_reserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trim_blanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string unescape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has no partner and is kept; the test also keeps value[i
        // + 1] in range.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[i + 1]) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default: out.append(value.substr(i, 2)); break;
        }
        // Steps over the second character of the pair, so two backslashes and an n give one
        // backslash and an n, not a line feed.
        ++i;
    }
    return out;
}

}  // namespace

std::string desktop_entry_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ': out += i == 0 ? "\\s" : " "; break;
        default: out.push_back(text[i]); break;
        }
    }
    return out;
}

std::string desktop_entry_exec_argument(std::string_view argument)
{
    // Without quotes an empty argument would vanish between the joining spaces. The percent sign
    // is not in the reserved set, so 50% becomes 50%% with no quotes.
    const bool quoted = argument.empty() || argument.find_first_of(exec_reserved) != std::string_view::npos;
    std::string out;
    if (quoted)
        out.push_back('"');
    for (const char c : argument) {
        if (c == '%')
            out += "%%";
        else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += {'\\', c};
        else
            out.push_back(c);
    }
    if (quoted)
        out.push_back('"');
    return out;
}

std::map<std::string, std::string, std::less<>> desktop_entry_values(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> values;
    // Keys ahead of the first group header are skipped too.
    bool in_entry = false;
    for (const std::string_view raw : split_lines(text)) {
        const std::string_view line = trim_blanks(raw);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!in_entry || equals == std::string_view::npos)
            continue;
        // Trimming has to come before unescaping: a leading space written as \s would otherwise be
        // cut off. try_emplace leaves an existing key alone, so the first value wins.
        values.try_emplace(std::string(trim_blanks(line.substr(0, equals))), unescape(trim_blanks(line.substr(equals + 1))));
    }
    return values;
}

std::optional<bool> desktop_entry_boolean(std::string_view value)
{
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return std::nullopt;
}

}  // namespace brisklane::platform
