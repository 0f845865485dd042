#pragma once  // tests/support/minisign_keys.h: minisign key pairs and signatures made for the test
//
// Made with Debian's minisign tool (scripts/setup installs it), without a password, so that the
// code under test checks signatures made by the real signer rather than by our own code.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace brisklane::testing_support {

class MinisignKeys {
public:
    MinisignKeys();  // throws when minisign is missing or fails

    // Base64 of the public-key file: the form the application's configuration holds.
    [[nodiscard]] std::string configured_key() const;
    // The text of the signature file for `bytes`, with `trusted_comment`.
    [[nodiscard]] std::string sign(std::string_view bytes,
        const std::string& trusted_comment = "timestamp:1 file:brisklane") const;

private:
    TempDir dir_;
    std::filesystem::path secret_;
    std::filesystem::path public_;
};

}  // namespace brisklane::testing_support
