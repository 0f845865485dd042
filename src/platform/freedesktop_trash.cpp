#include "platform/freedesktop_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/hex_digits.h"

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;

bool is_kept_byte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
           || c == '~' || c == '/';
}

// One folder of a Trash below the open folder `dir`, made when missing and asked to: a
// folder, opened without following a link, judged on what was opened.
std::expected<UniqueFd, int> open_own_dir(int dir, const std::string& name, uid_t uid, IfMissing missing)
{
    if (missing == IfMissing::Make && ::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno);
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(errno);
    if (S_ISLNK(st.st_mode))
        return std::unexpected(ELOOP);
    // O_NOFOLLOW|O_DIRECTORY refuses a link swapped in after the status was read.
    UniqueFd fd(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(errno);
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(errno);
    if (st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::unexpected(EPERM);
    return fd;
}

// `<top>/.Trash` qualifies for per-user folders inside it only as a sticky folder that is no
// link: there nobody but its owner can remove or replace another user's folder. Judged on the
// opened folder.
std::optional<UniqueFd> open_shared_trash(int top)
{
    UniqueFd shared(::openat(top, ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!shared || ::fstat(shared.get(), &st) != 0 || (st.st_mode & S_ISVTX) == 0)
        return std::nullopt;
    return shared;
}

// Whether the entry `name` of `dir` is a Trash of `uid` with entries to list: the folder and its
// `files`, checked as a move checks them. An `info` folder is not needed to list what is there.
bool holds_own_files(int dir, const std::string& name, uid_t uid)
{
    const auto root = open_own_dir(dir, name, uid, IfMissing::Fail);
    return root && open_own_dir(root->get(), "files", uid, IfMissing::Fail);
}

}  // namespace

fs::path home_trash_root(const fs::path& home)
{
    // Only an absolute value counts: a relative one would put the Trash wherever the program runs.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return fs::path(data) / "Trash";
    return home / ".local/share/Trash";
}

std::optional<fs::path> trashinfo_path_of(const fs::path& files_dir, std::string_view entry_name)
{
    if (files_dir.filename() != "files")
        return std::nullopt;
    return trash_info_dir(files_dir.parent_path()) / trashinfo_name(entry_name);
}

std::string trashinfo_name(std::string_view entry_name) { return std::string(entry_name) + ".trashinfo"; }

std::string encode_trash_path(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_kept_byte(byte))
            out.push_back(c);
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

std::optional<std::string> decode_trash_path(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.push_back(value[i]);
            continue;
        }
        const int high = i + 1 < value.size() ? hex_digit_value(value[i + 1]) : -1;
        const int low = i + 2 < value.size() ? hex_digit_value(value[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::string trashinfo_text(std::string_view path_value, std::time_t deleted)
{
    struct tm local {};
    ::localtime_r(&deleted, &local);
    return fmt::format("[Trash Info]\nPath={}\nDeletionDate={:04}-{:02}-{:02}T{:02}:{:02}:{:02}\n", encode_trash_path(path_value),
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<std::string> trashinfo_original_path(std::string_view text)
{
    constexpr std::string_view kKey = "Path=";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.starts_with(kKey))
            return decode_trash_path(line.substr(kKey.size()));
    }
    return std::nullopt;
}

std::expected<OpenTrash, int> open_trash_at(int dir, const std::string& name, uid_t uid, IfMissing missing)
{
    auto root = open_own_dir(dir, name, uid, missing);
    if (!root)
        return std::unexpected(root.error());
    auto files = open_own_dir(root->get(), "files", uid, missing);
    if (!files)
        return std::unexpected(files.error());
    auto info = open_own_dir(root->get(), "info", uid, missing);
    if (!info)
        return std::unexpected(info.error());
    return OpenTrash{std::move(*root), std::move(*files), std::move(*info)};
}

std::expected<OpenTrash, int> open_home_trash(const fs::path& root, uid_t uid)
{
    std::error_code ec;
    fs::create_directories(root.parent_path(), ec);
    if (ec)
        return std::unexpected(ec.value());
    UniqueFd parent(::open(root.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return std::unexpected(errno);
    return open_trash_at(parent.get(), root.filename().string(), uid, IfMissing::Make);
}

std::expected<VolumeTrashAt, int> open_volume_trash(int top, uid_t uid, IfMissing missing)
{
    const std::string uid_text = std::to_string(uid);
    // The per-user folder is looked up in the sticky folder that was checked, even if the name
    // `.Trash` is given to another folder meanwhile.
    if (const auto shared = open_shared_trash(top))
        if (auto own = open_trash_at(shared->get(), uid_text, uid, missing))
            return VolumeTrashAt{std::move(*own), ".Trash/" + uid_text};
    const std::string own_name = ".Trash-" + uid_text;
    auto own = open_trash_at(top, own_name, uid, missing);
    if (!own)
        return std::unexpected(own.error());
    return VolumeTrashAt{std::move(*own), own_name};
}

std::vector<fs::path> volume_trash_roots(const fs::path& top, uid_t uid)
{
    std::vector<fs::path> roots;
    const UniqueFd top_fd(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top_fd)
        return roots;
    const std::string uid_text = std::to_string(uid);
    if (const auto shared = open_shared_trash(top_fd.get()); shared && holds_own_files(shared->get(), uid_text, uid))
        roots.push_back(top / ".Trash" / uid_text);
    if (holds_own_files(top_fd.get(), ".Trash-" + uid_text, uid))
        roots.push_back(top / (".Trash-" + uid_text));
    return roots;
}

}  // namespace brisklane::platform
