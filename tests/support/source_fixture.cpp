/*
 * Locates test fixtures under the source tree named by an environment variable and reads them
 * whole, turning an unset variable or a failed read into an exception so that callers receive
 * content or nothing.
 */
#include "support/source_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "core/file_read.h"

namespace brisklane::testing_support {

std::filesystem::path source_fixture_path(const std::filesystem::path& relative)
{
    const char* source = std::getenv("BRISKLANE_SOURCE_DIR");
    if (source == nullptr)
        throw std::runtime_error("BRISKLANE_SOURCE_DIR is not set");
    return std::filesystem::path(source) / "tests/fixtures" / relative;
}

std::string read_source_fixture(const std::filesystem::path& relative)
{
    auto text = core::read_file(source_fixture_path(relative));
    if (!text)
        throw std::runtime_error(text.error());
    return *text;
}

}  // namespace brisklane::testing_support
