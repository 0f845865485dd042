#pragma once  // src/maintenance/admin_lines.h: the only shell lines that are ever run as administrator

#include <expected>
#include <string>
#include <string_view>

#include "maintenance/system_paths.h"

namespace brisklane::maintenance {

// One shell line for the administrator prompt. Only the builders below make one, so no caller can
// hand the prompt a text it assembled itself: every line is fixed words and absolute paths, and
// the install line adds only Base64 text. Each path in a line is checked to hold nothing but
// letters, digits, "/", ".", "_" and "-", so no path can add shell syntax either.
class AdminLine {
public:
    // "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder"
    [[nodiscard]] static std::expected<AdminLine, std::string> flush_dns();
    // "/usr/sbin/purge"
    [[nodiscard]] static std::expected<AdminLine, std::string> purge_memory();
    // The DNS flush, "; ", then the purge: what the helper's verb "all" does without the helper.
    [[nodiscard]] static std::expected<AdminLine, std::string> flush_and_purge();
    // "/usr/bin/tmutil thinlocalsnapshots / 9999999999999 4"
    [[nodiscard]] static std::expected<AdminLine, std::string> clear_purgeable();
    // "/usr/bin/mdutil -E /"
    [[nodiscard]] static std::expected<AdminLine, std::string> rebuild_spotlight();
    // "/bin/rm -f <rule> <script>"
    [[nodiscard]] static std::expected<AdminLine, std::string> remove_helper(const HelperPaths& paths);
    // Writes the helper script and the rule under their staging names, sets owner and mode, and
    // renames each over its final name; the rule is checked by visudo before its rename. One
    // `&&` chain from the first step to the last: when any step fails, nothing after it runs
    // (no rule is installed for a helper that was not) and the line exits non-zero. Every folder
    // from the root down to the helper's must be a real folder owned by root that neither group
    // nor others may write.
    // `script` and `rule` are the two files' contents.
    [[nodiscard]] static std::expected<AdminLine, std::string> install_helper(const HelperPaths& paths,
                                                                            std::string_view script,
                                                                            std::string_view rule);

    [[nodiscard]] const std::string& text() const noexcept { return text_; }

private:
    explicit AdminLine(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The shell check that `dir` is not a symbolic link, is a folder, is owned by root and is
// writable neither by its group nor by others; otherwise it prints
// "refusing-to-install-helper:<dir>-is-not-root-owned-and-private" on standard error and ends the
// whole shell with status 1. Fails like the line builders for a path outside the safe characters.
[[nodiscard]] std::expected<std::string, std::string> helper_folder_check(const std::filesystem::path& dir);

}  // namespace brisklane::maintenance
