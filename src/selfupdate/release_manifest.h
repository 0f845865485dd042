#pragma once  // src/selfupdate/release_manifest.h: the release manifest the update endpoint serves

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::selfupdate {

// A semantic version: MAJOR.MINOR.PATCH with an optional "-prerelease" (dot-separated
// identifiers) and "+build" (ignored in comparisons), an optional leading "v".
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
};

[[nodiscard]] std::optional<SemanticVersion> parse_version(std::string_view text);

// Precedence as semantic versioning orders it: numbers first; a pre-release sorts before its
// release; pre-release identifiers compare numerically when both are digits, else byte-wise.
[[nodiscard]] std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// The release for one platform, as the manifest names it:
// {"version": "1.4.0", "notes": "...", "pub_date": "...",
//  "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>",
//                                  "size": 123}}}
struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    std::string url;        // https only
    std::string signature;  // the signature file's text
    std::optional<std::uint64_t> size_bytes;
};

// What a release's signature vouches for beyond the package's bytes. Every release is signed with
// the trusted comment "timestamp:<seconds> file:<package file name> version:<version>": words of
// the form key:value, separated by blanks, in any order. The comment is covered by the global
// signature, so unlike the manifest around it, nobody without the signing key can change it.
struct SignedRelease {
    std::string file;     // the package's file name, as the last segment of its address ends
    std::string version;  // the release's version, as the manifest must state it
};

// Reads a trusted comment. Fails with "The update signature does not name one file" (or "one
// version") when the word is missing, empty or given twice.
[[nodiscard]] std::expected<SignedRelease, std::string> parse_signed_release(std::string_view trusted_comment);

// The file name a package address ends in: its path's last segment, without query or fragment;
// empty when the path ends in "/".
[[nodiscard]] std::string_view package_file_name(std::string_view url);

// The key of this build's platform in the manifest: "linux-x86_64", "linux-aarch64", ...
[[nodiscard]] std::string_view current_platform_key();

// Reads the manifest and picks `platform_key`'s entry. Fails with "The update manifest is
// invalid: <reason>" when it is not such a document, its version does not read, the package
// address is not https or the signature does not decode; with "No update for this platform"
// when the entry is missing.
[[nodiscard]] std::expected<ReleaseManifest, std::string> parse_manifest(std::string_view json_text,
    std::string_view platform_key);

}  // namespace brisklane::selfupdate
