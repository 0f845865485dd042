/*
 * Builds the administrator shell lines as text and runs none of them. Tool names are looked up in
 * the platform's tool table and then pass safe_path, as the helper's paths do; the builders join
 * the results with fixed words. A failure on the way comes back as an error text in place of a
 * line. The install line wraps a long chain in single quotes for sh -c, so nothing placed inside
 * may hold a single quote; the path check and the Base64 encoding both ensure that.
 */
#include "maintenance/admin_lines.h"

#include <algorithm>
#include <initializer_list>
#include <tuple>

#include "core/base64.h"
#include "platform/tool_table.h"

namespace brisklane::maintenance {
namespace {

// macOS names root's group "wheel" and spells Base64 decoding "-D"; Linux has neither.
#ifdef __APPLE__
constexpr std::string_view kRootOwner = "root:wheel";
constexpr std::string_view kBase64Decode = "-D";
#else
constexpr std::string_view kRootOwner = "root:root";
constexpr std::string_view kBase64Decode = "-d";
#endif

// The ranges are spelled out in ASCII, so the answer does not depend on the locale. A space, a
// quote, "$" or ";" is refused, and so is each byte of a non-ASCII letter.
bool is_safe_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
        || c == '_' || c == '-';
}

// An absolute path whose every character is one the shell reads as a plain word, without "..".
std::expected<std::string, std::string> safe_path(const std::filesystem::path& path)
{
    const std::string text = path.string();
    // ".." is refused only as a whole name: /usr/../bin and /usr/.. fail, /usr/a..b passes. The
    // leading slash also keeps a tool from reading the path as an option.
    const bool plain = text.starts_with('/') && std::all_of(text.begin(), text.end(), is_safe_char)
        && text.find("/../") == std::string::npos && !text.ends_with("/..");
    if (!plain)
        return std::unexpected("Refusing to name " + text + " in an administrator command");
    return text;
}

std::expected<std::string, std::string> tool(std::string_view name)
{
    auto path = platform::tool_path(name);
    if (!path)
        return std::unexpected(std::string(name) + " is not available on this system");
    return safe_path(*path);
}

// The texts of `names` in order, or the first failure.
std::expected<std::vector<std::string>, std::string> tools(std::initializer_list<std::string_view> names)
{
    std::vector<std::string> paths;
    for (std::string_view name : names) {
        auto path = tool(name);
        if (!path)
            return std::unexpected(path.error());
        paths.push_back(std::move(*path));
    }
    return paths;
}

std::expected<std::vector<std::string>, std::string> paths_of(std::initializer_list<std::filesystem::path> list)
{
    std::vector<std::string> texts;
    for (const auto& path : list) {
        auto text = safe_path(path);
        if (!text)
            return std::unexpected(text.error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::expected<std::string, std::string> dns_line()
{
    auto t = tools({"dscacheutil", "killall"});
    if (!t)
        return std::unexpected(t.error());
    // The semicolon lets killall run even when the flush fails, so the line's exit status is that
    // of killall.
    return (*t)[0] + " -flushcache; " + (*t)[1] + " -HUP mDNSResponder";
}

}  // namespace

std::expected<AdminLine, std::string> AdminLine::flush_dns()
{
    auto line = dns_line();
    if (!line)
        return std::unexpected(line.error());
    return AdminLine(*line);
}

std::expected<AdminLine, std::string> AdminLine::purge_memory()
{
    auto purge = tool("purge");
    if (!purge)
        return std::unexpected(purge.error());
    return AdminLine(*purge);
}

std::expected<AdminLine, std::string> AdminLine::flush_and_purge()
{
    auto dns = dns_line();
    auto purge = tool("purge");
    if (!dns || !purge)
        return std::unexpected(!dns ? dns.error() : purge.error());
    // The purge runs whatever the DNS commands returned, and its status is the one the whole line
    // ends with.
    return AdminLine(*dns + "; " + *purge);
}

std::expected<AdminLine, std::string> AdminLine::clear_purgeable()
{
    auto tmutil = tool("tmutil");
    if (!tmutil)
        return std::unexpected(tmutil.error());
    return AdminLine(*tmutil + " thinlocalsnapshots / 9999999999999 4");
}

std::expected<AdminLine, std::string> AdminLine::rebuild_spotlight()
{
    auto mdutil = tool("mdutil");
    if (!mdutil)
        return std::unexpected(mdutil.error());
    return AdminLine(*mdutil + " -E /");
}

std::expected<AdminLine, std::string> AdminLine::remove_helper(const HelperPaths& paths)
{
    auto rm = tool("rm");
    auto files = paths_of({paths.sudoers_rule, paths.helper_script});
    if (!rm || !files)
        return std::unexpected(!rm ? rm.error() : files.error());
    // With -f, rm does not fail on a file that is already gone, so the line can be run again.
    return AdminLine(*rm + " -f " + (*files)[0] + " " + (*files)[1]);
}

std::expected<std::string, std::string> helper_folder_check(const std::filesystem::path& dir)
{
    auto find = tool("find");
    auto text = safe_path(dir);
    if (!find || !text)
        return std::unexpected(!find ? find.error() : text.error());
    const std::string& d = *text;
    // find looks at the folder alone (-maxdepth 0) and prints its path if the owner is not root or
    // if group or others may write. A root folder of mode 0755 prints nothing, which leaves [ -z
    // ], and that is true; mode 0775 prints the path and the test fails. Braces group without a
    // subshell, which is what lets exit 1 end the shell itself.
    return "[ ! -L " + d + " ] && [ -d " + d + " ] && [ -z $(" + *find + " " + d
        + " -maxdepth 0 \\( ! -user root -o -perm -020 -o -perm -002 \\) -print) ] || { echo refusing-to-install-helper:"
        + d + "-is-not-root-owned-and-private >&2; exit 1; }";
}

std::expected<AdminLine, std::string> AdminLine::install_helper(const HelperPaths& paths, std::string_view script,
                                                                std::string_view rule)
{
    // The order here and in the path list below must match the two std::tie lists further down,
    // which pick the texts by index.
    auto t = tools({"sh", "mkdir", "base64", "chown", "chmod", "mv", "visudo"});
    auto p = paths_of({paths.helper_dir, paths.helper_staging(), paths.helper_script, paths.rule_staging(),
        paths.sudoers_rule});
    auto check_sbin = helper_folder_check(paths.helper_dir);
    if (!t || !p || !check_sbin)
        return std::unexpected(!t ? t.error() : !p ? p.error() : check_sbin.error());
    // Every folder from the root down to /usr/local: whoever may rename one of them may put
    // another /usr/local/sbin in its place.
    std::string check_above;
    for (const auto& folder : paths.folders_above_usr_local()) {
        auto check = helper_folder_check(folder);
        if (!check)
            return std::unexpected(check.error());
        // Each check carries its own trailing " && ", so the text can stand directly before the
        // /usr/local check.
        check_above += *check + " && ";
    }
    auto check_local = helper_folder_check(paths.usr_local);
    if (!check_local)
        return std::unexpected(check_local.error());
    const auto& [sh, mkdir, base64, chown, chmod, mv, visudo] =
        std::tie((*t)[0], (*t)[1], (*t)[2], (*t)[3], (*t)[4], (*t)[5], (*t)[6]);
    const auto& [sbin, script_tmp, script_path, rule_tmp, rule_path] = std::tie((*p)[0], (*p)[1], (*p)[2], (*p)[3], (*p)[4]);
    // The contents travel only as Base64 (letters, digits, "+", "/", "="), so neither the user
    // name in the rule nor anything else in the two files reaches the shell as syntax.
    const std::string script64 = core::base64_encode(script);
    const std::string rule64 = core::base64_encode(rule);
    // Ends in a redirection, so the staging path has to follow it directly.
    const std::string decode = base64 + " " + std::string(kBase64Decode) + " > ";
    // The chain built below depends on its order. umask 022 keeps a folder made by mkdir from
    // being writable by group or others, and that folder is checked after mkdir because -p also
    // accepts one that already exists. Owner and mode are set under the staging name, before mv
    // makes the file visible under its final one. umask 077 makes a new rule file private to root
    // until chmod gives it 0440.
    const std::string owner(kRootOwner);
    // /usr/local and the folders above it are checked before anything is made below them, so a
    // folder someone else controls never receives even an empty root-owned folder.
    return AdminLine(sh + " -c 'umask 022; " + check_above + *check_local + " && " + mkdir + " -p " + sbin + " && " + *check_sbin
        + " && printf %s " + script64 + " | " + decode + script_tmp + " && " + chown + " " + owner + " " + script_tmp
        + " && " + chmod + " 0755 " + script_tmp + " && " + mv + " -f " + script_tmp + " " + script_path
        + " && umask 077 && printf %s " + rule64 + " | " + decode + rule_tmp + " && " + visudo + " -cf " + rule_tmp
        + " && " + chown + " " + owner + " " + rule_tmp + " && " + chmod + " 0440 " + rule_tmp + " && " + mv + " -f "
        + rule_tmp + " " + rule_path + "'");
}

}  // namespace brisklane::maintenance
