#pragma once  // src/achievements/device_fingerprint.h: the identifier this machine shows the web service

#include <string>
#include <string_view>

namespace brisklane::achievements {

// HMAC-SHA-256 of the machine identifier under a key of this application, its first 16 bytes
// written as 8-4-4-4-12 lower-case hexadecimal digits: the shape the service expects of a
// platform UUID, stable for one machine, and not the identifier itself, which other programs
// on the machine use and which must not leave it.
[[nodiscard]] std::string fingerprint_from_machine_id(std::string_view machine_id);

}  // namespace brisklane::achievements
