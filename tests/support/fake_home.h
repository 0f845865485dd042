#pragma once  // tests/support/fake_home.h: a temporary HOME laid out like a Mac user's home folder

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace brisklane::testing_support {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// Creates a fresh folder with the usual home layout (Library/Application Support,
// Library/Caches, Library/Logs, Library/LaunchAgents, Library/Containers, Library/Mail,
// Library/Preferences, Library/Saved Application State, Downloads, Documents, Desktop, Movies,
// Music, Pictures, .Trash), points HOME at it for the test's lifetime with XDG_DATA_HOME and
// XDG_STATE_HOME unset (so the desktop's Trash and the program's own data folder and logs are the
// ones under this HOME), and on destruction restores them (or unsets them) and removes the
// folder. The application data folder, the logs folder and the desktop's Trash are not created:
// the first writer must make them. Not for use from several threads.
class FakeHome {
public:
    FakeHome();
    FakeHome(const FakeHome&) = delete;
    FakeHome& operator=(const FakeHome&) = delete;
    ~FakeHome();

    const std::filesystem::path& path() const noexcept { return dir_.path(); }
    // The program's own data folder and logs folder on a Linux home: path()/.local/share/brisklane
    // and path()/.local/state/brisklane.
    std::filesystem::path app_data() const;
    std::filesystem::path logs() const { return path() / ".local/state/brisklane"; }
    // Where moves to the Trash put the items of this home's volume: the desktop's home Trash.
    std::filesystem::path trash() const { return path() / ".local/share/Trash/files"; }
    std::filesystem::path trash_info() const { return path() / ".local/share/Trash/info"; }
    // ~/.Trash, where earlier versions moved items.
    std::filesystem::path legacy_trash() const { return path() / ".Trash"; }

    // Writes under path() (parents created) and returns the absolute path.
    std::filesystem::path write_text(const std::filesystem::path& relative, std::string_view content) const;
    std::filesystem::path write_sized(const std::filesystem::path& relative, std::uint64_t size_bytes) const;
    std::filesystem::path make_dir(const std::filesystem::path& relative) const;

private:
    TempDir dir_;
    std::optional<std::string> previous_home_;
    std::optional<std::string> previous_data_home_;
    std::optional<std::string> previous_state_home_;
};

// A fresh, empty HOME as a Linux user's starts: no folder in it, HOME pointed at it and
// XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME unset, so each XDG folder is
// its default below it. Everything is restored and the folder removed on destruction. Not for
// use from several threads.
class LinuxHome {
public:
    LinuxHome();
    LinuxHome(const LinuxHome&) = delete;
    LinuxHome& operator=(const LinuxHome&) = delete;
    ~LinuxHome();

    const std::filesystem::path& path() const noexcept { return dir_.path(); }
    std::filesystem::path at(const std::filesystem::path& relative) const { return path() / relative; }

private:
    TempDir dir_;
    std::optional<std::string> previous_home_;
    std::array<std::optional<std::string>, 4> previous_xdg_;
};

// How write_file_of_size fills a file.
enum class Fill {
    Written,  // real bytes, so the allocated size follows the apparent size
    Sparse,   // a hole of the given length: a large apparent size that allocates almost nothing
};

// Creates (or replaces) `path` with exactly `size_bytes` bytes; parent folders are created.
// Throws std::runtime_error on failure, which fails the calling test.
void write_file_of_size(const std::filesystem::path& path, std::uint64_t size_bytes, Fill fill = Fill::Written);

// The space `path` itself takes on disk (its 512-byte blocks times 512), a link not followed;
// fails the calling test when its status cannot be read.
std::uint64_t allocated_bytes(const std::filesystem::path& path);

// Creates (or replaces) `path` with `content`; parent folders are created. Throws on failure.
void write_text_file(const std::filesystem::path& path, std::string_view content);

// `pattern` with a leading "~" read as `home`, as the guard's rules spell their folders.
[[nodiscard]] std::string at_home(std::string_view pattern, const std::filesystem::path& home);

// The whole content of `path`; empty when it cannot be read (a test then compares against it).
[[nodiscard]] std::string read_text_file(const std::filesystem::path& path);

// Sets the access and modification times of `path` itself (a symbolic link is not followed)
// to `unix_seconds`. Throws on failure.
void set_mtime(const std::filesystem::path& path, std::int64_t unix_seconds);

// Sets HOME for the lifetime of the object (nothing: unset it) and restores it afterwards.
class ScopedHome {
public:
    explicit ScopedHome(const std::optional<std::string>& value);
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    ~ScopedHome();

private:
    std::optional<std::string> previous_;
};

}  // namespace brisklane::testing_support
