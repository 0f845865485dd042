/*
 * Decides by plain recursion whether ignore rules cover a path. The path is cut to the part below
 * each rule file's folder and decoded to code points. Each rule is then tried at the starting
 * places it permits, and the last rule that matches settles the answer. The matcher holds only
 * references, so tokens and text must outlive the call.
 */
#include "support/ignore_oracle.h"

#include <algorithm>

#include "core/text.h"
#include "core/unicode_case.h"

namespace brisklane::testing_support {
namespace {

using storage::IgnoreToken;
using Kind = IgnoreToken::Kind;

struct Backtracker {
    const std::vector<IgnoreToken>& tokens;
    const std::u32string& text;
    bool end_before_slash;

    bool at_end_or_slash(std::size_t at) const
    {
        // An index equal to the length is valid and must be tested before indexing; a larger start
        // would read past the text.
        if (at == text.size())
            return !end_before_slash;
        return text[at] == U'/';
    }

    static bool in_class(const IgnoreToken& token, char32_t c)
    {
        const bool member = std::ranges::any_of(token.ranges, [c](const IgnoreToken::Range& r) { return r.low <= c && c <= r.high; });
        // With the range a-c, b is a member: a plain class accepts it and a negated one refuses
        // it.
        return member != token.negated;
    }

    bool match(std::size_t token, std::size_t at) const
    {
        // Stopping before a slash also counts, so the tokens of build match build/a.o at index 5,
        // and a rule on a folder reaches what lies inside.
        if (token == tokens.size())
            return at_end_or_slash(at);
        const IgnoreToken& t = tokens[token];
        const bool has_next = at < text.size();
        switch (t.kind) {
        case Kind::Literal: return has_next && text[at] == t.literal && match(token + 1, at + 1);
        case Kind::Separator: return has_next && text[at] == U'/' && match(token + 1, at + 1);
        case Kind::AnyChar: return has_next && text[at] != U'/' && match(token + 1, at + 1);
        case Kind::Class: return has_next && text[at] != U'/' && in_class(t, text[at]) && match(token + 1, at + 1);
        // The rest is tried before the slash test, so a star may take nothing or run up to a
        // slash, but not cross it.
        case Kind::Star:
            for (std::size_t end = at;; ++end) {
                if (match(token + 1, end))
                    return true;
                if (end == text.size() || text[end] == U'/')
                    return false;
            }
        case Kind::DoubleStar:
            for (std::size_t end = at; end <= text.size(); ++end)
                if (match(token + 1, end))
                    return true;
            return false;
        // Takes zero or more whole folders: in a/b/c from 0 the rest is tried at 0, 2 and 4.
        case Kind::DoubleStarSlash:
            if (match(token + 1, at))
                return true;
            for (std::size_t slash = at; slash < text.size(); ++slash)
                if (text[slash] == U'/' && match(token + 1, slash + 1))
                    return true;
            return false;
        }
        return false;
    }
};

// The names of `path` below `folder` joined by "/", or nothing when it does not lie below.
std::optional<std::string> relative_text(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::vector<std::string> p, f;
    for (const auto& part : path)
        if (!part.empty() && part != "/")
            p.push_back(part.string());
    for (const auto& part : folder)
        if (!part.empty() && part != "/")
            f.push_back(part.string());
    // Whole names are compared, so /home/ab is not below /home/a. Equal paths give an empty
    // string, which the caller skips.
    if (p.size() < f.size() || !std::equal(f.begin(), f.end(), p.begin()))
        return std::nullopt;
    std::string out;
    for (std::size_t i = f.size(); i < p.size(); ++i)
        out += (out.empty() ? "" : "/") + p[i];
    std::ranges::replace(out, '\\', '/');
    return out;
}

bool rule_matches(const storage::IgnoreRule& rule, const std::u32string& text, bool is_dir)
{
    // A folder-only rule can take a file only through a parent: build/ refuses the file build but
    // matches build/a.o before its slash.
    const bool end_before_slash = rule.dir_only && !is_dir;
    if (naive_match_ignore_pattern(rule.tokens, text, 0, end_before_slash))
        return true;
    if (rule.anchored)
        return false;
    // An unanchored rule may start at any name: build is found at index 4 of src/build/x.
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] == U'/' && naive_match_ignore_pattern(rule.tokens, text, at + 1, end_before_slash))
            return true;
    return false;
}

}  // namespace

bool naive_match_ignore_pattern(const std::vector<IgnoreToken>& tokens, const std::u32string& text, std::size_t start,
                                bool end_before_slash)
{
    return Backtracker{tokens, text, end_before_slash}.match(0, start);
}

bool naive_is_path_ignored(const std::vector<storage::IgnoreFileRules>& files, const std::filesystem::path& path, bool is_dir)
{
    bool ignored = false;
    for (const auto& file : files) {
        const auto relative = relative_text(path, file.folder);
        if (!relative || relative->empty())
            continue;
        const std::u32string text = core::utf8_code_points(*relative);
        // No early exit, since a later rule can reverse an earlier one: *.log then !keep.log
        // leaves keep.log not ignored.
        for (const auto& rule : file.rules)
            if (rule_matches(rule, text, is_dir))
                ignored = !rule.negated;
    }
    return ignored;
}

}  // namespace brisklane::testing_support
