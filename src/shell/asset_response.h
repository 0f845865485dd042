#pragma once  // src/shell/asset_response.h: what either backend answers for a page's request of an embedded file

#include <string>
#include <string_view>

namespace brisklane::shell {

struct AssetResponse {
    int status = 200;  // 200, or 404 with a short text body
    std::string content_type;
    std::string body;
    bool is_page = false;       // an HTML page: it must carry the content security policy
    bool brotli_body = false;   // `body` is the stored compressed bytes, sent as "br"
};

// Looks `request_path` up in the embedded table ("/" is the main page; a query or fragment is
// ignored). A client that `accepts_brotli` gets the bytes as they are stored; any other gets
// them decompressed. Paths that climb ("..") or are not in the table are not found.
[[nodiscard]] AssetResponse asset_response(std::string_view request_path, bool accepts_brotli = false);

// Whether an Accept-Encoding header value offers "br" (and not with q=0).
[[nodiscard]] bool accepts_brotli(std::string_view accept_encoding);

}  // namespace brisklane::shell
