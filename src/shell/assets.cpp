#include "shell/assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace brisklane::shell {

// Defined by the source that the build generates from the web UI's output folder.
namespace generated {
extern const std::span<const Asset> asset_table;
extern const std::span<const std::string_view> script_hash_table;
}  // namespace generated

const Asset* find_asset(std::string_view path)
{
    const auto table = generated::asset_table;
    const auto it = std::lower_bound(table.begin(), table.end(), path,
                                     [](const Asset& a, std::string_view p) { return a.path < p; });
    if (it == table.end() || it->path != path)
        return nullptr;
    return &*it;
}

std::span<const Asset> all_assets()
{
    return generated::asset_table;
}

std::span<const std::string_view> script_hashes()
{
    return generated::script_hash_table;
}

std::expected<std::string, std::string> decompress(const Asset& asset)
{
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    // The output buffer is exactly the recorded size, so a body that would decode to more fails
    // here instead of growing without bound.
    const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return std::unexpected("Embedded asset " + std::string(asset.path) + " is damaged");
    return out;
}

}  // namespace brisklane::shell
