#include "privacy/full_disk_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "core/runner.h"
#include "core/text.h"
#include "platform/os_error.h"
#include "platform/tool_table.h"
#include "platform/unique_dir.h"
#include "platform/unique_fd.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;

// `open` hands the address to Settings and ends at once; a tool that hangs is ended after this.
constexpr std::uint32_t kOpenTimeoutSecs = 10;

// Listing must fetch an entry, not only open the folder: a folder the system protects can be
// opened and still refuse its contents.
bool can_list_folder(const fs::path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return false;
    platform::UniqueDir dir(::fdopendir(fd.get()));
    if (!dir)
        return false;
    (void)fd.release();  // the DIR owns the descriptor now
    errno = 0;
    return ::readdir(dir.get()) != nullptr || errno == 0;
}

// O_NONBLOCK: should the entry be swapped for a FIFO after the status read, the open must not
// wait for a writer (the check runs on the dispatcher).
bool can_read_file(const fs::path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char byte = 0;
    ssize_t got = 0;
    do {
        got = ::read(fd.get(), &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got >= 0;
}

bool location_passes(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return can_list_folder(path);
    return S_ISREG(st.st_mode) && can_read_file(path);
}

std::string settings_failure(int error)
{
    return "Failed to open System Settings: " + platform::os_error_text(error);
}

}  // namespace

bool check_full_disk_access(const std::optional<std::string>& home)
{
    if (!home || home->empty() || !core::is_valid_utf8(*home))
        return false;
    const fs::path root(*home);
    for (const char* location : {"Library/Application Support/com.apple.TCC/TCC.db", "Library/Mail",
                                 "Library/Safari/History.db"})
        if (location_passes(root / location))
            return true;
    return false;
}

std::expected<void, std::string> open_full_disk_access_settings()
{
    const auto program = platform::tool_path("open");
    if (!program)
        return std::unexpected(settings_failure(ENOENT));
    // Whether the tool can start is known before the thread runs it, so that failure still
    // reaches the caller; what the tool does afterwards is not waited for.
    if (::access(program->c_str(), X_OK) != 0)
        return std::unexpected(settings_failure(errno));
    core::Command command{.program = "open", .args = {std::string(kFullDiskAccessSettingsUrl)}};
    try {
        std::thread([command = std::move(command)] {
            try {
                (void)core::run_with_timeout(command, kOpenTimeoutSecs);
            } catch (...) {
                // Nobody waits for this thread; an allocation failure here only loses the window.
            }
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(settings_failure(error.code().value()));
    }
    return {};
}

}  // namespace brisklane::privacy
