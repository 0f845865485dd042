// Build-time tool: turns the web UI's output folder into a C++ source holding every file
// brotli-compressed, sorted by path, with the SHA-256 policy source of every script.
//
//   embed_assets <dist folder> <output.cpp>
//   embed_assets --placeholder <output.cpp>   (pages that say the UI was not built)
//
// The output depends only on the files' paths and bytes: the same folder always gives the
// same source.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

namespace fs = std::filesystem;

struct File {
    std::string path;  // as the page requests it: "/assets/main-x.js"
    std::string bytes;
};

std::string_view mime_for(std::string_view path)
{
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    // Module scripts are refused with any other JavaScript type, so these must be exact.
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},           {".png", "image/png"},
        {".svg", "image/svg+xml"},               {".ico", "image/x-icon"},
        {".webp", "image/webp"},                 {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& type : types)
        if (path.ends_with(type.extension))
            return type.mime;
    return "application/octet-stream";
}

bool is_script(std::string_view path)
{
    return path.ends_with(".js") || path.ends_with(".mjs");
}

[[nodiscard]] std::expected<std::string, std::string> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("Could not read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

[[nodiscard]] std::expected<std::vector<File>, std::string> read_folder(const fs::path& root)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return std::unexpected("Not a folder: " + root.string());
    std::vector<File> files;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        if (ec)
            return std::unexpected("Could not list " + root.string() + ": " + ec.message());
        if (!it->is_regular_file(ec))
            continue;
        auto bytes = read_file(it->path());
        if (!bytes)
            return std::unexpected(bytes.error());
        files.push_back({"/" + it->path().lexically_relative(root).generic_string(), std::move(*bytes)});
    }
    if (ec)
        return std::unexpected("Could not list " + root.string() + ": " + ec.message());
    return files;
}

std::vector<File> placeholder_pages()
{
    const auto page = [](std::string_view title) {
        return "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"UTF-8\"><title>" + std::string(title) +
               "</title></head>\n<body><div id=\"root\"><p>The web interface was not built. Run "
               "<code>npm --prefix ui ci</code> and build again.</p></div></body>\n</html>\n";
    };
    return {{"/health.html", page("Mac Health")}, {"/index.html", page("Brisklane")}};
}

[[nodiscard]] std::expected<std::string, std::string> compress(const std::string& bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return std::unexpected(std::string("Brotli could not compress the asset"));
    out.resize(size);
    return out;
}

std::string policy_hash(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

// A C++ string literal for any text: every byte outside plain printable ASCII is an octal
// escape, which never runs into a following digit the way a hex escape would.
std::string literal(std::string_view text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\"";
}

[[nodiscard]] std::expected<std::string, std::string> generate(std::vector<File> files)
{
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
    std::ostringstream out;
    out << "// Generated by tools/embed_assets.cpp from the web UI's output folder. Do not edit.\n"
        << "#include \"shell/assets.h\"\n\n#include <array>\n\n"
        << "namespace brisklane::shell::generated {\nnamespace {\n\n";
    std::vector<std::string> hashes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto body = compress(files[i].bytes);
        if (!body)
            return std::unexpected(files[i].path + ": " + body.error());
        out << "constexpr unsigned char body_" << i << "[] = {";
        for (std::size_t b = 0; b < body->size(); ++b)
            out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>((*body)[b])) << ',';
        if (body->empty())
            out << "0";  // a zero-length array is not C++; the span below still says empty
        out << "\n};\n";
        out << "constexpr std::size_t body_" << i << "_size = " << body->size() << ";\n\n";
        if (is_script(files[i].path))
            hashes.push_back(policy_hash(files[i].bytes));
    }
    out << "const std::array<Asset, " << files.size() << "> assets = {{\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    {" << literal(files[i].path) << ", " << literal(mime_for(files[i].path)) << ", {body_" << i
            << ", body_" << i << "_size}, " << files[i].bytes.size() << "},\n";
    out << "}};\n\nconst std::array<std::string_view, " << hashes.size() << "> hashes = {{\n";
    for (const auto& hash : hashes)
        out << "    " << literal(hash) << ",\n";
    out << "}};\n\n}  // namespace\n\n"
        << "extern const std::span<const Asset> asset_table = assets;\n"
        << "extern const std::span<const std::string_view> script_hash_table = hashes;\n\n"
        << "}  // namespace brisklane::shell::generated\n";
    return out.str();
}

// Through a temporary name, so an interrupted build never leaves half a table behind.
[[nodiscard]] std::expected<void, std::string> write_atomically(const fs::path& path, const std::string& text)
{
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return std::unexpected("Could not write " + temporary.string());
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec)
        return std::unexpected("Could not write " + path.string() + ": " + ec.message());
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: embed_assets <dist folder>|--placeholder <output.cpp>\n";
        return 2;
    }
    const std::string_view source = argv[1];
    auto files = source == "--placeholder" ? std::expected<std::vector<File>, std::string>(placeholder_pages())
                                           : read_folder(fs::path(source));
    if (!files) {
        std::cerr << "embed_assets: " << files.error() << '\n';
        return 1;
    }
    auto text = generate(std::move(*files));
    if (!text) {
        std::cerr << "embed_assets: " << text.error() << '\n';
        return 1;
    }
    if (auto written = write_atomically(argv[2], *text); !written) {
        std::cerr << "embed_assets: " << written.error() << '\n';
        return 1;
    }
    return 0;
}
