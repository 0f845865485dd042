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

// A folder of the user's Trash, made when missing: a folder, not a link, owned by `uid`. The
// Trash is emptied for good, so a folder planted by someone else is never taken for the user's.
std::expected<void, int> ready_own_dir(const fs::path& dir, uid_t uid)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(ENOTDIR);
    if (st.st_uid != uid)
        return std::unexpected(EPERM);
    return {};
}

// `<topdir>/.Trash` qualifies for per-user folders inside it only as a sticky folder that is no
// link: there nobody can remove or replace another user's folder.
bool is_shared_trash(const fs::path& shared)
{
    struct stat st {};
    return ::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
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

fs::path volume_top_dir(const fs::path& real_dir)
{
    struct stat st {};
    if (::stat(real_dir.c_str(), &st) != 0)
        return real_dir;
    fs::path top = real_dir;
    while (top.has_relative_path()) {
        const fs::path up = top.parent_path();
        struct stat above {};
        if (::stat(up.c_str(), &above) != 0 || above.st_dev != st.st_dev)
            break;
        top = up;
    }
    return top;
}

std::expected<void, int> ready_trash_root(const fs::path& root, uid_t uid, bool make_parents)
{
    if (make_parents) {
        std::error_code ec;
        fs::create_directories(root.parent_path(), ec);
        if (ec)
            return std::unexpected(ec.value());
    }
    for (const fs::path& dir : {root, trash_files_dir(root), trash_info_dir(root)})
        if (auto ready = ready_own_dir(dir, uid); !ready)
            return ready;
    return {};
}

std::expected<fs::path, int> volume_trash_root(const fs::path& topdir, uid_t uid)
{
    const std::string uid_text = std::to_string(uid);
    const fs::path shared = topdir / ".Trash";
    if (is_shared_trash(shared)) {
        const fs::path own = shared / uid_text;
        if (ready_trash_root(own, uid, false))
            return own;
    }
    const fs::path own = topdir / (".Trash-" + uid_text);
    if (auto ready = ready_trash_root(own, uid, false); !ready)
        return std::unexpected(ready.error());
    return own;
}

}  // namespace brisklane::platform
