#include "shell/asset_response.h"

#include "shell/assets.h"

namespace brisklane::shell {

namespace {

AssetResponse not_found() { return {404, "text/plain; charset=utf-8", "not found", false}; }

}  // namespace

AssetResponse asset_response(std::string_view request_path)
{
    std::string_view path = request_path.substr(0, std::min(request_path.find_first_of("?#"), request_path.size()));
    if (path.empty() || path == "/")
        path = "/index.html";
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return not_found();

    const Asset* asset = find_asset(path);
    if (asset == nullptr)
        return not_found();
    auto body = decompress(*asset);
    if (!body)
        return {500, "text/plain; charset=utf-8", "damaged asset", false};
    const bool page = path.ends_with(".html");
    return {200, std::string(asset->mime), std::move(*body), page};
}

}  // namespace brisklane::shell
