#pragma once  // src/selfupdate/minisign.h: checking a file against a minisign signature

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brisklane::selfupdate {

using KeyId = std::array<unsigned char, 8>;

// An Ed25519 public key as minisign writes it: a comment line, then base64 of "Ed", the 8-byte
// key id and the 32-byte key.
struct MinisignPublicKey {
    KeyId key_id{};
    std::array<unsigned char, 32> key{};
};

// A signature file: an untrusted comment line; base64 of the algorithm ("ED": the signature is
// over the BLAKE2b-512 digest of the file), the key id and the 64-byte signature; the line
// "trusted comment: <text>"; and base64 of the 64-byte global signature, which covers the file
// signature followed by the trusted comment's text, so the comment cannot be changed either.
struct MinisignSignature {
    KeyId key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// Reads the text of a public-key file (the comment line may be missing). Fails with
// "The update key is not a minisign public key" and a reason.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view text);

// The key as the application's configuration holds it: base64 of the whole public-key file.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> decode_configured_key(std::string_view base64_text);

// Reads the text of a signature file. Only prehashed ("ED") signatures are taken: the legacy
// form signs the whole file in memory and no current signer writes it. Fails with
// "The update signature is malformed" and a reason.
[[nodiscard]] std::expected<MinisignSignature, std::string> parse_signature(std::string_view text);

// Checks that `signature` was made by `key` and that its trusted comment is the one signed: the
// key ids must match and the global signature must verify. Needs no file, so what the comment
// vouches for can be read before anything is downloaded. Fails with "The update was signed with
// another key" or "The update signature's trusted comment was changed".
[[nodiscard]] std::expected<void, std::string> verify_trusted_comment(const MinisignSignature& signature,
    const MinisignPublicKey& key);

// Checks `file` against `signature` made by `key`: the key ids must match, and both the file
// signature and the global signature must verify. Reads the file once, in pieces; runs nothing
// from it. Blocking.
[[nodiscard]] std::expected<void, std::string> verify_file(const std::filesystem::path& file,
    const MinisignSignature& signature, const MinisignPublicKey& key);

}  // namespace brisklane::selfupdate
