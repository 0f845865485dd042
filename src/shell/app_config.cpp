/*
 * Assembles the content security policy for HTML pages and hands out the update address and key
 * fixed at build time.
 */
#include "shell/app_config.h"

#include "shell/assets.h"

namespace brisklane::shell {

std::string content_security_policy()
{
    std::string policy = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' ";
    policy += maker_origin;
    // script-src comes last and stays open, so the hashes appended below join it.
    policy += "; object-src 'none'; base-uri 'self'; frame-ancestors 'none'; script-src 'self'";
    for (const std::string_view hash : script_hashes()) {
        policy += ' ';
        policy += hash;
    }
    return policy;
}

UpdaterConfig updater_config()
{
    return {BRISKLANE_UPDATE_ENDPOINT, BRISKLANE_UPDATE_PUBKEY};
}

}  // namespace brisklane::shell
