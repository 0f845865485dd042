/*
 * Makes throwaway home folders, points HOME at them, and writes, reads and measures files for
 * tests. Each home object saves the old variables before it changes HOME and puts them back in its
 * destructor body, which runs before its TempDir member goes. Files are written through
 * create_file, which makes the parent folders and empties an existing file; failures there throw
 * with the path and the system's reason. The environment belongs to the whole process, so nested
 * homes must end in the reverse order of their making.
 */
#include "support/fake_home.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"

namespace brisklane::testing_support {
namespace {

constexpr std::array<const char*, 15> kLayout{
    "Library/Application Support",
    "Library/Caches",
    "Library/Logs",
    "Library/LaunchAgents",
    "Library/Containers",
    "Library/Mail",
    "Library/Preferences",
    "Library/Saved Application State",
    "Downloads",
    "Documents",
    "Desktop",
    "Movies",
    "Music",
    "Pictures",
    ".Trash",
};

// Takes errno as a value, because building the message could change it before strerror reads it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int errno_value)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno_value));
}

void create_parents(const std::filesystem::path& path)
{
    std::error_code ec;
    // A bare file name has no parent, so there is nothing to make and ec stays clear.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        throw std::runtime_error("cannot create folders for " + path.string() + ": " + ec.message());
}

platform::UniqueFd create_file(const std::filesystem::path& path)
{
    create_parents(path);
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        fail("cannot create", path, errno);
    return fd;
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    // One write may take only part: of 100 bytes offered, 60 taken leave 40 for the next turn. An
    // interrupted call is repeated, and a result of 0 counts as failure, so the loop cannot spin
    // without progress.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write", path, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void set_home(const std::optional<std::string>& value)
{
    if (value)
        ::setenv("HOME", value->c_str(), 1);
    else
        ::unsetenv("HOME");
}

// Nothing means unset, which is kept apart from set but empty so that set_home can restore either.
std::optional<std::string> current_home()
{
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::optional<std::string>(home) : std::nullopt;
}

// Unsets the variable and gives the value it had.
std::optional<std::string> unset_variable(const char* name)
{
    const char* value = std::getenv(name);
    // Copied before unsetenv, since the pointer from getenv may not outlive the change.
    std::optional<std::string> previous = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(name);
    return previous;
}

}  // namespace

void write_file_of_size(const std::filesystem::path& path, std::uint64_t size_bytes, Fill fill)
{
    const auto fd = create_file(path);
    if (fill == Fill::Sparse) {
        // create_file has just emptied the file, so this extends it from 0 and the whole length is
        // a hole.
        if (::ftruncate(fd.get(), static_cast<off_t>(size_bytes)) != 0)
            fail("cannot size", path, errno);
        return;
    }
    const std::string chunk(64 * 1024, 'x');
    for (std::uint64_t left = size_bytes; left > 0;) {
        // The last piece may be short: 150000 bytes go out as 65536, 65536 and 18928. A size of 0
        // skips the loop and leaves an empty file.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        write_all(fd.get(), std::string_view(chunk).substr(0, n), path);
        left -= n;
    }
}

std::uint64_t allocated_bytes(const std::filesystem::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 of them are
    // 4096 bytes. After a failed lstat the zeroed struct gives 0.
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

void write_text_file(const std::filesystem::path& path, std::string_view content)
{
    const auto fd = create_file(path);
    write_all(fd.get(), content, path);
}

std::string read_text_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator; a stream that did not open equals it at
    // once, which gives the empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void set_mtime(const std::filesystem::path& path, std::int64_t unix_seconds)
{
    // One whole-second value serves for both times, access first and modification second, as
    // utimensat expects them.
    const timespec when{static_cast<time_t>(unix_seconds), 0};
    const std::array<timespec, 2> times{when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0)
        fail("cannot set the times of", path, errno);
}

ScopedHome::ScopedHome(const std::optional<std::string>& value) : previous_(current_home())
{
    set_home(value);
}

ScopedHome::~ScopedHome()
{
    set_home(previous_);
}

FakeHome::FakeHome()
    : previous_home_(current_home()), previous_data_home_(unset_variable("XDG_DATA_HOME")),
      previous_state_home_(unset_variable("XDG_STATE_HOME"))
{
    for (const char* folder : kLayout)
        make_dir(folder);
    set_home(path().string());
}

FakeHome::~FakeHome()
{
    set_home(previous_home_);
    // Holds pointers to the saved values, so nothing is copied. A variable that had no value
    // before is passed over, as the constructor left it unset.
    for (const auto& [name, value] : {std::pair{"XDG_DATA_HOME", &previous_data_home_}, {"XDG_STATE_HOME", &previous_state_home_}})
        if (*value)
            ::setenv(name, (*value)->c_str(), 1);
}

namespace {

// Position ties each name to its slot in LinuxHome::previous_xdg_, whose size of 4 must grow with
// this list.
constexpr std::array<const char*, 4> kXdgHomes{"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};

}  // namespace

LinuxHome::LinuxHome() : previous_home_(current_home())
{
    for (std::size_t i = 0; i < kXdgHomes.size(); ++i)
        previous_xdg_[i] = unset_variable(kXdgHomes[i]);
    set_home(path().string());
}

LinuxHome::~LinuxHome()
{
    set_home(previous_home_);
    for (std::size_t i = 0; i < kXdgHomes.size(); ++i)
        if (previous_xdg_[i])
            ::setenv(kXdgHomes[i], previous_xdg_[i]->c_str(), 1);
}

std::filesystem::path FakeHome::app_data() const
{
    return path() / ".local/share/brisklane";
}

std::filesystem::path FakeHome::write_text(const std::filesystem::path& relative, std::string_view content) const
{
    // The argument must be relative: joining an absolute path with "/" drops path() and would
    // write outside this home.
    const auto full = path() / relative;
    write_text_file(full, content);
    return full;
}

std::filesystem::path FakeHome::write_sized(const std::filesystem::path& relative, std::uint64_t size_bytes) const
{
    const auto full = path() / relative;
    write_file_of_size(full, size_bytes);
    return full;
}

std::filesystem::path FakeHome::make_dir(const std::filesystem::path& relative) const
{
    const auto full = path() / relative;
    std::error_code ec;
    // A folder that already exists is no error, so a repeated call succeeds.
    std::filesystem::create_directories(full, ec);
    if (ec)
        throw std::runtime_error("cannot create " + full.string() + ": " + ec.message());
    return full;
}

std::string at_home(std::string_view pattern, const std::filesystem::path& home)
{
    // Only a "~" at the start is replaced: with home "/tmp/h", "~/Library" becomes
    // "/tmp/h/Library", while "/a/~b" stays as it is.
    if (pattern.starts_with("~"))
        return home.string() + std::string(pattern.substr(1));
    return std::string(pattern);
}

}  // namespace brisklane::testing_support
