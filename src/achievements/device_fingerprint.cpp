#include "achievements/device_fingerprint.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>

#include "core/uuid.h"

namespace brisklane::achievements {
namespace {

// Not a secret: it only makes this application's identifier differ from the machine's and from
// any other application's that hashes the same identifier.
constexpr std::string_view kFingerprintKey = "com.brisklane.app/achievements-device";

}  // namespace

std::string fingerprint_from_machine_id(std::string_view machine_id)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), kFingerprintKey.data(), static_cast<int>(kFingerprintKey.size()),
         reinterpret_cast<const unsigned char*>(machine_id.data()), machine_id.size(), digest.data(), &length);
    core::Uuid id;
    std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
    return core::uuid_text(id);
}

}  // namespace brisklane::achievements
