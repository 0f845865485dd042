/*
 * Decides whether a file was signed with a given minisign key. The parse functions turn text into
 * fixed-size arrays, checking each length before copying, and the verify functions work on those
 * arrays. verify_file first has verify_trusted_comment check the key id and the global signature,
 * then hashes the file and checks the file signature over that digest. This order also starts the
 * signature library before digest_file uses it.
 */
#include "selfupdate/minisign.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "core/base64.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::selfupdate {
namespace {

// The untrusted prefix stops at the colon because the rest of that line is ignored; the trusted
// one includes the blank, because the text cut off after it must equal the signed bytes exactly.
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready()
{
    // sodium_init gives 0 on the first start and 1 when already started, so only -1 counts as
    // failure; the static keeps that one answer for later calls.
    static const bool ready = sodium_init() >= 0;  // safe to call from several threads
    return ready;
}

// N comes from the destination, and the source length is not checked here, so callers must pass at
// least N bytes.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& out, std::string_view bytes)
{
    std::memcpy(out.data(), bytes.data(), N);
}

std::unexpected<std::string> bad_key(std::string_view why)
{
    return std::unexpected("The update key is not a minisign public key: " + std::string(why));
}

std::unexpected<std::string> bad_signature(std::string_view why)
{
    return std::unexpected("The update signature is malformed: " + std::string(why));
}

// The BLAKE2b-512 digest of the file's bytes.
std::expected<std::array<unsigned char, 64>, std::string> digest_file(const std::filesystem::path& file)
{
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::unexpected("Couldn't read the update: " + platform::os_error_text(errno));
    // No key is used, and the length 64 must be the same here and in the final call, since BLAKE2b
    // mixes it into its starting state.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 64);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected("Couldn't read the update: " + platform::os_error_text(errno));
        if (n == 0)
            break;
        crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    std::array<unsigned char, 64> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view text)
{
    auto lines = core::split_lines(text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return bad_key("expected one key line");
    auto bytes = core::base64_decode(lines.front());
    if (!bytes)
        return bad_key(bytes.error());
    // 42 is 2 bytes of algorithm, 8 of key id and 32 of key, so the id starts at offset 2 and the
    // key at 10. The copies below rely on this check.
    if (bytes->size() != 42 || !bytes->starts_with("Ed"))
        return bad_key("not an Ed25519 key");
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

std::expected<MinisignPublicKey, std::string> decode_configured_key(std::string_view base64_text)
{
    // This undoes the outer base64 around the whole file; parse_public_key then decodes the key
    // line inside it.
    auto file = core::base64_decode(base64_text);
    if (!file)
        return bad_key(file.error());
    return parse_public_key(*file);
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text)
{
    const auto lines = core::split_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return bad_signature("expected four lines with an untrusted and a trusted comment");
    auto bytes = core::base64_decode(lines[1]);
    if (!bytes || bytes->size() != 74)
        return bad_signature("the signature line does not decode");
    // Case matters: keys carry "Ed", while a prehashed signature carries "ED". One tagged "Ed"
    // covers the file's own bytes, not the digest that verify_file checks.
    if (!bytes->starts_with("ED"))
        return bad_signature("only prehashed signatures are accepted");
    auto global = core::base64_decode(lines[3]);
    if (!global || global->size() != 64)
        return bad_signature("the global signature does not decode");
    MinisignSignature signature;
    copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

std::expected<void, std::string> verify_trusted_comment(const MinisignSignature& signature, const MinisignPublicKey& key)
{
    if (!sodium_ready())
        return std::unexpected(std::string("The signature library could not start"));
    if (signature.key_id != key.key_id)
        return std::unexpected(std::string("The update was signed with another key"));
    // The signed message is the 64 signature bytes followed by the comment, so a 20-byte comment
    // gives 84 bytes. A comment taken from another release's signature therefore fails.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
            reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(), key.key.data())
        != 0)
        return std::unexpected(std::string("The update signature's trusted comment was changed"));
    return {};
}

std::expected<void, std::string> verify_file(const std::filesystem::path& file, const MinisignSignature& signature,
    const MinisignPublicKey& key)
{
    if (auto comment = verify_trusted_comment(signature, key); !comment)
        return comment;
    auto digest = digest_file(file);
    if (!digest)
        return std::unexpected(digest.error());
    if (crypto_sign_verify_detached(signature.signature.data(), digest->data(), digest->size(), key.key.data()) != 0)
        return std::unexpected(std::string("The update's signature does not match its contents"));
    return {};
}

}  // namespace brisklane::selfupdate
