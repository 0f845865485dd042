/*
 * Builds real folders, attribute files and symlinks below a temporary root, so code that takes a
 * sysfs root can walk them like the kernel's. A disk and a partition differ in the file that marks
 * them, and both end in link(), which adds the number's entry. A stacked device is a disk below
 * virtual/block plus a slaves folder that points at its lower device.
 */
#include "support/fake_sysfs.h"

#include <fstream>

namespace brisklane::testing_support {

namespace fs = std::filesystem;

void FakeSysfs::add_disk(const std::string& number, const std::string& where, bool removable) const
{
    const fs::path dir = root() / "devices" / where;
    fs::create_directories(dir);
    std::ofstream(dir / "removable") << (removable ? "1" : "0") << "\n";
    link(number, where);
}

void FakeSysfs::add_partition(const std::string& number, const std::string& where) const
{
    const fs::path dir = root() / "devices" / where;
    fs::create_directories(dir);
    std::ofstream(dir / "partition") << "1\n";
    link(number, where);
}

void FakeSysfs::add_stacked(const std::string& number, const std::string& name, const std::string& lower_where) const
{
    const std::string where = "virtual/block/" + name;
    add_disk(number, where);
    const fs::path slaves = root() / "devices" / where / "slaves";
    fs::create_directories(slaves);
    // The link lies in virtual/block/<name>/slaves, four folders below devices/, so four steps up
    // reach devices/ itself.
    fs::create_directory_symlink("../../../../" + lower_where, slaves / fs::path(lower_where).filename());
}

void FakeSysfs::link(const std::string& number, const std::string& where) const
{
    fs::create_directories(root() / "dev/block");
    // Two steps up from dev/block is the root. Linking the same number twice throws.
    fs::create_directory_symlink("../../devices/" + where, root() / "dev/block" / number);
}

void write_fixture_mountinfo(const fs::path& root, std::string_view text)
{
    std::string escaped_root;
    for (const char c : root.string())
        escaped_root += c == ' ' ? std::string("\\040") : std::string(1, c);
    std::string filled;
    for (const char c : text)
        filled += c == '@' ? escaped_root : std::string(1, c);
    fs::create_directories(root / "proc/self");
    std::ofstream(root / "proc/self/mountinfo", std::ios::binary) << filled;
}

}  // namespace brisklane::testing_support
