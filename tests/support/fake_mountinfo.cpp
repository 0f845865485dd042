/*
 * Fills a mount table template with a fixture's root and writes it where a proc tree keeps it.
 */
#include "support/fake_mountinfo.h"

#include <fstream>
#include <string>

namespace brisklane::testing_support {

namespace fs = std::filesystem;

void write_fixture_mountinfo(const fs::path& root, std::string_view text)
{
    std::string escaped_root;
    // A root "/tmp/a b" becomes "/tmp/a\040b", because a bare blank would end the field.
    for (const char c : root.string())
        escaped_root += c == ' ' ? std::string("\\040") : std::string(1, c);
    std::string filled;
    for (const char c : text)
        filled += c == '@' ? escaped_root : std::string(1, c);
    fs::create_directories(root / "proc/self");
    std::ofstream(root / "proc/self/mountinfo", std::ios::binary) << filled;
}

}  // namespace brisklane::testing_support
