/*
 * Reads the whole file, drops one closing line feed, checks the length before the digits and folds
 * case in the same pass, so a caller gets either 32 lower-case digits or an error text naming the
 * path.
 */
#include "platform/machine_id.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace brisklane::platform {

std::expected<std::string, std::string> read_machine_id(const std::filesystem::path& root)
{
    const auto path = root / "etc/machine-id";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("Could not read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string id = text.str();
    // Only one line feed goes: a second one, or a carriage return, leaves 33 characters and fails
    // below.
    if (id.ends_with('\n'))
        id.pop_back();
    if (id.size() != 32)
        return std::unexpected("Unexpected text in " + path.string());
    for (char& c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::unexpected("Unexpected text in " + path.string());
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return id;
}

}  // namespace brisklane::platform
