#include "storage/gitignore.h"

#include <sys/stat.h>

#include <functional>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/file_read.h"
#include "core/text.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using Kind = IgnoreToken::Kind;

std::u32string decode(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

// A "[" class starting at `at` (just past the "["): the token and the index after its "]", or
// nothing when the text ends first.
std::optional<std::pair<IgnoreToken, std::size_t>> parse_class(const std::u32string& text, std::size_t at)
{
    IgnoreToken token{.kind = Kind::Class};
    if (at < text.size() && (text[at] == U'^' || text[at] == U'!')) {
        token.negated = true;
        ++at;
    }
    while (at < text.size()) {
        if (text[at] == U']')
            return std::pair{std::move(token), at + 1};
        if (at + 2 < text.size() && text[at + 1] == U'-' && text[at + 2] != U']') {
            token.ranges.emplace_back(text[at], text[at + 2]);
            at += 3;
        } else {
            token.members.push_back(text[at++]);
        }
    }
    return std::nullopt;
}

std::vector<IgnoreToken> tokenize(const std::u32string& text)
{
    std::vector<IgnoreToken> tokens;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (c == U'*' && i + 1 < text.size() && text[i + 1] == U'*') {
            const bool slash = i + 2 < text.size() && text[i + 2] == U'/';
            tokens.push_back(IgnoreToken{.kind = slash ? Kind::DoubleStarSlash : Kind::DoubleStar});
            i += slash ? 3 : 2;
        } else if (c == U'*') {
            tokens.push_back(IgnoreToken{.kind = Kind::Star});
            ++i;
        } else if (c == U'?') {
            tokens.push_back(IgnoreToken{.kind = Kind::AnyCharacter});
            ++i;
        } else if (c == U'/') {
            tokens.push_back(IgnoreToken{.kind = Kind::Separator});
            ++i;
        } else if (auto cls = c == U'[' ? parse_class(text, i + 1) : std::nullopt) {
            tokens.push_back(std::move(cls->first));
            i = cls->second;
        } else {
            tokens.push_back(IgnoreToken{.kind = Kind::Literal, .character = c});
            ++i;
        }
    }
    return tokens;
}

bool in_class(const IgnoreToken& token, char32_t c)
{
    bool member = false;
    for (const char32_t m : token.members)
        member = member || m == c;
    for (const auto& [low, high] : token.ranges)
        member = member || (low <= c && c <= high);
    return member != token.negated;
}

using Accept = std::function<bool(std::size_t)>;

bool match_at(const std::vector<IgnoreToken>& tokens, std::size_t t, const std::u32string& text, std::size_t pos,
              const Accept& accept)
{
    if (t == tokens.size())
        return accept(pos);
    const IgnoreToken& token = tokens[t];
    const bool more = pos < text.size();
    switch (token.kind) {
    case Kind::Literal: return more && text[pos] == token.character && match_at(tokens, t + 1, text, pos + 1, accept);
    case Kind::Separator: return more && text[pos] == U'/' && match_at(tokens, t + 1, text, pos + 1, accept);
    case Kind::AnyCharacter: return more && text[pos] != U'/' && match_at(tokens, t + 1, text, pos + 1, accept);
    case Kind::Class:
        return more && text[pos] != U'/' && in_class(token, text[pos]) && match_at(tokens, t + 1, text, pos + 1, accept);
    case Kind::Star:
    case Kind::DoubleStar:
        for (std::size_t k = pos;; ++k) {
            if (match_at(tokens, t + 1, text, k, accept))
                return true;
            if (k >= text.size() || (token.kind == Kind::Star && text[k] == U'/'))
                return false;
        }
    case Kind::DoubleStarSlash:
        if (match_at(tokens, t + 1, text, pos, accept))
            return true;
        for (std::size_t k = pos; k < text.size(); ++k)
            if (text[k] == U'/' && match_at(tokens, t + 1, text, k + 1, accept))
                return true;
        return false;
    }
    return false;
}

bool rule_matches(const IgnoreRule& rule, const std::u32string& relative, bool is_folder)
{
    // A folder-only rule reaches a file only through one of the file's leading folders.
    const Accept accept = [&relative, file_needs_folder = rule.dir_only && !is_folder](std::size_t end) {
        if (end < relative.size())
            return relative[end] == U'/';
        return !file_needs_folder;
    };
    if (match_at(rule.tokens, 0, relative, 0, accept))
        return true;
    if (rule.anchored)
        return false;
    for (std::size_t i = 0; i < relative.size(); ++i)
        if (relative[i] == U'/' && match_at(rule.tokens, 0, relative, i + 1, accept))
            return true;
    return false;
}

// `path` relative to `folder`, components joined by "/", or nothing when it does not lie below it.
std::optional<std::string> relative_below(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return std::nullopt;
    std::string out;
    for (; p != path.end(); ++p) {
        if (p->empty())
            continue;
        if (!out.empty())
            out += '/';
        out += p->native();
    }
    return out;
}

bool has_git_entry(const fs::path& folder)
{
    struct stat st {};
    return ::stat((folder / ".git").c_str(), &st) == 0;
}

}  // namespace

std::optional<IgnoreRule> parse_ignore_line(std::string_view line)
{
    std::u32string text = decode(line);
    while (!text.empty() && u_isUWhiteSpace(static_cast<UChar32>(text.back())))
        text.pop_back();
    if (text.empty() || text.front() == U'#')
        return std::nullopt;
    IgnoreRule rule;
    if (text.front() == U'!') {
        rule.negated = true;
        text.erase(0, 1);
    }
    if (text.size() >= 2 && text[0] == U'\\' && (text[1] == U'#' || text[1] == U'!'))
        text.erase(0, 1);
    rule.dir_only = !text.empty() && text.back() == U'/';
    while (!text.empty() && text.back() == U'/')
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    const std::size_t first_other = text.find_first_not_of(U'/');
    rule.anchored = first_other != 0 || text.find(U'/', first_other) != std::u32string::npos;
    text.erase(0, first_other);
    rule.tokens = tokenize(text);
    return rule;
}

std::vector<IgnoreRule> parse_ignore_file(std::string_view text)
{
    std::vector<IgnoreRule> rules;
    if (!core::is_valid_utf8(text))
        return rules;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (auto rule = parse_ignore_line(line))
            rules.push_back(std::move(*rule));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return rules;
}

std::optional<RepoIgnores> load_repo_gitignores(const fs::path& path)
{
    std::vector<fs::path> chain;
    for (fs::path folder = path;; folder = folder.parent_path()) {
        chain.push_back(folder);
        if (has_git_entry(folder))
            break;
        if (folder == folder.parent_path() || folder.empty())
            return std::nullopt;
    }
    RepoIgnores repo{.root = chain.back(), .files = {}};
    for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
        auto text = core::read_file(*folder / ".gitignore");
        if (!text)
            continue;
        auto rules = parse_ignore_file(*text);
        if (!rules.empty())
            repo.files.push_back(IgnoreFileRules{.folder = *folder, .rules = std::move(rules)});
    }
    return repo;
}

bool is_path_ignored(const std::vector<IgnoreFileRules>& files, const fs::path& path, bool is_folder)
{
    bool ignored = false;
    for (const auto& file : files) {
        const auto relative = relative_below(path, file.folder);
        if (!relative || relative->empty())
            continue;
        const std::u32string text = decode(*relative);
        for (const auto& rule : file.rules)
            if (rule_matches(rule, text, is_folder))
                ignored = !rule.negated;
    }
    return ignored;
}

}  // namespace brisklane::storage
