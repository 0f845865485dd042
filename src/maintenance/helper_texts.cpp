#include "maintenance/helper_texts.h"

#include <algorithm>
#include <array>

#include <openssl/evp.h>

#include "core/text.h"

namespace brisklane::maintenance {
namespace {

bool is_name_start(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_name_char(char c)
{
    return is_name_start(c) || c == '.' || c == '-';
}

}  // namespace

std::string write_maintenance_script()
{
    return "#!/bin/sh\n"
           "# Brisklane maintenance helper. Installed root-owned (0755) and\n"
           "# whitelisted in /etc/sudoers.d so Smart Care can flush DNS and purge\n"
           "# memory without an interactive password prompt. Managed by the app\n"
           "# (Smart Care -> Skip password prompts). Do not edit by hand.\n"
           "set -u\n"
           "flush() { /usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder; }\n"
           "purge_mem() { /usr/sbin/purge; }\n"
           "case \"${1:-}\" in\n"
           "  flush) flush ;;\n"
           "  purge) purge_mem ;;\n"
           "  all) flush; purge_mem ;;\n"
           "  *) echo \"usage: $0 {flush|purge|all}\" >&2; exit 2 ;;\n"
           "esac\n";
}

std::expected<std::string, std::string> maintenance_script_digest()
{
    const std::string script = write_maintenance_script();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(script.data(), script.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("Could not compute the helper script's digest"));
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

// sudo reads a word of capitals, digits and "_" that starts with a capital as an alias name (ALL
// among them), which could stand for every user or for a group.
bool is_alias_shaped(std::string_view name)
{
    return !name.empty() && name.front() >= 'A' && name.front() <= 'Z'
        && std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool is_plain_user_name(std::string_view name)
{
    return !name.empty() && is_name_start(name.front()) && std::all_of(name.begin(), name.end(), is_name_char)
        && !is_alias_shaped(name);
}

std::expected<std::string, std::string> sudoers_rule_text(std::string_view user, const HelperPaths& paths)
{
    if (!is_plain_user_name(user))
        return std::unexpected("Refusing to write a sudoers rule for the user name \"" + core::lossy_utf8(user)
                               + "\": only letters, digits, \".\", \"_\" and \"-\" are allowed");
    const std::string name(user);
    const std::string script = paths.helper_script.string();
    std::string text = "# Brisklane — passwordless maintenance helper.\n"
                       "# Installed so cleanups can flush DNS and purge memory without an\n"
                       "# interactive password prompt — both for scheduled (headless) runs\n"
                       "# and for interactive 1-Click Smart Care once you grant it. Scoped to\n"
                       "# exactly the installed maintenance script for user '"
                       + name + "', invoked\n"
                       "# with one of three fixed single-token subcommands. Remove via the app\n"
                       "# (Smart Care → Skip password prompts → Disable). You can inspect the\n"
                       "# helper script at "
                       + script + " and this file at " + paths.sudoers_rule.string() + ".\n";
    auto digest = maintenance_script_digest();
    if (!digest)
        return std::unexpected(digest.error());
    const std::string pinned = "sha256:" + *digest + " " + script;
    for (std::string_view verb : kHelperVerbs)
        text += name + " ALL=(root) NOPASSWD: " + pinned + " " + std::string(verb) + "\n";
    return text;
}

}  // namespace brisklane::maintenance
