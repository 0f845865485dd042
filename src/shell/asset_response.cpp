/*
 * Turns a requested path into a complete answer from the embedded files. The caller first passes
 * the Accept-Encoding header to accepts_brotli, then gives that result to asset_response, which
 * sends the stored bytes or unpacks them.
 */
#include "shell/asset_response.h"

#include "shell/assets.h"

namespace brisklane::shell {

namespace {

AssetResponse not_found() { return {404, "text/plain; charset=utf-8", "not found"}; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding)
{
    while (!accept_encoding.empty()) {
        // Cut by substr's own clamp: with std::min here g++ 12 warned of an unbounded memchr, a false positive.
        const std::string_view entry = accept_encoding.substr(0, accept_encoding.find(','));
        // The last entry has no comma after it, so the step is clamped to what is left and the
        // loop ends.
        accept_encoding.remove_prefix(std::min(entry.size() + 1, accept_encoding.size()));
        const std::size_t semicolon = std::min(entry.find(';'), entry.size());
        // The match is exact and the first "br" entry decides; "*" does not count as an offer.
        if (trimmed(entry.substr(0, semicolon)) != "br")
            continue;
        // "q=0", "q=0.0" and the like refuse the encoding; any other weight accepts it.
        const std::string_view weight = trimmed(entry.substr(std::min(semicolon + 1, entry.size())));
        // Plain "br" has an empty weight and is accepted; "q=0.5" is accepted for its 5, while
        // "q=0.000" is refused.
        return !weight.starts_with("q=0") || weight.find_first_of("123456789") != std::string_view::npos;
    }
    return false;
}

AssetResponse asset_response(std::string_view request_path, bool accepts_brotli)
{
    // Cutting comes before the main-page test, so "/?x=1" also becomes "/index.html".
    std::string_view path = request_path.substr(0, std::min(request_path.find_first_of("?#"), request_path.size()));
    if (path.empty() || path == "/")
        path = "/index.html";
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return not_found();

    const Asset* asset = find_asset(path);
    if (asset == nullptr)
        return not_found();
    const bool page = path.ends_with(".html");
    // Stored bytes go out without being decoded, so damage is noticed here only on the
    // decompressing path.
    if (accepts_brotli)
        return {200, std::string(asset->mime), std::string(asset->brotli.begin(), asset->brotli.end()), page, true};
    auto body = decompress(*asset);
    if (!body)
        return {500, "text/plain; charset=utf-8", "damaged asset"};
    return {200, std::string(asset->mime), std::move(*body), page};
}

}  // namespace brisklane::shell
