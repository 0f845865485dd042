#include "achievements/device_fingerprint.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>

#include "core/text.h"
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

bool is_fingerprint_shape(std::string_view text) noexcept
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_position ? text[i] != '-' : core::hex_digit_value(text[i]) < 0)
            return false;
    }
    return true;
}

}  // namespace brisklane::achievements
