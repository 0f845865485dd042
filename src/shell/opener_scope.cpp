/*
 * Decides whether an address may be handed to the user's browser. parse_https first splits it into
 * a lower-case host and a path, or refuses it. opener_allows then compares the pair with the
 * maker's host, where any path will do, and after that with the table of share pages. The query
 * and the fragment are cut off during parsing and play no part in the decision.
 */
#include "shell/opener_scope.h"

#include "shell/app_config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace brisklane::shell {

namespace {

// With the path "/", Exact admits the front page alone, while Prefix would admit every page of the
// host.
enum class PathRule { Exact, Prefix };

// The host is compared with a lowered one, so it must be written in lower case here or the entry
// never matches.
struct ScopeEntry {
    std::string_view host;
    std::string_view path;
    PathRule rule;
};

// The share pages of the networks, by path on each one's web host.
constexpr std::array<ScopeEntry, 9> share_pages = {{
    {"x.com", "/intent/post", PathRule::Prefix},
    {"www.instagram.com", "/", PathRule::Exact},
    {"www.facebook.com", "/sharer/", PathRule::Prefix},
    {"www.tiktok.com", "/", PathRule::Exact},
    {"www.linkedin.com", "/feed/", PathRule::Prefix},
    {"peerlist.io", "/scroll", PathRule::Exact},
    {"www.reddit.com", "/submit", PathRule::Prefix},
    {"www.threads.net", "/intent/post", PathRule::Prefix},
    {"bsky.app", "/intent/compose", PathRule::Prefix},
}};

struct ParsedUrl {
    std::string host;  // lower case
    std::string path;  // "/" when the address has none
};

std::string lower(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Refused rather than stripped: browsers drop tabs and line breaks and read a backslash as a
// slash, so they could find another host in the text than the one checked here.
bool has_forbidden_character(std::string_view url)
{
    return std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || c == '\\';
    });
}

std::optional<ParsedUrl> parse_https(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size() || lower(url.substr(0, scheme.size())) != scheme || has_forbidden_character(url))
        return std::nullopt;
    url.remove_prefix(scheme.size());

    const std::size_t authority_end = std::min(url.find_first_of("/?#"), url.size());
    std::string_view authority = url.substr(0, authority_end);
    // What stands before an '@' is user information and not the host, however much it looks like
    // one.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        // The colon is part of the comparison, so a bare ":" or ":0443" is refused too.
        if (authority.substr(colon) != ":443")
            return std::nullopt;
        authority = authority.substr(0, colon);
    }
    if (authority.empty())
        return std::nullopt;

    std::string_view rest = url.substr(authority_end);
    std::string_view path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
    ParsedUrl parsed{lower(authority), path.empty() ? "/" : std::string(path)};
    if (parsed.path.find("/..") != std::string::npos || parsed.path.find('%') != std::string::npos)
        return std::nullopt;  // no way out of the allowed folder through dots, plain or encoded
    return parsed;
}

std::string_view maker_host()
{
    // Relies on maker_origin starting with this scheme; what follows must be a bare lower-case
    // host, since it is compared with the whole parsed host.
    constexpr std::string_view scheme = "https://";
    return maker_origin.substr(scheme.size());
}

}  // namespace

bool opener_allows(std::string_view url)
{
    const auto parsed = parse_https(url);
    if (!parsed)
        return false;
    if (parsed->host == maker_host())
        return true;
    return std::any_of(share_pages.begin(), share_pages.end(), [&](const ScopeEntry& entry) {
        if (parsed->host != entry.host)
            return false;
        return entry.rule == PathRule::Exact ? parsed->path == entry.path : parsed->path.starts_with(entry.path);
    });
}

}  // namespace brisklane::shell
