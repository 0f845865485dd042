#pragma once  // src/storage/gitignore.h: ".gitignore" rules, the repository around a path, and the ignore test
//
// The rule language is a subset of git's (see docs/junk.md for where it departs): only the
// ".gitignore" files from the repository root down to the folder a lookup starts in count; no
// exclude file, global excludes, index or git command is consulted.
//
// Rules come from any cloned repository, so matching must not be at the mercy of a pattern: each
// rule is translated once into a regular expression for a linear-time engine (RE2), and a file's
// rules are tried together in one pass over the path.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::storage {

// One element of a pattern.
struct IgnoreToken {
    enum class Kind : unsigned char {
        Literal,          // one Unicode scalar value, compared exactly
        Separator,        // "/"
        AnyChar,          // "?": one character other than "/"
        Star,             // "*": any run without "/"
        DoubleStar,       // "**" not followed by "/": any run, "/" included
        DoubleStarSlash,  // "**/": nothing, or any run that ends with "/"
        Class,            // "[...]": one character other than "/", in the set (or not, when negated)
    };
    struct Range {
        char32_t low = 0;
        char32_t high = 0;  // inclusive; a single member has low == high
        friend bool operator==(const Range&, const Range&) = default;
    };

    Kind kind = Kind::Literal;
    char32_t literal = 0;       // Literal only
    std::vector<Range> ranges;  // Class only, in pattern order
    bool negated = false;       // Class only

    friend bool operator==(const IgnoreToken&, const IgnoreToken&) = default;
};

// One pattern line.
struct IgnoreRule {
    std::vector<IgnoreToken> tokens;
    bool anchored = false;  // matched from the start of the relative path only
    bool negated = false;   // the line began with "!": a match un-ignores
    bool dir_only = false;  // the line ended with "/": a file matches only through a leading folder
};

// The rule of one line (without its line break; a "\r" at its end is the caller's to drop), or
// nothing for an empty line, a comment, or a line of slashes. Never fails.
[[nodiscard]] std::optional<IgnoreRule> parse_ignore_line(std::string_view line);

// The rules of a whole file's text in line order: split at "\n", a "\r" before it dropped.
[[nodiscard]] std::vector<IgnoreRule> parse_ignore_text(std::string_view text);

class IgnoreMatcher;

// The rules of one ".gitignore" file, with the folder that holds it. Immutable once made and
// shared read-only by every thread of a walk.
struct IgnoreFileRules {
    std::filesystem::path folder;  // absolute, in normal form
    std::vector<IgnoreRule> rules;
    std::shared_ptr<const IgnoreMatcher> matcher;  // compiled from `rules`
};

// Compiles `rules` (the file's lines in order) for `folder`. The folder is made absolute and
// normal. Never fails: a rule too large for the matcher never matches.
[[nodiscard]] IgnoreFileRules make_ignore_file_rules(const std::filesystem::path& folder, std::vector<IgnoreRule> rules);

// The matcher of one file's rules. Relative paths are the path below the file's folder, names
// joined by "/"; text that is not UTF-8 is read with U+FFFD in place of bad bytes. Safe to use
// from any number of threads. Time is linear in the length of the path for every rule set.
class IgnoreMatcher {
public:
    explicit IgnoreMatcher(const std::vector<IgnoreRule>& rules);
    ~IgnoreMatcher();
    IgnoreMatcher(const IgnoreMatcher&) = delete;
    IgnoreMatcher& operator=(const IgnoreMatcher&) = delete;

    // The index of the last rule that matches `relative` as the ignore test counts a match: the
    // whole path or one of its leading folders (for a file, a folder-only rule only through a
    // leading folder). Nothing when no rule matches.
    [[nodiscard]] std::optional<std::size_t> last_match(std::string_view relative, bool is_dir) const;

    // The index of the last rule that matches the whole of `relative`, not only a leading folder
    // (a file is never matched by a folder-only rule). A walk that carries each folder's verdict
    // down needs only this for each entry.
    [[nodiscard]] std::optional<std::size_t> last_whole_match(std::string_view relative, bool is_dir) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// The rules of the ".gitignore" directly in `folder`, or nothing when it is missing, not a
// regular file, larger than core::kOutsideFileMaxBytes, unreadable, not UTF-8, or holds no rule.
// Blocking (reads the file; never waits on a FIFO).
[[nodiscard]] std::optional<IgnoreFileRules> load_ignore_file(const std::filesystem::path& folder);

// Whether `folder` holds an entry ".git" of any kind (a folder, or a file as in linked work
// trees; links followed): a work tree's root. Blocking.
[[nodiscard]] bool holds_git_entry(const std::filesystem::path& folder);

// Whether `folder` is a repository's own folder: it holds a "HEAD" that is not a folder and
// "objects" and "refs" folders (links not followed), as a work tree's ".git" does, and a bare
// repository (`git init --bare`, a mirror clone) that may be the only copy of its history.
// Blocking.
[[nodiscard]] bool is_repository_folder(const std::filesystem::path& folder);

// Whether a repository lies at or anywhere below `folder`: an entry ".git" of any kind, or a
// folder is_repository_folder holds for. Links are not followed; a folder that cannot be listed
// holds none. Blocking (lists the whole tree, reading no file's status).
[[nodiscard]] bool holds_repository(const std::filesystem::path& folder);

// The repository that encloses a path, with the ".gitignore" files in force there.
struct RepoIgnores {
    std::filesystem::path root;  // the folder that holds ".git"
    std::vector<IgnoreFileRules> files;  // from the root down to the lookup's folder; files without rules left out
};

// Looks for the nearest folder, starting with `path` itself and going up to the file-system
// root, that holds an entry ".git" of any kind (a folder, or a file as in linked work trees;
// links followed); then reads the ".gitignore" of every folder from that root down to `path`
// (missing, unreadable or not UTF-8: left out). Nothing when no repository encloses the path.
// `path` is made absolute and normal first. Never fails. Blocking (reads the files).
[[nodiscard]] std::optional<RepoIgnores> load_repo_gitignores(const std::filesystem::path& path);

// Whether the files' rules ignore `path` (absolute; is_dir says what it is): every file whose
// folder holds the path contributes, in list order, and the last rule that matched decides; a
// negated rule can re-include a path below an ignored folder. No file-system access.
[[nodiscard]] bool is_path_ignored(const std::vector<IgnoreFileRules>& files, const std::filesystem::path& path, bool is_dir);

// The ignore test for a walk that descends from one folder (its `anchor`): each folder's verdict
// is carried down to its entries, so an entry is tested once, on its own path, however deep it
// lies. A verdict is the position of the last rule that matched the folder or one of its
// ancestors below the files' folders (kNoMatch when none did).
class IgnoreWalkRules {
public:
    static constexpr std::ptrdiff_t kNoMatch = -1;

    // `anchor` must lie in or below every file's folder (as the files of load_repo_gitignores on
    // the anchor do).
    IgnoreWalkRules(std::shared_ptr<const RepoIgnores> repo, const std::filesystem::path& anchor);

    // The verdict of the anchor itself.
    [[nodiscard]] std::ptrdiff_t anchor_verdict() const noexcept { return anchor_verdict_; }

    // The verdict of the entry at `relative` (its path below the anchor, names joined by "/")
    // whose parent folder has the verdict `parent`.
    [[nodiscard]] std::ptrdiff_t verdict(std::ptrdiff_t parent, std::string_view relative, bool is_dir) const;

    // Whether a verdict means ignored: some rule matched and the last one is not negated.
    [[nodiscard]] bool ignored(std::ptrdiff_t verdict) const noexcept;

private:
    // The later of `floor` and the last position whose rule matches all of `relative`.
    std::ptrdiff_t whole_match(std::string_view relative, bool is_dir, std::ptrdiff_t floor) const;

    std::shared_ptr<const RepoIgnores> repo_;
    std::vector<std::string> prefixes_;  // per file: the anchor's path below the file's folder
    std::vector<std::ptrdiff_t> first_;  // per file: the position of its first rule
    std::vector<bool> negated_;          // per position
    std::ptrdiff_t anchor_verdict_ = kNoMatch;
};

}  // namespace brisklane::storage
