/*
 * Builds test fixtures as real bytes: property lists, zip archives, icon families, bundle folders
 * and files that block or flood a reader. The zip writer alone keeps state: its add calls collect
 * entries in memory, and bytes() lays them out in that order with checksums and offsets. Zip
 * numbers go through put_le and icon numbers through big_endian, since the two formats store them
 * in opposite byte order. Failed system calls surface as std::system_error with the path in the
 * message.
 */
#include "support/app_bundles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "support/fake_home.h"

namespace brisklane::testing_support {
namespace {

constexpr char kBinaryAlpha[] =
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd4\x01\x02\x03\x04\x05\x06\x07\x08\x5f\x10\x10\x43\x46\x42\x75"
    "\x6e\x64\x6c\x65\x49\x63\x6f\x6e\x46\x69\x6c\x65\x5f\x10\x12\x43\x46\x42\x75\x6e\x64\x6c\x65\x49"
    "\x64\x65\x6e\x74\x69\x66\x69\x65\x72\x5c\x43\x46\x42\x75\x6e\x64\x6c\x65\x4e\x61\x6d\x65\x5f\x10"
    "\x1a\x43\x46\x42\x75\x6e\x64\x6c\x65\x53\x68\x6f\x72\x74\x56\x65\x72\x73\x69\x6f\x6e\x53\x74\x72"
    "\x69\x6e\x67\x59\x41\x6c\x70\x68\x61\x49\x63\x6f\x6e\x5f\x10\x10\x63\x6f\x6d\x2e\x76\x65\x6e\x64"
    "\x6f\x72\x2e\x61\x6c\x70\x68\x61\x55\x41\x6c\x70\x68\x61\x53\x32\x2e\x31\x08\x11\x24\x39\x46\x63"
    "\x6d\x80\x86\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x8a";

constexpr char kBinaryJob[] =
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x08\x55\x4c\x61\x62\x65\x6c\x5f\x10\x10"
    "\x50\x72\x6f\x67\x72\x61\x6d\x41\x72\x67\x75\x6d\x65\x6e\x74\x73\x59\x52\x75\x6e\x41\x74\x4c\x6f"
    "\x61\x64\x5f\x10\x12\x63\x6f\x6d\x2e\x65\x78\x61\x6d\x70\x6c\x65\x2e\x62\x69\x6e\x61\x72\x79\xa2"
    "\x06\x07\x56\x2f\x74\x6d\x70\x2f\x61\x52\x2d\x78\x09\x08\x0f\x15\x28\x32\x47\x4a\x51\x54\x00\x00"
    "\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x55";

std::string big_endian(std::uint32_t value)
{
    // Each cast keeps the low eight bits of its shift, so 264 becomes 00 00 01 08.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
        static_cast<char>(value)};
}

// Run-length code of `count` equal bytes: runs of at most 130.
std::string repeated(std::uint8_t value, std::size_t count)
{
    // A control byte of 0x80 + run - 3 announces a run, followed by the byte to repeat. The
    // shortest run it can express is 3 and the longest 130, which gives 0xFF. A plane of 256
    // splits into 130 and 126, coded FF value FB value.
    std::string out;
    while (count > 0) {
        const std::size_t run = std::min<std::size_t>(count, 130);
        out.push_back(static_cast<char>(0x80 + run - 3));
        out.push_back(static_cast<char>(value));
        count -= run;
    }
    return out;
}

std::uint32_t crc32(std::string_view data)
{
    // Bitwise CRC-32 in its reflected form, as zip uses it: the register starts as all ones and is
    // complemented at the end.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : data) {
        // The cast stops a byte above 0x7F from being sign-extended into the upper bits of the
        // register.
        crc ^= static_cast<unsigned char>(c);
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

[[noreturn]] void fail_at(const std::filesystem::path& path, const char* what, int error)
{
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

}  // namespace

void put_le(std::string& out, std::uint64_t value, int width)
{
    // The shift must stay below 64 bits, so width may be at most 8. For 0x0314 and width 2 the
    // bytes are 14 03.
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

const char* hostile_file_name(HostileFile kind)
{
    switch (kind) {
    case HostileFile::Fifo:
        return "fifo";
    case HostileFile::DevZero:
        return "dev_zero";
    case HostileFile::Oversized:
        return "oversized";
    }
    return "unknown";
}

void plant_hostile_file(const std::filesystem::path& path, HostileFile kind)
{
    std::filesystem::create_directories(path.parent_path());
    std::error_code ignored;
    // A missing path is no error here. The removal takes a link itself and not its target, which
    // matters when Oversized replaces DevZero: open would otherwise follow the link to the device.
    std::filesystem::remove_all(path, ignored);
    switch (kind) {
    case HostileFile::Fifo:
        if (::mkfifo(path.c_str(), 0644) != 0)
            fail_at(path, "mkfifo", errno);
        return;
    case HostileFile::DevZero:
        std::filesystem::create_symlink("/dev/zero", path);
        return;
    case HostileFile::Oversized: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail_at(path, "open", errno);
        // The length is 4 x 2^30 bytes, set without writing data. errno is saved before close,
        // which may change it, and the descriptor is closed before anything is thrown.
        const int error = ::ftruncate(fd, off_t{4} << 30) == 0 ? 0 : errno;
        ::close(fd);
        if (error != 0)
            fail_at(path, "ftruncate", error);
        return;
    }
    }
}

void ZipBuilder::add_file(const std::string& name, std::string_view content, std::uint32_t mode)
{
    // mode carries permission bits only; the file type is added here. The name is stored
    // unchecked, so a test can pass "../x".
    entries_.push_back({name, std::string(content), S_IFREG | mode});
}

void ZipBuilder::add_folder(const std::string& name)
{
    // The trailing slash is how zip readers recognise a folder entry, which carries no data.
    entries_.push_back({name.ends_with('/') ? name : name + "/", {}, S_IFDIR | 0755});
}

void ZipBuilder::add_link(const std::string& name, std::string_view target)
{
    // A zip link is an entry whose data is the target path and whose mode says it is a link.
    entries_.push_back({name, std::string(target), S_IFLNK | 0777});
}

void ZipBuilder::add_tree(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path());
    // Directory iteration has no fixed order, so sorting also makes the archive the same on each
    // run.
    std::ranges::sort(paths);  // a folder before what it holds
    for (const auto& path : paths) {
        // The prefix is joined without a separator, so a prefix meant as a folder must end in "/".
        const std::string name = prefix + std::filesystem::relative(path, folder).generic_string();
        // symlink_status looks at the link itself; status would follow it, and the link would be
        // stored as its target.
        const auto status = std::filesystem::symlink_status(path);
        if (std::filesystem::is_symlink(status))
            add_link(name, std::filesystem::read_symlink(path).string());
        else if (std::filesystem::is_directory(status))
            add_folder(name);
        else
            add_file(name, read_text_file(path), static_cast<std::uint32_t>(status.permissions()));
    }
}

std::string ZipBuilder::bytes() const
{
    // The date packs years since 1980 above the month and day: 0, then 1 << 5, then 1.
    constexpr std::uint16_t kDos1980 = 0x21;  // 1 January 1980, the format's first day
    // Local entries collect in out and their index records in directory, in one pass. A file "a"
    // holding "xy" takes 30 + 1 + 2 = 33 bytes, its index record 46 + 1 = 47, and the closing
    // record 22, so the archive has 102 bytes and its directory starts at 33.
    std::string out;
    std::string directory;
    for (const Entry& entry : entries_) {
        // Taken before the local header is written, because the index record must point at the
        // header's first byte.
        const auto offset = out.size();
        const std::uint32_t crc = crc32(entry.data);
        put_le(out, 0x04034b50, 4);
        put_le(out, 10, 2);  // version needed: stored entries
        put_le(out, 0, 2);   // flags
        put_le(out, 0, 2);   // method: stored
        put_le(out, 0, 2);
        put_le(out, kDos1980, 2);
        put_le(out, crc, 4);
        // Compressed and uncompressed size are equal because entries are stored.
        put_le(out, entry.data.size(), 4);
        put_le(out, entry.data.size(), 4);
        put_le(out, entry.name.size(), 2);
        put_le(out, 0, 2);
        out += entry.name;
        out += entry.data;

        put_le(directory, 0x02014b50, 4);
        put_le(directory, 3 << 8 | 20, 2);  // made on Unix, so the upper attribute half is a mode
        put_le(directory, 10, 2);
        put_le(directory, 0, 2);
        put_le(directory, 0, 2);
        put_le(directory, 0, 2);
        put_le(directory, kDos1980, 2);
        put_le(directory, crc, 4);
        put_le(directory, entry.data.size(), 4);
        put_le(directory, entry.data.size(), 4);
        put_le(directory, entry.name.size(), 2);
        put_le(directory, 0, 2);  // extra
        put_le(directory, 0, 2);  // comment
        put_le(directory, 0, 2);  // disk
        put_le(directory, 0, 2);  // internal attributes
        // A regular file with 0644 has mode 0x81A4, written as 0x81A40000.
        put_le(directory, std::uint64_t{entry.mode} << 16, 4);
        put_le(directory, offset, 4);
        directory += entry.name;
    }
    // Must be read before the directory is appended, since the closing record needs the place
    // where the directory begins.
    const auto directory_offset = out.size();
    out += directory;
    put_le(out, 0x06054b50, 4);
    put_le(out, 0, 2);
    put_le(out, 0, 2);
    // Entries on this disk, then entries in total: the same number for a single-part archive. Both
    // fields have 16 bits.
    put_le(out, entries_.size(), 2);
    put_le(out, entries_.size(), 2);
    put_le(out, directory.size(), 4);
    put_le(out, directory_offset, 4);
    put_le(out, 0, 2);
    return out;
}

std::string plist_xml(const std::map<std::string, std::string>& entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    // Elements come out sorted by key. Keys and values are inserted without escaping, so the
    // caller supplies well-formed XML text.
    for (const auto& [key, value] : entries) {
        xml += "\t<key>" + key + "</key>\n\t";
        xml += value.starts_with('<') ? value : "<string>" + value + "</string>";
        xml += "\n";
    }
    return xml + "</dict>\n</plist>\n";
}

std::string_view binary_alpha_info_plist()
{
    // The size comes from the array, less the literal's closing null. The data contains zero
    // bytes, so a view built from the pointer alone would end early.
    return {kBinaryAlpha, sizeof kBinaryAlpha - 1};
}

std::string_view binary_launch_job()
{
    return {kBinaryJob, sizeof kBinaryJob - 1};
}

std::filesystem::path write_bundle(const std::filesystem::path& bundle, const std::optional<std::string>& info_plist)
{
    // This also creates Contents, which the property list needs. Without info_plist the result is
    // a bundle that lacks one.
    std::filesystem::create_directories(bundle / "Contents/Resources");
    if (info_plist)
        write_text_file(bundle / "Contents/Info.plist", *info_plist);
    return bundle;
}

std::string icns_family(const std::multimap<std::string, std::string>& members)
{
    // Every length counts its own 8-byte header, four bytes of type and four of length: a 256-byte
    // payload is recorded as 264. Types must therefore be exactly four characters. The multimap
    // orders members by type and keeps repeated ones.
    std::string body;
    for (const auto& [type, payload] : members)
        body += type + big_endian(static_cast<std::uint32_t>(payload.size() + 8)) + payload;
    return "icns" + big_endian(static_cast<std::uint32_t>(body.size() + 8)) + body;
}

std::string solid_icns(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    constexpr std::size_t kPlane = 16 * 16;
    // The colour planes follow one another, not interleaved. Each codes to 4 bytes, so the colour
    // member has 12 bytes of payload, while the mask is 256 plain bytes. With headers the family
    // is 20 + 264 + 8 = 292 bytes.
    const std::string rgb = repeated(red, kPlane) + repeated(green, kPlane) + repeated(blue, kPlane);
    return icns_family({{"is32", rgb}, {"s8mk", std::string(kPlane, static_cast<char>(alpha))}});
}

}  // namespace brisklane::testing_support
