/*
 * Turns ignore-file text into rules, translates each rule into RE2 expressions, and finds the last
 * rule that matches a path. Lines become tokens, tokens become expression text, and the automata
 * are built when a mode is first asked for. Two tests use that matcher: is_path_ignored judges a
 * path by itself, leading folders included, while IgnoreWalkRules numbers the rules of all files
 * in one sequence and takes the parent folder's verdict as input, so a walk must judge a folder
 * before its entries. In both, the later rule wins.
 */
#include "storage/gitignore.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include "core/file_read.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "safety/path_guard.h"

namespace brisklane::storage {
namespace fs = std::filesystem;
namespace {

using Kind = IgnoreToken::Kind;

// Consumes a "[...]" class starting at `open`; nothing when no "]" closes it, and the "[" is then
// an ordinary character.
std::optional<IgnoreToken> read_class(const std::u32string& text, std::size_t open, std::size_t& next)
{
    IgnoreToken token{.kind = Kind::Class};
    std::size_t at = open + 1;
    if (at < text.size() && (text[at] == U'^' || text[at] == U'!')) {
        token.negated = true;
        ++at;
    }
    // The first "]" closes the class, even directly after "[", so "[]" yields a class without
    // members. `next` is written only on success.
    while (at < text.size()) {
        if (text[at] == U']') {
            next = at + 1;
            return token;
        }
        // A "-" makes a range only with a member on both sides: "[a-c]" is one range, while "[a-]"
        // holds the two single members "a" and "-".
        if (at + 2 < text.size() && text[at + 1] == U'-' && text[at + 2] != U']') {
            token.ranges.push_back({text[at], text[at + 2]});
            at += 3;
        } else {
            token.ranges.push_back({text[at], text[at]});
            ++at;
        }
    }
    return std::nullopt;
}

std::vector<IgnoreToken> tokenize(const std::u32string& text)
{
    std::vector<IgnoreToken> tokens;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = text[at];
        if (c == U'*' && at + 1 < text.size() && text[at + 1] == U'*') {
            const bool slash = at + 2 < text.size() && text[at + 2] == U'/';
            tokens.push_back({.kind = slash ? Kind::DoubleStarSlash : Kind::DoubleStar});
            at += slash ? 3 : 2;
        } else if (c == U'*') {
            tokens.push_back({.kind = Kind::Star});
            ++at;
        } else if (c == U'?') {
            tokens.push_back({.kind = Kind::AnyChar});
            ++at;
        } else if (c == U'/') {
            tokens.push_back({.kind = Kind::Separator});
            ++at;
        } else if (c == U'[') {
            // Preset for the case where read_class fails: only the "[" is consumed, as a Literal,
            // and reading goes on with the character after it.
            std::size_t next = at + 1;
            auto token = read_class(text, at, next);
            tokens.push_back(token ? std::move(*token) : IgnoreToken{.kind = Kind::Literal, .literal = c});
            at = next;
        } else {
            tokens.push_back({.kind = Kind::Literal, .literal = c});
            ++at;
        }
    }
    return tokens;
}

// Everything except ASCII letters and digits is written as a hexadecimal escape, so "." becomes
// \x{2e} and no character of a rule can act as regular expression syntax, inside a class or
// outside.
void append_code_point(std::string& out, char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
        out.push_back(static_cast<char>(c));
    else
        out += fmt::format("\\x{{{:x}}}", static_cast<std::uint32_t>(c));
}

// The members of a class without "/", which a class never matches, and without empty ranges.
std::vector<IgnoreToken::Range> class_members(const IgnoreToken& token)
{
    std::vector<IgnoreToken::Range> out;
    for (const auto& r : token.ranges) {
        if (r.low > r.high)
            continue;
        // A range that spans "/" is cut in two around it: "+" to "9" becomes "+" to "." and "0" to
        // "9". A range that starts or ends at "/" keeps just its other side.
        if (r.low <= U'/' && U'/' <= r.high) {
            if (r.low < U'/')
                out.push_back({r.low, U'/' - 1});
            if (r.high > U'/')
                out.push_back({U'/' + 1, r.high});
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// The tokens as a regular expression over UTF-8 text; nothing for a class that can match no
// character, which makes the whole rule unmatchable.
std::optional<std::string> pattern_body(const std::vector<IgnoreToken>& tokens)
{
    std::string out;
    for (const IgnoreToken& token : tokens) {
        switch (token.kind) {
        case Kind::Literal: append_code_point(out, token.literal); break;
        case Kind::Separator: out += '/'; break;
        case Kind::AnyChar: out += "[^/]"; break;
        case Kind::Star: out += "[^/]*"; break;
        case Kind::DoubleStar: out += ".*"; break;
        case Kind::DoubleStarSlash: out += "(?:.*/)?"; break;
        case Kind::Class: {
            const auto members = class_members(token);
            // A negated class without members still matches: it becomes "[^/]", one character
            // other than "/".
            if (members.empty() && !token.negated)
                return std::nullopt;
            // class_members has taken "/" out of the ranges, so a negated class must name it again
            // among the excluded characters.
            out += token.negated ? "[^/" : "[";
            for (const auto& r : members) {
                append_code_point(out, r.low);
                if (r.high != r.low) {
                    out += '-';
                    append_code_point(out, r.high);
                }
            }
            out += ']';
            break;
        }
        }
    }
    return out;
}

// Shared by the sets and the single expressions, so both read a pattern alike. Groups serve only
// to group, hence no captures, and an expression RE2 refuses is handled where it is built instead
// of being logged.
RE2::Options regex_options()
{
    RE2::Options options;
    options.set_dot_nl(true);  // a file name may hold a line break
    options.set_never_capture(true);
    options.set_log_errors(false);
    return options;
}

// The relative path with every backslash read as a separator, as the rule language wants it.
std::string with_slashes(std::string_view text)
{
    // Replaces byte for byte and keeps the length, so verdict can apply offsets found in the
    // original text to the result.
    std::string out(text);
    std::ranges::replace(out, '\\', '/');
    return out;
}

}  // namespace

// The order of the steps matters: "!" comes off before the backslash escape is looked at, and the
// trailing slashes are noted and removed before the anchoring test, so "build/" stays unanchored.
// Leading white space is part of the pattern.
std::optional<IgnoreRule> parse_ignore_line(std::string_view line)
{
    std::string_view text = core::trim_trailing_white_space(line);
    if (text.empty() || text.front() == '#')
        return std::nullopt;
    IgnoreRule rule;
    if (text.front() == '!') {
        rule.negated = true;
        text.remove_prefix(1);
    }
    if (text.size() >= 2 && (text.starts_with("\\#") || text.starts_with("\\!")))
        text.remove_prefix(1);
    rule.dir_only = text.ends_with('/');
    while (text.ends_with('/'))
        text.remove_suffix(1);
    // Reached by a line of slashes and also by a lone "!".
    if (text.empty())
        return std::nullopt;
    // Always finds a character: the text is not empty and no longer ends with "/".
    const std::size_t inner = text.find_first_not_of('/');
    rule.anchored = text.front() == '/' || text.find('/', inner) != std::string_view::npos;
    text.remove_prefix(inner);
    rule.tokens = tokenize(core::utf8_code_points(text));
    return rule;
}

std::vector<IgnoreRule> parse_ignore_text(std::string_view text)
{
    std::vector<IgnoreRule> rules;
    for (const std::string_view line : core::split_lines(text))
        if (auto rule = parse_ignore_line(line))
            rules.push_back(std::move(*rule));
    // Lines without a rule leave no gap, so a rule's index is its place among the rules, not its
    // line number.
    return rules;
}

// Four ways to ask, each with its own regular expression per rule: matched through a leading
// folder or only as a whole, and asked for a folder or for a file.
struct IgnoreMatcher::Compiled {
    enum Mode : std::size_t { SpecDir, SpecFile, WholeDir, WholeFile };
    static constexpr std::size_t kModes = 4;

    // The expressions of one mode and, built on first use, their set (one pass over the path for
    // every rule) and the single expressions the set falls back on when its automaton would need
    // more memory than it may take.
    struct ModeRules {
        std::vector<std::string> patterns;  // per rule; empty: the rule cannot match in this mode
        std::once_flag set_once;
        std::unique_ptr<RE2::Set> set;
        std::vector<std::size_t> rule_of;  // set index -> rule index
        std::once_flag singles_once;
        std::vector<std::unique_ptr<RE2>> singles;  // per rule; null: cannot match
    };

    mutable std::array<ModeRules, kModes> modes;  // the lazily built parts sit behind once_flags

    explicit Compiled(const std::vector<IgnoreRule>& rules)
    {
        // Every mode gets one slot per rule, so a rule skipped below keeps its index and an empty
        // pattern.
        for (ModeRules& m : modes)
            m.patterns.resize(rules.size());
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const IgnoreRule& rule = rules[i];
            const auto body = pattern_body(rule.tokens);
            if (!body)
                continue;
            const std::string whole = (rule.anchored ? "" : "(?:.*/)?") + *body;
            modes[SpecDir].patterns[i] = whole + "(?:/.*)?";
            modes[SpecFile].patterns[i] = rule.dir_only ? whole + "/.*" : whole + "(?:/.*)?";
            modes[WholeDir].patterns[i] = whole;
            if (!rule.dir_only)
                modes[WholeFile].patterns[i] = whole;
        }
    }

    // Set indexes count only the patterns that were added, hence rule_of: if rule 1 of three has
    // no pattern, it holds 0 and 2. When Compile fails, `set` stays null and last uses the single
    // expressions.
    static void build_set(ModeRules& m)
    {
        auto set = std::make_unique<RE2::Set>(regex_options(), RE2::ANCHOR_BOTH);
        for (std::size_t i = 0; i < m.patterns.size(); ++i)
            if (!m.patterns[i].empty() && set->Add(m.patterns[i], nullptr) >= 0)
                m.rule_of.push_back(i);
        if (set->Compile())
            m.set = std::move(set);
    }

    static void build_singles(ModeRules& m)
    {
        for (const std::string& pattern : m.patterns) {
            auto re = pattern.empty() ? nullptr : std::make_unique<RE2>(pattern, regex_options());
            // A null entry is pushed for a missing or refused pattern, which keeps the vector in
            // step with the rule indexes.
            m.singles.push_back(re && re->ok() ? std::move(re) : nullptr);
        }
    }

    // Asks the set first and goes on to the single expressions only if the set is missing or could
    // not finish. The lazy parts are written inside call_once, which lets many threads call this
    // const method at once.
    std::optional<std::size_t> last(Mode mode, std::string_view relative) const
    {
        ModeRules& m = modes[mode];
        // Empty when `relative` can be used as it is. Otherwise `text` points into this string, so
        // it has to live until the matching is done.
        const std::string lossy = core::is_valid_utf8(relative) ? std::string() : core::lossy_utf8(relative);
        const re2::StringPiece text = lossy.empty() ? re2::StringPiece(relative.data(), relative.size()) : re2::StringPiece(lossy);
        std::call_once(m.set_once, [&m] { build_set(m); });
        if (m.set) {
            std::vector<int> hits;
            RE2::Set::ErrorInfo error{};
            if (m.set->Match(text, &hits, &error)) {
                std::size_t best = 0;
                // Takes the highest rule index and so does not depend on the order in which the
                // set reports its hits.
                for (const int hit : hits)
                    best = std::max(best, m.rule_of[static_cast<std::size_t>(hit)]);
                return best;
            }
            // Match returns false both for no hit and for a search it had to give up. Only
            // kNoError means that no rule matches.
            if (error.kind == RE2::Set::kNoError)
                return std::nullopt;
        }
        // Each single expression falls back from its automaton to the linear simulation by itself.
        std::call_once(m.singles_once, [&m] { build_singles(m); });
        // Runs from the last rule to the first, so the first hit is the answer.
        for (std::size_t i = m.singles.size(); i-- > 0;)
            if (m.singles[i] && RE2::FullMatch(text, *m.singles[i]))
                return i;
        return std::nullopt;
    }
};

IgnoreMatcher::IgnoreMatcher(const std::vector<IgnoreRule>& rules) : compiled_(std::make_unique<Compiled>(rules)) {}

// Defined here because destroying the unique_ptr needs the complete Compiled type, which the
// header only declares.
IgnoreMatcher::~IgnoreMatcher() = default;

std::optional<std::size_t> IgnoreMatcher::last_match(std::string_view relative, bool is_dir) const
{
    return compiled_->last(is_dir ? Compiled::SpecDir : Compiled::SpecFile, relative);
}

std::optional<std::size_t> IgnoreMatcher::last_whole_match(std::string_view relative, bool is_dir) const
{
    return compiled_->last(is_dir ? Compiled::WholeDir : Compiled::WholeFile, relative);
}

IgnoreFileRules make_ignore_file_rules(const fs::path& folder, std::vector<IgnoreRule> rules)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    // Built before `rules` is moved into the result. The matcher keeps its own pattern strings and
    // no reference to the vector.
    auto matcher = std::make_shared<const IgnoreMatcher>(rules);
    return IgnoreFileRules{.folder = safety::normalize_path(ec ? folder : absolute), .rules = std::move(rules), .matcher = std::move(matcher)};
}

bool holds_git_entry(const fs::path& folder)
{
    struct stat st {};
    // stat follows links, so a ".git" link whose target is gone does not count.
    return ::stat((folder / ".git").c_str(), &st) == 0;
}

bool is_repository_folder(const fs::path& folder)
{
    struct stat st {};
    const auto is = [&](std::string_view name, bool folder_wanted) {
        // lstat judges a link as a link: one named "objects" or "refs" fails the test, while one
        // named "HEAD" passes as not a folder.
        return ::lstat((folder / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) == folder_wanted;
    };
    return is("HEAD", false) && is("objects", true) && is("refs", true);
}

bool holds_repository(const fs::path& folder)
{
    // An explicit stack replaces recursion, so a deep tree does not use up the call stack.
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        const fs::path dir = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        // A listing error ends this folder only; the folders still on the stack are visited.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path name = it->path().filename();
            if (name == ".git" || (name == "HEAD" && is_repository_folder(dir)))
                return true;
            std::error_code type_ec;
            // symlink_status does not follow links, so a link to a parent folder cannot send the
            // walk in circles.
            if (it->symlink_status(type_ec).type() == fs::file_type::directory && !type_ec)
                stack.push_back(it->path());
        }
    }
    return false;
}

namespace {

fs::path normal_absolute(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return safety::normalize_path(ec ? path : absolute);
}

// The names of `path` below `folder` joined by "/", or nothing when it does not lie below it.
std::optional<std::string> relative_below(const fs::path& path, const fs::path& folder)
{
    // Compares whole names, so "/a/bc" does not lie below "/a/b". Empty parts, as a trailing slash
    // gives, are skipped on both sides. A path equal to the folder gives an empty string, not
    // nothing.
    auto p = path.begin();
    for (const auto& part : folder) {
        if (part.empty())
            continue;
        while (p != path.end() && p->empty())
            ++p;
        if (p == path.end() || *p != part)
            return std::nullopt;
        ++p;
    }
    std::string out;
    for (; p != path.end(); ++p) {
        if (p->empty())
            continue;
        if (!out.empty())
            out += '/';
        out += p->native();
    }
    return with_slashes(out);
}

}  // namespace

std::optional<IgnoreFileRules> load_ignore_file(const fs::path& folder)
{
    // Any file of that name, in any folder a walk passes: a pipe or a link to a device there must
    // neither hold the walk nor fill memory.
    auto text = core::read_outside_file(folder / ".gitignore");
    if (!text || !core::is_valid_utf8(*text))
        return std::nullopt;
    auto rules = parse_ignore_text(*text);
    if (rules.empty())
        return std::nullopt;
    return make_ignore_file_rules(folder, std::move(rules));
}

std::optional<RepoIgnores> load_repo_gitignores(const fs::path& path)
{
    const fs::path start = normal_absolute(path);
    std::vector<fs::path> chain;
    for (fs::path folder = start;; folder = folder.parent_path()) {
        // Added before the test, so the folder that holds ".git" is itself in the chain and ends
        // it.
        chain.push_back(folder);
        if (holds_git_entry(folder))
            break;
        // The file-system root is its own parent; without this test the loop would not end outside
        // a repository.
        if (folder == folder.parent_path())
            return std::nullopt;
    }
    RepoIgnores repo{.root = chain.back()};
    // The chain was gathered upwards and is read backwards, root first, because later files must
    // override earlier ones.
    for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder)
        if (auto file = load_ignore_file(*folder))
            repo.files.push_back(std::move(*file));
    return repo;
}

bool is_path_ignored(const std::vector<IgnoreFileRules>& files, const fs::path& path, bool is_dir)
{
    const fs::path normal = safety::normalize_path(path);
    bool ignored = false;
    for (const IgnoreFileRules& file : files) {
        const auto relative = relative_below(normal, file.folder);
        if (!relative || relative->empty() || !file.matcher)
            continue;
        // Each match overwrites the answer so far: with "*.log" at the root and "!keep.log" in
        // "sub", "sub/keep.log" is first ignored and then included again.
        if (const auto rule = file.matcher->last_match(*relative, is_dir))
            ignored = !file.rules[*rule].negated;
    }
    return ignored;
}

// Gives the rules of all files one running position: files with 3 and 2 rules start at 0 and 3 and
// cover positions 0 to 4. Comparing two positions thus tells which rule comes later, across files
// as well.
IgnoreWalkRules::IgnoreWalkRules(std::shared_ptr<const RepoIgnores> repo, const fs::path& anchor) : repo_(std::move(repo))
{
    const fs::path normal = normal_absolute(anchor);
    std::ptrdiff_t position = 0;
    for (const IgnoreFileRules& file : repo_->files) {
        prefixes_.push_back(relative_below(normal, file.folder).value_or(std::string()));
        first_.push_back(position);
        for (const IgnoreRule& rule : file.rules)
            negated_.push_back(rule.negated);
        position += static_cast<std::ptrdiff_t>(file.rules.size());
    }
    // Every leading folder of the anchor below a file's folder may already be matched.
    for (std::size_t f = 0; f < prefixes_.size(); ++f) {
        const std::string& prefix = prefixes_[f];
        // For the prefix "a/b" the passes test "a" and then "a/b", where find returns npos and
        // ends the loop. An empty prefix means the anchor is the file's own folder, and nothing is
        // tested.
        for (std::size_t end = 0; end != std::string::npos && !prefix.empty();) {
            end = prefix.find('/', end + 1);
            const std::string_view leading = std::string_view(prefix).substr(0, end);
            if (const auto rule = repo_->files[f].matcher->last_whole_match(leading, true))
                anchor_verdict_ = std::max(anchor_verdict_, first_[f] + static_cast<std::ptrdiff_t>(*rule));
        }
    }
}

// Goes from the last file back to the first, so the first file with a match settles the result and
// the earlier ones need no search.
std::ptrdiff_t IgnoreWalkRules::whole_match(std::string_view relative, bool is_dir, std::ptrdiff_t floor) const
{
    for (std::size_t f = prefixes_.size(); f-- > 0;) {
        const IgnoreFileRules& file = repo_->files[f];
        // The file's last position is its first plus its size minus one. With first 3, size 2 and
        // floor 4, no rule here can beat the floor.
        if (first_[f] + static_cast<std::ptrdiff_t>(file.rules.size()) <= floor + 1)
            break;  // neither this file nor an earlier one holds a position past the floor
        // The matcher expects paths below its file's folder, so the anchor's prefix goes in front:
        // "a/b" and "c.txt" give "a/b/c.txt".
        const std::string text = prefixes_[f].empty() ? std::string(relative) : prefixes_[f] + "/" + std::string(relative);
        if (const auto rule = file.matcher->last_whole_match(text, is_dir))
            return std::max(floor, first_[f] + static_cast<std::ptrdiff_t>(*rule));  // later files hold later positions
    }
    return floor;
}

std::ptrdiff_t IgnoreWalkRules::verdict(std::ptrdiff_t parent, std::string_view relative, bool is_dir) const
{
    if (repo_->files.empty())
        return parent;
    // Only the last name is searched for backslashes; those in the names above it were dealt with
    // when the parent folders got their verdicts.
    const std::size_t name_start = relative.rfind('/') == std::string_view::npos ? 0 : relative.rfind('/') + 1;
    const std::string text = with_slashes(relative);
    std::ptrdiff_t best = parent;
    // A backslash in the entry's own name reads as a separator: the part before it is a folder.
    for (std::size_t at = relative.find('\\', name_start); at != std::string_view::npos; at = relative.find('\\', at + 1))
        best = whole_match(std::string_view(text).substr(0, at), true, best);
    // For the entry "x/a\b" the loop has tested "x/a" as a folder, and this tests "x/a/b" as the
    // entry itself. The result is never earlier than `parent`.
    return whole_match(text, is_dir, best);
}

bool IgnoreWalkRules::ignored(std::ptrdiff_t verdict) const noexcept
{
    // kNoMatch is -1 and has to be ruled out before the cast turns the verdict into an index.
    return verdict != kNoMatch && !negated_[static_cast<std::size_t>(verdict)];
}

}  // namespace brisklane::storage
