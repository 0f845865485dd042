/*
 * Builds the inputs the duplicate tests compare: patterned bytes, files that hold them, a
 * reference BLAKE3 digest, and a candidate record read from a file's status. The digest is made by
 * writing the bytes to a temporary folder and running the b3sum program on them, so that tool must
 * be installed at its fixed path. A missing file or a failed b3sum run throws instead of returning
 * an empty value.
 */
#include "duplicate_fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace brisklane::duplicates::fixtures {

namespace fs = std::filesystem;

std::string pattern_bytes(std::uint64_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The i / 251 term shifts each block by one, so neighbouring blocks differ: with seed 0,
    // offset 0 holds 0 and offset 251 holds (1757 + 1) % 251 = 1.
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) % 251);
    return bytes;
}

fs::path write_bytes(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("could not write " + path.string());
    return path;
}

std::string b3sum_of(std::string_view bytes)
{
    testing_support::TempDir dir;
    const fs::path input = write_bytes(dir.path() / "stream", bytes);
    const std::string command = "/usr/bin/b3sum --no-names '" + input.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("could not run b3sum");
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose comes first in the condition so that the child is reaped even when it printed
    // nothing.
    if (::pclose(pipe) != 0 || !read)
        throw std::runtime_error("b3sum failed (is the b3sum package installed?)");
    std::string digest(line);
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == ' '))
        digest.pop_back();
    return digest;
}

DuplicateFile candidate_for(const fs::path& path)
{
    // lstat describes a symbolic link itself, not its target.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("no such file " + path.string());
    return DuplicateFile{.path = path.string(),
                         .name = path.filename().string(),
                         .size = static_cast<std::uint64_t>(st.st_size),
                         .modified = st.st_mtim.tv_sec,
                         .tracked_git_asset = false,
                         .reclaimable = std::nullopt,
                         .device = static_cast<std::uint64_t>(st.st_dev),
                         .inode = static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace brisklane::duplicates::fixtures
