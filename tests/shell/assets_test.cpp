/*
 * Checks the table of files embedded in the program: that each body decompresses to its recorded
 * size, that pages and script hashes agree with the table, that lookups match whole paths only,
 * and that damaged bodies are reported as errors.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>
#include <string>

namespace brisklane::shell {
namespace {

// Both endings are needed, since a name ending in .mjs does not end in .js.
bool is_script(std::string_view path)
{
    return path.ends_with(".js") || path.ends_with(".mjs");
}

// Builds a hash source as a Content-Security-Policy writes it, single quotes included. The 32-byte
// digest becomes 44 base64 characters and a closing zero byte, which fit the buffer of 64.
std::string expected_hash(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char base64[64];
    const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

TEST(EmbeddedAssets, EveryFileDecompressesToItsRecordedSize)
{
    // An empty table would let the loop pass without checking anything.
    ASSERT_FALSE(all_assets().empty());
    for (const Asset& asset : all_assets()) {
        SCOPED_TRACE(std::string(asset.path));
        auto bytes = decompress(asset);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(bytes->size(), asset.size);
        EXPECT_TRUE(asset.path.starts_with("/"));
        EXPECT_FALSE(asset.mime.empty());
    }
}

// Catches a table built from a stale or half-written output folder: each page may only refer
// to files that were embedded with it.
TEST(EmbeddedAssets, PagesReferOnlyToEmbeddedFiles)
{
    // Takes only double-quoted addresses that begin with a slash; the group keeps that slash
    // because the table's paths have it too.
    const std::regex reference(R"re((?:src|href)="(/[^"]*)")re");
    for (const char* page : {"/index.html", "/health.html"}) {
        SCOPED_TRACE(page);
        const Asset* asset = find_asset(page);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->mime, "text/html; charset=utf-8");
        auto html = decompress(*asset);
        ASSERT_TRUE(html) << html.error();
        for (std::sregex_iterator it(html->begin(), html->end(), reference), end; it != end; ++it)
            EXPECT_NE(find_asset((*it)[1].str()), nullptr) << "missing " << (*it)[1].str();
    }
}

TEST(EmbeddedAssets, ScriptHashesMatchTheScriptsInPathOrder)
{
    std::vector<std::string> expected;
    for (const Asset& asset : all_assets()) {
        if (!is_script(asset.path))
            continue;
        EXPECT_EQ(asset.mime, "text/javascript; charset=utf-8") << asset.path;
        auto bytes = decompress(asset);
        ASSERT_TRUE(bytes) << bytes.error();
        expected.push_back(expected_hash(*bytes));
    }
    ASSERT_EQ(script_hashes().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(script_hashes()[i], expected[i]);
        // 8 characters for the opening quote and sha256-, 44 of base64 and the closing quote.
        EXPECT_EQ(script_hashes()[i].size(), 53U);
    }
}

// Nothing is normalized: letter case, a query, a doubled slash or a parent step each make the
// lookup fail.
TEST(EmbeddedAssets, LooksUpExactPathsOnly)
{
    EXPECT_NE(find_asset("/index.html"), nullptr);
    for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html?x=1", "//index.html",
                             "/assets/../index.html", "/zzz"})
        EXPECT_EQ(find_asset(path), nullptr) << path;
}

TEST(EmbeddedAssets, DamagedBodyIsAnErrorNotGarbage)
{
    const Asset* page = find_asset("/index.html");
    ASSERT_NE(page, nullptr);
    const Asset truncated{page->path, page->mime, page->brotli.first(page->brotli.size() / 2), page->size};
    EXPECT_FALSE(decompress(truncated));
    // The body is whole but yields one byte more than recorded, so the recorded size also acts as
    // an upper limit.
    const Asset longer_than_recorded{page->path, page->mime, page->brotli, page->size - 1};
    EXPECT_FALSE(decompress(longer_than_recorded));
}

}  // namespace
}  // namespace brisklane::shell
