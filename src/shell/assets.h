#pragma once  // src/shell/assets.h: the web UI's files, compiled into the executable

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace brisklane::shell {

// One file of the built web UI. `path` is what a page requests ("/index.html",
// "/assets/main-DVrnO4AD.js"); `brotli` holds the compressed body and `size` its length
// once decompressed. The table is generated when the application is built.
struct Asset {
    std::string_view path;
    std::string_view mime;  // the Content-Type to answer with
    std::span<const unsigned char> brotli;
    std::size_t size = 0;
};

// The asset at exactly `path`, or nullptr. No normalisation happens here: the caller strips
// queries and decides what "/" means before asking.
[[nodiscard]] const Asset* find_asset(std::string_view path);

// Every embedded file, sorted by path.
[[nodiscard]] std::span<const Asset> all_assets();

// One policy source per embedded script, "'sha256-<base64 of the digest>'", in path order;
// these go into the script-src directive of every page.
[[nodiscard]] std::span<const std::string_view> script_hashes();

// The file's bytes. Fails when the compressed body is damaged or does not decompress to
// exactly `size` bytes.
[[nodiscard]] std::expected<std::string, std::string> decompress(const Asset& asset);

}  // namespace brisklane::shell
