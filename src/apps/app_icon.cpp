/*
 * Produces the icon text by a chain of steps, each giving up with nothing when it fails: resolve
 * the bundle, find its icon file, read it within a size limit, pick a picture, scale it, encode
 * it.
 */
#include "apps/app_icon.h"

#include <system_error>

#include "apps/bundles.h"
#include "apps/icns.h"
#include "core/base64.h"
#include "core/file_read.h"
#include "core/text.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// Icon families of real applications stay well below this; anything larger is not read.
constexpr std::uint64_t kMaxIcnsBytes = 32 * 1024 * 1024;

std::optional<fs::path> icon_bundle(const fs::path& path)
{
    // The checks apply to the resolved path: a link `Foo` to `Bar.app` passes, while a link
    // `Foo.app` to a folder `Bar` does not. canonical also fails when the path does not exist.
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec || !has_app_extension_ci(real) || !core::is_valid_utf8(real.native()))
        return std::nullopt;
    if (!fs::is_regular_file(real / "Contents/Info.plist", ec))
        return std::nullopt;
    return real;
}

}  // namespace

std::optional<std::string> app_icon_png(const fs::path& path)
{
    const auto bundle = icon_bundle(path);
    if (!bundle)
        return std::nullopt;
    const auto info = read_info_plist(*bundle);
    // An unreadable plist does not end the search; bundle_icon_path is then asked without a file
    // name.
    const auto icon = bundle_icon_path(*bundle, info ? info->icon_file : std::nullopt);
    if (!icon)
        return std::nullopt;
    const auto bytes = core::read_outside_file(*icon, kMaxIcnsBytes);
    if (!bytes)
        return std::nullopt;
    const auto picture = best_icns_picture(*bytes, kIconSide);
    if (!picture)
        return std::nullopt;
    const RgbaImage drawn = scale_to_square(*picture, kIconSide);
    // Tested after scaling, on the very pixels that would be encoded.
    if (fully_transparent(drawn))
        return std::nullopt;
    const auto png = encode_png(drawn);
    if (!png)
        return std::nullopt;
    return core::base64_encode(*png);
}

}  // namespace brisklane::apps
