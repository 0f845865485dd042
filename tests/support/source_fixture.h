#pragma once  // tests/support/source_fixture.h: files kept in the source tree's tests/fixtures/

#include <filesystem>
#include <string>

namespace brisklane::testing_support {

// <source tree>/tests/fixtures/<relative>; the test runner names the source tree in
// BRISKLANE_SOURCE_DIR. Throws when it is not set, which fails the calling test.
[[nodiscard]] std::filesystem::path source_fixture_path(const std::filesystem::path& relative);

// The whole content of tests/fixtures/<relative>. Throws when it cannot be read.
[[nodiscard]] std::string read_source_fixture(const std::filesystem::path& relative);

}  // namespace brisklane::testing_support
