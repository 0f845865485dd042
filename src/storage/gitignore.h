#pragma once  // src/storage/gitignore.h: which files a git repository's ignore rules leave out
//
// A subset of the ".gitignore" language, read from the files themselves: nothing else of git is
// consulted (no private excludes, no global excludes, no index) and no git command runs.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brisklane::storage {

// One element of a pattern.
struct IgnoreToken {
    enum class Kind { Literal, Separator, AnyCharacter, Star, DoubleStar, DoubleStarSlash, Class };
    Kind kind = Kind::Literal;
    char32_t character = 0;                                 // Literal
    std::vector<char32_t> members;                          // Class: single characters
    std::vector<std::pair<char32_t, char32_t>> ranges;      // Class: inclusive ranges
    bool negated = false;                                   // Class: "[!…]" or "[^…]"
};

// One pattern line.
struct IgnoreRule {
    std::vector<IgnoreToken> tokens;
    bool anchored = false;  // matched from the start of the path relative to its file's folder only
    bool negated = false;   // "!": a match un-ignores
    bool dir_only = false;  // trailing "/": matches folders (or a file's leading folders) only
};

// The rules of one ".gitignore", in file order, and the folder that holds it.
struct IgnoreFileRules {
    std::filesystem::path folder;
    std::vector<IgnoreRule> rules;
};

// A repository's root (the folder holding ".git") and the rule files from the root down to the
// folder a lookup started at, root first.
struct RepoIgnores {
    std::filesystem::path root;
    std::vector<IgnoreFileRules> files;
};

// One line of a ".gitignore" (without its line break), or nothing for a blank line, a comment or a
// line of slashes.
[[nodiscard]] std::optional<IgnoreRule> parse_ignore_line(std::string_view line);

// The rules of the UTF-8 text of one ".gitignore"; text that is not UTF-8 gives none.
[[nodiscard]] std::vector<IgnoreRule> parse_ignore_file(std::string_view text);

// The repository enclosing `path` (an absolute, normal path) with its rule files, or nothing when
// no folder from `path` up to "/" holds an entry ".git" (a folder, or a file as in linked work
// trees; links followed). Unreadable and non-UTF-8 files give no rules. Blocking.
[[nodiscard]] std::optional<RepoIgnores> load_repo_gitignores(const std::filesystem::path& path);

// Whether the rules ignore `path` (absolute, normal): the last matching rule of all files decides,
// a negated rule re-including what an earlier one ignored.
[[nodiscard]] bool is_path_ignored(const std::vector<IgnoreFileRules>& files, const std::filesystem::path& path,
                                   bool is_folder);

}  // namespace brisklane::storage
