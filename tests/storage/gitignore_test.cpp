/*
 * Checks the ignore rules from text to verdict: lines are parsed into tokens and flags, bound to a
 * folder by make_ignore_file_rules, and asked about paths through is_path_ignored. Tables fix the
 * expected answers, and random patterns are then compared with a simple reference matcher and with
 * git itself. Lines that are read otherwise than git does have a table of their own, which fails
 * if the two come to agree. The last tests cover finding a repository and the rule files between
 * its root and a path. The comparisons with git need /usr/bin/git.
 */
#include "storage/gitignore.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "core/runner.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "support/fake_home.h"
#include "support/ignore_oracle.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::naive_is_path_ignored;
using testing_support::TempDir;
using testing_support::write_text_file;
using Kind = IgnoreToken::Kind;

// One token per "|": a literal as itself, "/", "?", "*", "**", "**/", a class as "[!a~c_x]".
std::string describe(const std::vector<IgnoreToken>& tokens)
{
    std::string out;
    for (const IgnoreToken& t : tokens) {
        if (!out.empty())
            out += '|';
        switch (t.kind) {
        // A literal is a whole code point, so "é" is one token although it takes two bytes in
        // UTF-8.
        case Kind::Literal: core::append_utf8(out, t.literal); break;
        case Kind::Separator: out += '/'; break;
        case Kind::AnyChar: out += '?'; break;
        case Kind::Star: out += '*'; break;
        case Kind::DoubleStar: out += "**"; break;
        case Kind::DoubleStarSlash: out += "**/"; break;
        case Kind::Class:
            out += t.negated ? "[!" : "[";
            for (const auto& r : t.ranges) {
                core::append_utf8(out, r.low);
                // A single character is held as a range whose two ends are equal and is printed
                // once. A true range gets "~", so "a-c" shows as "a~c" and cannot be mistaken for
                // a class that has "-" as a member.
                if (r.high != r.low) {
                    out += '~';
                    core::append_utf8(out, r.high);
                }
            }
            out += ']';
            break;
        }
    }
    return out;
}

struct ParseCase {
    const char* name;
    std::string_view line;
    const char* tokens;  // nullptr: the line gives no rule
    // The flags default to false so that a row names them only as far as the last one that is set.
    bool anchored = false;
    bool negated = false;
    bool dir_only = false;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
class ParseIgnoreLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseIgnoreLine, GivesTheRuleOrNone)
{
    const ParseCase& c = GetParam();
    const auto rule = parse_ignore_line(c.line);
    // A line without a rule has no fields to compare. The text streamed after EXPECT_FALSE is
    // evaluated only when the check fails, which is when the rule exists, so an empty optional is
    // not dereferenced.
    if (c.tokens == nullptr) {
        EXPECT_FALSE(rule) << describe(rule->tokens);
        return;
    }
    ASSERT_TRUE(rule);
    EXPECT_EQ(describe(rule->tokens), c.tokens);
    EXPECT_EQ(rule->anchored, c.anchored);
    EXPECT_EQ(rule->negated, c.negated);
    EXPECT_EQ(rule->dir_only, c.dir_only);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseIgnoreLine, testing::Values(
    ParseCase{"empty", "", nullptr},
    ParseCase{"only_white_space", " \t\u3000", nullptr},
    ParseCase{"comment", "#build", nullptr},
    ParseCase{"hash_after_spaces_is_a_pattern", "  #x", " | |#|x"},
    ParseCase{"escaped_hash", "\\#x", "#|x"},
    ParseCase{"negated_escaped_bang", "!\\!x", "!|x", false, true},
    ParseCase{"other_backslashes_are_literal", "a\\*", "a|\\|*"},
    ParseCase{"trailing_white_space_removed", "a \t\u3000", "a"},
    ParseCase{"backslash_does_not_keep_a_trailing_space", "a\\ ", "a|\\"},
    ParseCase{"negated", "!a", "a", false, true},
    ParseCase{"dir_only", "out/", "o|u|t", false, false, true},
    ParseCase{"only_slashes", "///", nullptr},
    ParseCase{"negated_slashes", "!//", nullptr},
    ParseCase{"leading_slash_anchors", "/a", "a", true},
    ParseCase{"inner_slash_anchors", "a/b", "a|/|b", true},
    ParseCase{"leading_slashes_all_removed", "//a/", "a", true, false, true},
    ParseCase{"stars", "*a**b**/c", "*|a|**|b|**/|c", true},
    ParseCase{"double_star_at_the_end", "a/**", "a|/|**", true},
    ParseCase{"any_character", "a?", "a|?"},
    ParseCase{"class_with_range", "[!a-c_x]", "[!a~c_x]"},
    ParseCase{"caret_negates", "[^x]", "[!x]"},
    ParseCase{"first_bracket_closes_an_empty_class", "[]a]", "[]|a|]"},
    ParseCase{"dash_before_the_bracket_is_a_member", "[a-]", "[a-]"},
    ParseCase{"unclosed_bracket_is_literal", "[ab", "[|a|b"},
    ParseCase{"unicode_literal", "é*", "é|*"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ParseIgnoreText, SplitsLinesAndDropsCarriageReturns)
{
    // Five lines become three rules: the comment and the blank line give none, and a carriage
    // return is dropped only at the end of a line.
    const auto rules = parse_ignore_text("a\r\n# note\r\n\r\nb/\nc\rd");
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(describe(rules[0].tokens), "a");
    EXPECT_TRUE(rules[1].dir_only);
    EXPECT_EQ(describe(rules[2].tokens), "c|\r|d") << "a \\r inside a line is part of the pattern";
}

// Takes rule text through the parser and binds it to a folder. The folder is only a path to
// compare with and need not exist, so tests can use made-up roots such as "/repo".
IgnoreFileRules rules_in(const fs::path& folder, std::string_view text) { return make_ignore_file_rules(folder, parse_ignore_text(text)); }

struct IgnoredCase {
    const char* name;
    const char* rules;
    const char* path;  // below /repo
    // The caller says whether the path is a folder, since these paths are not on disk to be looked
    // up.
    bool is_dir;
    bool ignored;
};
void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }
class IsPathIgnored : public testing::TestWithParam<IgnoredCase> {};

TEST_P(IsPathIgnored, DecidesByTheLastMatchingRule)
{
    const IgnoredCase& c = GetParam();
    const std::vector<IgnoreFileRules> files{rules_in("/repo", c.rules)};
    EXPECT_EQ(is_path_ignored(files, fs::path("/repo") / c.path, c.is_dir), c.ignored);
    // Runs the same rows against the reference, so that the random comparison below rests on a
    // matcher that passes the known cases.
    EXPECT_EQ(naive_is_path_ignored(files, fs::path("/repo") / c.path, c.is_dir), c.ignored) << "the reference disagrees";
}

// The path and each folder above it are tested, and the last rule that matched any of them
// decides. With "out/" and then "!out/keep", the folder "out" matches the first rule and
// "out/keep" the second, so the file is kept. "out/" spares a file called "out" but covers
// "out/a.txt" through its folder. "[]x" holds an empty class that no character satisfies, while
// "[!]x" accepts any character but a slash before the "x".
INSTANTIATE_TEST_SUITE_P(Rules, IsPathIgnored, testing::Values(
    IgnoredCase{"dir_rule_ignores_the_folder", "out/", "out", true, true},
    IgnoredCase{"dir_rule_ignores_files_below", "out/", "out/a.txt", false, true},
    IgnoredCase{"dir_rule_spares_a_file_of_that_name", "out/", "out", false, false},
    IgnoredCase{"plain_name_ignores_a_file", "out", "src/out", false, true},
    IgnoredCase{"leading_slash_only_at_its_level", "/out", "src/out", true, false},
    IgnoredCase{"leading_slash_at_its_level", "/out", "out/x", false, true},
    IgnoredCase{"folder_star_suffix_direct", "docs/*.md", "docs/a.md", false, true},
    IgnoredCase{"folder_star_suffix_not_deeper", "docs/*.md", "docs/sub/a.md", false, false},
    IgnoredCase{"folder_double_star_any_depth", "docs/**/*.md", "docs/sub/deep/a.md", false, true},
    IgnoredCase{"double_star_slash_may_be_empty", "docs/**/*.md", "docs/a.md", false, true},
    IgnoredCase{"unclosed_bracket_is_literal", "[ab", "x/[ab", false, true},
    IgnoredCase{"escaped_hash_is_a_pattern", "\\#keep", "#keep", false, true},
    IgnoredCase{"negation_reincludes_below_an_ignored_folder", "out/\n!out/keep", "out/keep", false, false},
    IgnoredCase{"later_rule_wins", "!*.log\n*.log", "a.log", false, true},
    IgnoredCase{"question_mark_is_one_character", "a?c", "aéc", false, true},
    IgnoredCase{"question_mark_never_a_slash", "a?c", "a/c", false, false},
    IgnoredCase{"empty_class_never_matches", "[]x", "x", false, false},
    IgnoredCase{"negated_empty_class_any_but_slash", "[!]x", "ax", false, true},
    IgnoredCase{"class_never_a_slash", "a[!b]c", "a/c", false, false},
    IgnoredCase{"line_break_in_a_name", "a*b", "a\nb", false, true},
    IgnoredCase{"backslash_in_a_name_is_a_separator", "a/", "a\\b", false, true}),
    [](const testing::TestParamInfo<IgnoredCase>& info) { return info.param.name; });

TEST(IsPathIgnored, LaterFilesOverrideEarlierOnesAndOnlyFilesAboveThePathCount)
{
    // The order of the list is the order of precedence, outer folder first. For "keep/a.log" the
    // rule "*.log" matches and then "!*.log" overrides it.
    const std::vector<IgnoreFileRules> files{rules_in("/repo", "*.log"), rules_in("/repo/keep", "!*.log"), rules_in("/repo/other", "*")};
    EXPECT_TRUE(is_path_ignored(files, "/repo/a.log", false));
    EXPECT_FALSE(is_path_ignored(files, "/repo/keep/a.log", false));
    EXPECT_FALSE(is_path_ignored(files, "/repo/src/main.c", false));
    // The "*" in this file would match the folder's own name if the file applied to it.
    EXPECT_FALSE(is_path_ignored(files, "/repo/other", true)) << "a file's own folder is not below it";
}

// Random patterns and paths over a small alphabet that holds every construct, the awkward
// characters included; the linear matcher must agree with the reference everywhere.
TEST(IsPathIgnored, AgreesWithTheReferenceOnAGeneratedCorpus)
{
    // The seed is fixed, so a failing round comes back on the next run with the same rules and
    // paths.
    std::mt19937 random(20240611);
    // Lone brackets and a lone backslash are included so that joining atoms also yields unclosed
    // classes, classes closed early and backslashes in odd places.
    const std::vector<std::string> atoms{"a", "b", "é", "*", "**", "?", "/", "[ab]", "[!a]", "[a-c]", "[]", "[!]", "[", "]", "\\", "!", "#", " "};
    const std::vector<std::string> letters{"a", "b", "é", "\n", "\\", ".", "]", "["};
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // One line in four is negated, one in four starts with a slash and one in four ends with one,
    // around one to seven atoms. The result may give no rule at all, which both matchers must cope
    // with.
    auto pattern = [&] {
        std::string line = random() % 4 == 0 ? "!" : "";
        line += random() % 4 == 0 ? "/" : "";
        for (std::size_t n = 1 + random() % 7; n > 0; --n)
            line += pick(atoms);
        return line + (random() % 4 == 0 ? "/" : "");
    };
    auto path = [&] {
        std::string out = "/r";
        for (std::size_t parts = 1 + random() % 4; parts > 0; --parts) {
            out += '/';
            std::string name;
            for (std::size_t n = 1 + random() % 3; n > 0; --n)
                name += pick(letters);
            out += name == "." || name == ".." ? "x" : name;  // names read from disk are never these
        }
        return out;
    };
    // 1500 rule texts with 12 paths each, asked as file and as folder, make 36000 comparisons.
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        for (std::size_t n = 1 + random() % 3; n > 0; --n)
            text += pattern() + "\n";
        const std::vector<IgnoreFileRules> files{rules_in("/r", text)};
        for (int i = 0; i < 12; ++i) {
            const std::string p = path();
            for (const bool is_dir : {false, true}) {
                ASSERT_EQ(is_path_ignored(files, p, is_dir), naive_is_path_ignored(files, p, is_dir))
                    << "rules:\n" << text << "path: " << p << (is_dir ? " (folder)" : " (file)");
            }
        }
    }
}

// --- against git -----------------------------------------------------------------------------

// git's own answer for every path: ignored, or not (also when a negated rule matched last).
std::map<std::string, bool> git_check_ignore(const fs::path& repo, const std::vector<std::string>& paths)
{
    std::string input;
    // With -z git reads paths ended by a zero byte, so no character in a name needs quoting.
    // Adding the character '\0' appends that byte, whereas adding the literal "\0" would append
    // nothing.
    for (const std::string& p : paths)
        input += p + '\0';
    // The settings keep the machine's own ignore files and configuration out of the answer.
    // --no-index asks about the rules without regard to tracked files, -v names the matching rule,
    // and -n adds a record for paths that matched none, so each queried path gets one.
    core::Command command{.program = "/usr/bin/git",
                          .args = {"-c", "core.excludesFile=/dev/null", "check-ignore", "--no-index", "-v", "-n", "-z", "--stdin"},
                          .env = {{"HOME", repo.string()}, {"GIT_CONFIG_NOSYSTEM", "1"}},
                          .working_dir = repo,
                          .stdin_bytes = input};
    const auto output = core::run_with_timeout(command, 120);
    // Only a failure to run is an error. The exit status is not looked at, because check-ignore
    // ends with 1 when none of the paths is ignored.
    if (!output)
        throw std::runtime_error("git check-ignore did not run");
    std::vector<std::string> fields;
    std::string field;
    for (const char c : output->stdout_bytes) {
        // A zero byte ends a field; std::exchange stores the text and leaves field empty for the
        // next one.
        if (c == '\0')
            fields.push_back(std::exchange(field, {}));
        else
            field += c;
    }
    std::map<std::string, bool> answers;
    // A record is four fields: rule file, line number, pattern and path. An empty pattern means
    // that no rule matched, and one starting with "!" means that a negated rule matched last; both
    // count as not ignored. An escaped mark begins with its backslash and so is not taken for a
    // negation. The bound on i + 3 drops an incomplete record at the end.
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4)
        answers[fields[i + 3]] = !fields[i + 2].empty() && fields[i + 2].front() != '!';
    return answers;
}

void git_init(const fs::path& repo)
{
    // git check-ignore works only inside a repository, so this has to run before git_check_ignore
    // is called for the folder.
    const auto done = core::run_with_timeout(
        core::Command{.program = "/usr/bin/git", .args = {"init", "-q"}, .env = {{"HOME", repo.string()}}, .working_dir = repo}, 60);
    if (!done || done->wait_status != 0)
        throw std::runtime_error("git init failed");
}

// A tree of paths where every proper prefix is a folder; the rest are files unless chosen as folders.
struct PathTree {
    std::map<std::string, bool> is_dir;  // relative path -> folder

    // Records each prefix of the path: adding a, b as a file makes "a" a folder and "a/b" a file.
    // Adding a, b, c later turns "a/b" into a folder, and nothing turns a folder back into a file,
    // so the tree can be written whatever order the random paths came in.
    void add(const std::vector<std::string>& parts, bool leaf_is_dir)
    {
        std::string path;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            path += (path.empty() ? "" : "/") + parts[i];
            const bool dir = i + 1 < parts.size() || leaf_is_dir;
            // emplace leaves an existing entry as it is, hence the separate step that upgrades it
            // to a folder.
            auto [at, inserted] = is_dir.emplace(path, dir);
            if (!inserted && dir)
                at->second = true;
        }
    }
    void write(const fs::path& base) const
    {
        // Folders are made in a first pass, so each file's parent exists when the second pass
        // writes it.
        for (const auto& [path, dir] : is_dir)
            if (dir)
                fs::create_directories(base / path);
        for (const auto& [path, dir] : is_dir)
            if (!dir)
                write_text_file(base / path, "x");
    }
};

// git's reading of the rules, modelled on the production matcher: a path below an ignored
// folder is ignored whatever matches it; otherwise the last rule matching the whole path decides.
// `leading_match` tells whether any rule matched one of the path's leading folders at all.
bool git_model(const IgnoreFileRules& file, const std::string& relative, bool is_dir, bool& leading_match)
{
    leading_match = false;
    // Visits the folders above the path from the top down: "a/b/c" gives "a" and then "a/b". They
    // are asked about as folders whatever is_dir says, as that describes the path itself.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        const auto rule = file.matcher->last_whole_match(relative.substr(0, slash), true);
        leading_match = leading_match || rule.has_value();
        // The last matching rule decides for this folder alone. If it ignores the folder the
        // answer is final, because no later rule can bring back what lies below.
        if (rule && !file.rules[*rule].negated)
            return true;
    }
    // Reached when no folder above is ignored, so the path's own last match decides; no match
    // means not ignored.
    const auto rule = file.matcher->last_whole_match(relative, is_dir);
    return rule && !file.rules[*rule].negated;
}

// Patterns built from what git and the rule language read alike: ASCII names, single stars, "?",
// classes that do not start with "]", "**" only as a whole component, negation, anchoring and
// trailing "/". Each case lives in a folder of its own with its own ".gitignore", so one run of
// git answers them all.
TEST(IsPathIgnored, AgreesWithGitWhereTheRulesAgree)
{
    const TempDir dir;
    const fs::path repo = dir.path();
    git_init(repo);
    std::mt19937 random(7);
    const std::vector<std::string> atoms{"a", "b", "c", ".", "*", "?", "[ab]", "[!a]", "[a-b]", "[^c]", "[a-]"};
    const std::vector<std::string> names{"a", "b", "ab", "ba", ".a", "a.b", "c", "abc", "bb"};
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    auto component = [&] {
        // One component in six is "**" on its own, the only form that both sides read alike.
        if (random() % 6 == 0)
            return std::string("**");
        std::string out;
        for (std::size_t n = 1 + random() % 3; n > 0; --n) {
            std::string atom = pick(atoms);
            // Two stars in a row would make "**" inside a name, where the two sides differ, so the
            // second becomes an ordinary letter.
            if (atom == "*" && out.ends_with('*'))
                atom = "a";
            out += atom;
        }
        return out;
    };
    // One to three components joined by slashes; n counts down to 1, so the last component gets no
    // slash from the join and only the final draw can add one.
    auto pattern = [&] {
        std::string line = random() % 5 == 0 ? "!" : "";
        line += random() % 3 == 0 ? "/" : "";
        for (std::size_t n = 1 + random() % 3; n > 0; --n)
            line += component() + (n > 1 ? "/" : "");
        return line + (random() % 3 == 0 ? "/" : "");
    };

    constexpr int kCases = 250;
    std::vector<IgnoreFileRules> files;
    std::vector<PathTree> trees(kCases);
    std::vector<std::string> queries;
    std::vector<std::string> texts;  // each case's rules, for the failure message
    for (int c = 0; c < kCases; ++c) {
        const std::string folder = "case" + std::to_string(c);
        std::string text;
        for (std::size_t n = 1 + random() % 3; n > 0; --n)
            text += pattern() + "\n";
        texts.push_back(text);
        write_text_file(repo / folder / ".gitignore", text);
        for (int p = 0; p < 16; ++p) {
            std::vector<std::string> parts;
            for (std::size_t n = 1 + random() % 4; n > 0; --n)
                parts.push_back(pick(names));
            // A third of the leaves become folders, so rules that match only folders are tested on
            // both kinds. A later path may still turn a file into a folder.
            trees[c].add(parts, random() % 3 == 0);
        }
        // The tree must be on disk before git runs, because git looks there to learn whether a
        // path is a folder.
        trees[c].write(repo / folder);
        files.push_back(rules_in(repo / folder, text));
        // The queries are built once all 16 paths are in the tree. The map holds each path once,
        // parents included, so folders are asked about as well.
        for (const auto& [path, is_dir] : trees[c].is_dir)
            queries.push_back(folder + "/" + path);
    }

    // A single run answers the queries of all 250 cases; starting git for each path would be far
    // slower.
    const auto git = git_check_ignore(repo, queries);
    for (int c = 0; c < kCases; ++c) {
        const std::string folder = "case" + std::to_string(c);
        for (const auto& [path, is_dir] : trees[c].is_dir) {
            SCOPED_TRACE("rules:\n" + texts[c] + "path: " + path + (is_dir ? " (folder)" : " (file)"));
            const auto answer = git.find(folder + "/" + path);
            ASSERT_NE(answer, git.end()) << "git gave no answer";
            bool leading_match = false;
            // The model takes the path relative to the case's folder, where its rule file lies,
            // while git was asked with the folder's name in front. This checks how single rules
            // match, apart from the choice among matches at different levels.
            ASSERT_EQ(git_model(files[c], path, is_dir, leading_match), answer->second) << "the matcher reads a rule otherwise than git";
            // Once a rule matched a leading folder the two may part on purpose: git never looks
            // below an ignored folder, and here the last match over the folders decides.
            if (!leading_match) {
                ASSERT_EQ(is_path_ignored({files[c]}, repo / folder / path, is_dir), answer->second);
            }
        }
    }
}

struct DepartureCase {
    const char* name;
    const char* rules;
    const char* path;
    bool is_dir;
    bool ours;  // git answers the opposite
};
void PrintTo(const DepartureCase& c, std::ostream* os) { *os << c.name; }
class GitDeparture : public testing::TestWithParam<DepartureCase> {};

// Where the rule language deliberately reads a line otherwise than git (docs/junk.md lists them).
TEST_P(GitDeparture, DiffersFromGitAsDocumented)
{
    const DepartureCase& c = GetParam();
    const TempDir dir;
    git_init(dir.path());
    write_text_file(dir.path() / ".gitignore", c.rules);
    PathTree tree;
    std::vector<std::string> parts;
    // Iterating over a path yields its components, so "a/x/b" becomes the parts a, x and b, and
    // the first two are made as folders.
    for (const auto& part : fs::path(c.path))
        parts.push_back(part.string());
    tree.add(parts, c.is_dir);
    tree.write(dir.path());

    EXPECT_EQ(is_path_ignored({rules_in(dir.path(), c.rules)}, dir.path() / c.path, c.is_dir), c.ours);
    const auto git = git_check_ignore(dir.path(), {c.path});
    // Makes sure that git answered before at() is called, which would throw on a missing path.
    ASSERT_EQ(git.count(c.path), 1u);
    // Guards the other side of the difference: if git came to read the line as this matcher does,
    // the row would no longer belong in the table.
    EXPECT_EQ(git.at(c.path), !c.ours) << "git now reads this line as we do";
}

// With "a/b" and then "!a", the folder "a" matches the later, negated rule, so "a/b" is brought
// back, while git lets the rule for "a/b" itself decide. "/?" takes "é" as one character where git
// counts its two bytes. "[[:digit:]]" closes at its first "]" and then wants a literal "]", so "1"
// does not match.
INSTANTIATE_TEST_SUITE_P(Rules, GitDeparture, testing::Values(
    DepartureCase{"double_star_inside_a_name_crosses_folders", "a**b", "a/x/b", false, true},
    DepartureCase{"first_bracket_closes_the_class", "[]a]", "]", false, false},
    DepartureCase{"backslash_does_not_escape", "a\\*", "a*", false, false},
    DepartureCase{"trailing_tab_is_removed", "a\t", "a", false, true},
    DepartureCase{"escaped_trailing_space_is_removed", "a\\ ", "a ", false, false},
    DepartureCase{"negation_reincludes_below_an_ignored_folder", "a/\n!a/b", "a/b", false, false},
    DepartureCase{"negated_leading_folder_reincludes_everything_below", "a/b\n!a", "a/b", true, false},
    DepartureCase{"question_mark_is_a_character_not_a_byte", "/?", "é", false, true},
    DepartureCase{"no_character_class_names", "[[:digit:]]", "1", false, false}),
    [](const testing::TestParamInfo<DepartureCase>& info) { return info.param.name; });

// --- repository lookup -----------------------------------------------------------------------

TEST(LoadRepoGitignores, NoRepositoryAroundAPathGivesNothing)
{
    const TempDir dir;
    fs::create_directories(dir.path() / "a/b");
    // The lookup climbs from the given folder, so this holds only while the temporary folder is
    // not itself inside a repository.
    EXPECT_FALSE(load_repo_gitignores(dir.path() / "a/b"));
}

TEST(LoadRepoGitignores, ReadsTheFilesFromTheRootDownToThePath)
{
    const TempDir dir;
    const fs::path root = dir.path() / "repo";
    write_text_file(root / ".git", "gitdir: /elsewhere\n");  // a linked work tree marks a root too
    write_text_file(root / ".gitignore", "*.o\n");
    write_text_file(root / "src/.gitignore", "# only a comment\n");
    write_text_file(root / "src/lib/.gitignore", "gen/\n");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this file is passed over while those above
    // it still count.
    write_text_file(root / "src/lib/deep/.gitignore", "\xff\xfe not text\n");
    write_text_file(root / "src/lib/deep/x/.gitignore", "x\n");  // below the lookup: not read

    const auto repo = load_repo_gitignores(root / "src/lib/deep");
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->root, root);
    std::vector<fs::path> folders;
    for (const auto& file : repo->files)
        folders.push_back(file.folder);
    // The order is checked too, outermost folder first, because a later file overrides an earlier
    // one when paths are matched.
    EXPECT_EQ(folders, (std::vector<fs::path>{root, root / "src/lib"})) << "files without rules or not UTF-8 are left out";
}

TEST(LoadRepoGitignores, ThePathItselfMayBeTheRoot)
{
    const TempDir dir;
    fs::create_directories(dir.path() / "repo/.git");
    // The path carries a "." and a trailing slash, and the root must still come back in its plain
    // form.
    const auto repo = load_repo_gitignores(dir.path() / "repo/./");
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->root, dir.path() / "repo");
    // A repository without rule files is still found; it has an empty list, unlike a path outside
    // any repository, which gives no result at all.
    EXPECT_TRUE(repo->files.empty());
}

}  // namespace
}  // namespace brisklane::storage
