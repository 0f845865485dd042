#pragma once  // src/maintenance/helper_texts.h: the maintenance helper's script and its sudoers rule, as text

#include <expected>
#include <string>
#include <string_view>

#include "maintenance/system_paths.h"

namespace brisklane::maintenance {

// The helper's three verbs; the helper refuses every other first argument.
inline constexpr std::string_view kHelperVerbs[] = {"flush", "purge", "all"};

// The helper script: 14 lines, each ended by a line feed. It runs only fixed tools by absolute
// path and takes nothing but its first argument, which must be one of the three verbs.
[[nodiscard]] std::string write_maintenance_script();

// The SHA-256 digest of write_maintenance_script() in lower-case hex, as the sudoers rule pins it.
[[nodiscard]] std::expected<std::string, std::string> maintenance_script_digest();

// Whether `name` may stand in a sudoers rule as a user: a letter, digit or "_" first, then
// letters, digits, ".", "_" or "-". Everything else ("%admin", "+group", "a,b", "!x", "#0",
// blanks, backslashes) would name a group, a list, a negation or a user id instead, and a name of
// capitals, digits and "_" starting with a capital ("ALL", "ADMINS") reads as an alias.
[[nodiscard]] bool is_plain_user_name(std::string_view name);

// The 11-line rule that lets `user` run exactly the helper script with one of the three verbs
// as root without a password, and only while the script's bytes are the ones this build writes:
// each command carries "sha256:" and the script's digest, so sudo refuses a script that anyone
// changed or replaced after installation. Refuses a user name that is_plain_user_name rejects.
[[nodiscard]] std::expected<std::string, std::string> sudoers_rule_text(std::string_view user, const HelperPaths& paths);

}  // namespace brisklane::maintenance
