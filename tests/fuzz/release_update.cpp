// What the update endpoint serves and what its signature files say: the release manifest, the
// signature file, the trusted comment inside it, the public key (as a file and as the
// configuration holds it) and the version text. All of it arrives over the network or from a
// configuration a user may edit; the first byte picks the reader.
#include <compare>

#include "fuzz_support.h"
#include "selfupdate/minisign.h"
#include "selfupdate/release_manifest.h"

using namespace brisklane;

namespace {

void check_version(std::string_view text)
{
    const auto version = selfupdate::parse_version(text);
    if (version)
        fuzz::require(selfupdate::compare_versions(*version, *version) == std::strong_ordering::equal,
                      "a version equals itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [which, text] = fuzz::choose(fuzz::as_text(data, size), 6);
    switch (which) {
    case 0:
        if (const auto manifest = selfupdate::parse_manifest(text, "linux-x86_64")) {
            fuzz::require(manifest->url.starts_with("https://"), "a package address is https");
            fuzz::require(selfupdate::parse_version(manifest->version).has_value(), "the manifest's version reads");
            (void)selfupdate::parse_signature(manifest->signature);
            (void)selfupdate::package_file_name(manifest->url);
        }
        break;
    case 1:
        if (const auto signature = selfupdate::parse_signature(text))
            (void)selfupdate::parse_signed_release(signature->trusted_comment);
        break;
    case 2:
        if (const auto release = selfupdate::parse_signed_release(text))
            fuzz::require(!release->file.empty() && !release->version.empty(), "a signed release names a file and a version");
        break;
    case 3: (void)selfupdate::parse_public_key(text); break;
    case 4: (void)selfupdate::decode_configured_key(text); break;
    default: check_version(text); break;
    }
    return 0;
}
