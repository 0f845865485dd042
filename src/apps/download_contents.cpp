#include "apps/download_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>

#include "core/file_names.h"
#include "core/unicode_case.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

// Record signatures and sizes of the zip format (APPNOTE.TXT).
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// Hosts whose external attributes carry a Unix mode in their upper half.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostMacOS = 19;

const std::string kDamaged = "Damaged zip archive";
const std::string kSplit = "Zip archives split over several files are not supported";

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// `size` bytes at `offset`, or why not.
std::expected<std::string, std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size)
{
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(platform::os_error_text(errno));
        if (got == 0)
            return std::unexpected(kDamaged);
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

// Where the central directory lies and how many entries it holds.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// Whether a ZIP64 locator precedes the end record at `end_at`. Such an archive's directory ends
// at the ZIP64 record, and the classic end record's fields may hold only markers.
bool has_zip64_locator(int fd, std::uint64_t end_at)
{
    if (end_at < kZip64LocatorSize)
        return false;
    const auto locator = read_at(fd, end_at - kZip64LocatorSize, 4);
    return locator && little_endian(*locator, 0, 4) == kZip64LocatorSignature;
}

std::expected<Directory, std::string> zip64_directory(int fd, std::uint64_t end_at)
{
    if (end_at < kZip64LocatorSize + kZip64EndSize)
        return std::unexpected(kDamaged);
    auto locator = read_at(fd, end_at - kZip64LocatorSize, kZip64LocatorSize);
    if (!locator)
        return std::unexpected(locator.error());
    if (little_endian(*locator, 16, 4) > 1)
        return std::unexpected(kSplit);
    // The record usually lies just before its locator, which is where it is looked for first:
    // its recorded offset is wrong when data precedes the archive. A record with extra data of
    // its own is found at the recorded offset.
    std::uint64_t record_at = end_at - kZip64LocatorSize - kZip64EndSize;
    auto record = read_at(fd, record_at, kZip64EndSize);
    if (record && little_endian(*record, 0, 4) != kZip64EndSignature) {
        record_at = little_endian(*locator, 8, 8);
        if (record_at >= end_at)
            return std::unexpected(kDamaged);
        record = read_at(fd, record_at, kZip64EndSize);
    }
    if (!record)
        return std::unexpected(record.error());
    if (little_endian(*record, 0, 4) != kZip64EndSignature)
        return std::unexpected(kDamaged);
    if (little_endian(*record, 16, 4) != 0 || little_endian(*record, 20, 4) != 0)
        return std::unexpected(kSplit);
    const std::uint64_t size = little_endian(*record, 40, 8);
    if (size > record_at)
        return std::unexpected(kDamaged);
    return Directory{record_at - size, size, little_endian(*record, 32, 8)};
}

// The directory named by the end record, found from the end of the file: the last signature
// whose comment reaches no further than the file does.
std::expected<Directory, std::string> find_directory(int fd, std::uint64_t file_size)
{
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMaxCommentSize);
    auto tail = read_at(fd, file_size - tail_size, tail_size);
    if (!tail)
        return std::unexpected(tail.error());
    for (std::size_t at = tail->size() - kEndSize + 1; at-- > 0;) {
        if (little_endian(*tail, at, 4) != kEndSignature || at + kEndSize + little_endian(*tail, at + 20, 2) > tail->size())
            continue;
        const std::uint64_t end_at = file_size - tail_size + at;
        if (has_zip64_locator(fd, end_at))
            return zip64_directory(fd, end_at);
        if (little_endian(*tail, at + 4, 2) != 0 || little_endian(*tail, at + 6, 2) != 0)
            return std::unexpected(kSplit);
        // The directory ends where the end record begins, whatever data precedes the archive.
        const std::uint64_t size = little_endian(*tail, at + 12, 4);
        if (size > end_at)
            return std::unexpected(kDamaged);
        return Directory{end_at - size, size, little_endian(*tail, at + 10, 2)};
    }
    return std::unexpected(std::string("Not a zip archive"));
}

std::expected<std::vector<ZipEntry>, std::string> parse_directory(std::string_view bytes, std::uint64_t count)
{
    std::vector<ZipEntry> entries;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (bytes.size() - at < kCentralSize || little_endian(bytes, at, 4) != kCentralSignature)
            return std::unexpected(kDamaged);
        const unsigned host = static_cast<unsigned>(little_endian(bytes, at + 5, 1));
        const std::size_t name_size = little_endian(bytes, at + 28, 2);
        const std::size_t record_size = kCentralSize + name_size + little_endian(bytes, at + 30, 2) + little_endian(bytes, at + 32, 2);
        if (bytes.size() - at < record_size)
            return std::unexpected(kDamaged);
        const auto mode = static_cast<std::uint32_t>(little_endian(bytes, at + 38, 4) >> 16);
        const bool unix_mode = host == kHostUnix || host == kHostMacOS;
        entries.push_back({std::string(bytes.substr(at + kCentralSize, name_size)), unix_mode && S_ISLNK(mode)});
        at += record_size;
    }
    return entries;
}

// The parts of an entry name, "" and "." dropped.
std::vector<std::string_view> name_parts(std::string_view name)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string folded_path(const std::vector<std::string_view>& parts, std::size_t count)
{
    std::string joined;
    // Appended piece by piece: g++ 12 warns of an unbounded memcpy in `separator + std::string`, a false positive.
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            joined += '/';
        joined += parts[i];
    }
    return core::unicode_lower(joined);
}

// Links resolved on the way to one answer; past this many the kernel gives up too (ELOOP).
constexpr int kMaxLinkSteps = 40;

// The names of a folder below the root, one per level.
using Below = std::vector<std::string>;

fs::path joined(const fs::path& root, const Below& below)
{
    fs::path path = root;
    for (const std::string& name : below)
        path /= name;
    return path;
}

// Where `target`, read in the folder `at` below `root`, leads once every link it passes is
// resolved against what lies below `root` on disk, or nothing when it leaves `root` on the way
// (an absolute target, a ".." above the root, more than kMaxLinkSteps links). A link is judged
// by what it reaches, not by its text: "x -> y/.." stays inside as written, yet leads out when
// y is a link to ".". A name that does not exist, or is no folder, is taken as written: nothing
// below it can be reached, and what follows is judged lexically.
std::optional<Below> resolve_below(const fs::path& root, Below at, const fs::path& target, int& steps_left)
{
    if (target.is_absolute())
        return std::nullopt;
    for (const fs::path& part : target) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (at.empty())
                return std::nullopt;
            at.pop_back();
            continue;
        }
        at.push_back(part.native());
        const fs::path path = joined(root, at);
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)))
            continue;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec || --steps_left < 0)
            return std::nullopt;
        at.pop_back();
        auto resolved = resolve_below(root, std::move(at), next, steps_left);
        if (!resolved)
            return std::nullopt;
        at = std::move(*resolved);
    }
    return at;
}

}  // namespace

std::expected<std::vector<ZipEntry>, std::string> read_zip_entries(const fs::path& archive)
{
    const platform::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::unexpected(platform::os_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(platform::os_error_text(errno));
    if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kEndSize))
        return std::unexpected(std::string("Not a zip archive"));
    const auto directory = find_directory(fd.get(), static_cast<std::uint64_t>(st.st_size));
    if (!directory)
        return std::unexpected(directory.error());
    if (directory->size > kMaxZipDirectoryBytes)
        return std::unexpected(kDamaged);
    const auto bytes = read_at(fd.get(), directory->offset, directory->size);
    if (!bytes)
        return std::unexpected(bytes.error());
    return parse_directory(*bytes, directory->entries);
}

std::optional<std::string> first_escaping_entry(const std::vector<ZipEntry>& entries)
{
    std::set<std::string> links;
    for (const ZipEntry& entry : entries)
        if (entry.is_link) {
            const auto parts = name_parts(entry.name);
            links.insert(folded_path(parts, parts.size()));
        }
    for (const ZipEntry& entry : entries) {
        if (entry.name.starts_with('/') || entry.name.starts_with('\\'))
            return entry.name;
        const auto parts = name_parts(entry.name);
        if (std::ranges::find(parts, "..") != parts.end())
            return entry.name;
        // A folder or file of the same name as a link would be written through it too.
        const std::size_t last = entry.is_link && !parts.empty() ? parts.size() - 1 : parts.size();
        for (std::size_t count = 1; count <= last; ++count)
            if (links.contains(folded_path(parts, count)))
                return entry.name;
    }
    return std::nullopt;
}

std::optional<fs::path> first_link_leading_out(const fs::path& root)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(root, ec)))
        return root;
    std::vector<Below> pending{{}};
    while (!pending.empty()) {
        const Below folder = std::move(pending.back());
        pending.pop_back();
        const fs::path folder_path = joined(root, folder);
        for (const std::string& name : core::list_names(folder_path)) {
            const fs::path path = folder_path / name;
            const fs::file_status status = fs::symlink_status(path, ec);
            if (fs::is_symlink(status)) {
                const fs::path target = fs::read_symlink(path, ec);
                int steps_left = kMaxLinkSteps;
                if (ec || !resolve_below(root, folder, target, steps_left))
                    return path;
            } else if (fs::is_directory(status)) {
                Below below = folder;
                below.push_back(name);
                pending.push_back(std::move(below));
            }
        }
    }
    return std::nullopt;
}

bool is_plain_folder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace brisklane::apps
