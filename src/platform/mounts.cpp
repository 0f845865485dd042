/*
 * Turns the kernel's mount table into a list of volumes, and finds a user's Trash folders on given
 * mounts. list_mounted_volumes reads the table and hands its text to parse_mountinfo, which cuts
 * it into lines, has parse_line split and decode each one, and merges mounts that share a path.
 * trash_dirs_on does not use that list: it takes plain mount paths and looks at the folders on
 * disk. No state is kept between calls.
 */
#include "platform/mounts.h"

#include "platform/freedesktop_trash.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>

namespace brisklane::platform {
namespace {

// Kernel views that are never volumes. In-memory file systems (tmpfs, ramfs) are kept: mounted
// where volumes go, they are judged like any other mount, and they have no disk to report.
constexpr std::array<std::string_view, 24> kPseudoTypes = {
    "proc",       "sysfs",   "cgroup",    "cgroup2",     "devtmpfs", "devpts",  "overlay",
    "squashfs",   "securityfs", "debugfs", "tracefs",    "pstore",   "bpf",     "mqueue",
    "hugetlbfs",  "configfs", "fusectl",  "autofs",      "binfmt_misc", "efivarfs", "nsfs",
    "rpc_pipefs", "selinuxfs", "fuse.portal",
};

// The share types of the desktop's own network volumes (NFS, SMB, AFP, FTP, WebDAV) under their
// Linux names as well, and the shares Linux mounts through FUSE or 9P.
constexpr std::array<std::string_view, 13> kNetworkTypes = {
    "nfs",   "nfs4",  "cifs",  "smb3",  "smbfs", "afpfs",          "ftp",
    "webdav", "davfs", "sshfs", "fuse.sshfs", "fuse.curlftpfs", "9p",
};

// Folds A to Z only, whatever the process locale, to match the lower-case entries of
// kNetworkTypes.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(auto const& table, std::string_view value)
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The views point into `line`, so its text must outlive them. A run of blanks gives no empty
// field, which keeps the field numbers used by parse_line steady.
std::vector<std::string_view> split_blanks(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// One mountinfo line: "id parent major:minor root mount-point options [optional...] - type source super".
std::optional<MountedVolume> parse_line(std::string_view line)
{
    const auto fields = split_blanks(line);
    // The number of optional fields varies and may be zero, so the type and source are counted
    // from the dash, not from the start of the line.
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    // Six fixed fields stand before the dash, so its index is 6 or more. The field after it, the
    // type, must exist because it is read below.
    if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()
        || dash - fields.begin() < 6)
        return std::nullopt;
    auto mount_path = decode_mount_field(fields[4]);
    auto fs_type = decode_mount_field(*(dash + 1));
    if (!mount_path || !fs_type || contains(kPseudoTypes, *fs_type))
        return std::nullopt;
    MountedVolume volume;
    volume.mount_path = std::move(*mount_path);
    volume.fs_type = std::move(*fs_type);
    // A missing or undecodable source does not drop the volume, unlike a broken mount path or
    // type: it stays with an empty source.
    if (dash + 2 != fields.end())
        volume.source = decode_mount_field(*(dash + 2)).value_or(std::string());
    volume.device = std::string(fields[2]);
    volume.is_boot = volume.mount_path == "/";
    volume.is_network = is_network_fs_type(volume.fs_type);
    return volume;
}

// A directory read without following links, owned by `uid` when `owner` is given.
bool is_plain_dir(const std::filesystem::path& path, std::optional<uid_t> owner)
{
    // lstat describes a link itself and not its target, so a link to a folder fails the S_ISDIR
    // test.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return !owner || st.st_uid == *owner;
}

}  // namespace

bool is_network_fs_type(std::string_view fs_type)
{
    return contains(kNetworkTypes, ascii_lower(fs_type));
}

std::expected<std::string, std::string> decode_mount_field(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out.push_back(field[i]);
            continue;
        }
        // All three digits must lie inside the field: i + 3 is the index of the last one.
        if (i + 3 >= field.size() || !is_octal(field[i + 1]) || !is_octal(field[i + 2]) || !is_octal(field[i + 3]))
            return std::unexpected("Broken escape in mount field: " + std::string(field));
        // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
        const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
        // Three octal digits reach 511, but a byte ends at 255: \377 is the last value taken, \400
        // (256) is refused.
        if (value > 0xFF)
            return std::unexpected("Broken escape in mount field: " + std::string(field));
        out.push_back(static_cast<char>(value));
        // Steps onto the last digit; the loop's own increment then moves past it.
        i += 3;
    }
    return out;
}

std::vector<MountedVolume> parse_mountinfo(std::string_view text)
{
    std::vector<MountedVolume> volumes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        auto volume = parse_line(text.substr(at, end - at));
        // Moved on before the test below, since its `continue` would otherwise read the same
        // skipped line for ever.
        at = end + 1;
        if (!volume)
            continue;
        // Paths are compared after decoding, so the match is on the real names.
        auto same = std::find_if(volumes.begin(), volumes.end(),
                                 [&](const MountedVolume& v) { return v.mount_path == volume->mount_path; });
        if (same != volumes.end())
            *same = std::move(*volume);  // a later mount hides the earlier one at the same place
        else
            volumes.push_back(std::move(*volume));
    }
    return volumes;
}

std::vector<MountedVolume> list_mounted_volumes(const std::filesystem::path& proc_root)
{
    std::ifstream in(proc_root / "self" / "mountinfo", std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse_mountinfo(text.str());
}

std::vector<std::filesystem::path> trash_dirs_on(const std::vector<std::filesystem::path>& volume_paths, uid_t uid)
{
    const std::string uid_text = std::to_string(uid);
    std::vector<std::filesystem::path> dirs;
    for (const std::filesystem::path& mount : volume_paths) {
        const auto trashes = mount / ".Trashes";
        const auto own = trashes / uid_text;
        // The shared parent may have any owner, so only its kind is checked; the folder named
        // after the user must belong to `uid` as well.
        if (is_plain_dir(trashes, std::nullopt) && is_plain_dir(own, uid))
            dirs.push_back(own);
        for (const std::filesystem::path& root : volume_trash_roots(mount, uid))
            dirs.push_back(trash_files_dir(root));
    }
    return dirs;
}

}  // namespace brisklane::platform
