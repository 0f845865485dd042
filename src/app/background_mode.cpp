#include "app/background_mode.h"

#include "app/window_events.h"
#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/text.h"
#include "core/xml_text.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

namespace brisklane::app {

namespace {

constexpr std::string_view home_error = "Could not resolve home directory";

bool has_control_character(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// A launch agent is read by the system as the user: 0644 whatever the umask, and replaced by a
// rename so a crash never leaves a truncated file that starts nothing.
std::expected<void, std::string> write_public_atomic(const std::filesystem::path& target, std::string_view bytes)
{
    const std::filesystem::path temporary = core::temporary_beside(target);
    platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
        return std::unexpected(platform::os_error_text(errno));

    int error = 0;
    if (auto written = platform::write_all(fd.get(), bytes); !written)
        error = written.error();
    else if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(platform::os_error_text(error));
    }
    platform::UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());  // the rename is done; a folder that cannot be flushed changes nothing
    return {};
}

std::expected<void, std::string> enable_login_item(const std::filesystem::path& plist, const ProcessPaths& paths)
{
    if (!paths.executable)
        return std::unexpected("Could not resolve executable path: " + paths.executable.error());
    const std::string executable = paths.executable->string();
    if (!core::is_valid_utf8(executable))
        return std::unexpected(std::string("Executable path is not valid UTF-8"));
    auto content = login_item_plist(executable);
    if (!content)
        return std::unexpected(content.error());

    std::error_code ec;
    std::filesystem::create_directories(plist.parent_path(), ec);
    if (ec)
        return std::unexpected("Could not create ~/Library/LaunchAgents: " + platform::os_error_text(ec.value()));
    auto written = write_public_atomic(plist, *content);
    if (!written)
        return std::unexpected("Could not write login item: " + written.error());
    return {};
}

std::expected<void, std::string> disable_login_item(const std::filesystem::path& plist)
{
    struct stat info {};
    if (::stat(plist.c_str(), &info) != 0)
        return {};
    if (::unlink(plist.c_str()) != 0)
        return std::unexpected("Could not remove login item: " + platform::os_error_text(errno));
    return {};
}

}  // namespace

BackgroundFlags& background_flags()
{
    static BackgroundFlags flags;
    return flags;
}

ProcessPaths current_process_paths()
{
    return {core::home_dir(), core::current_executable_path(), core::app_data_dir()};
}

std::expected<std::filesystem::path, std::string> login_item_plist_path(const std::optional<std::filesystem::path>& home)
{
    if (!home)
        return std::unexpected(std::string(home_error));
    return *home / "Library" / "LaunchAgents" / (std::string(login_item_label) + ".plist");
}

bool login_item_exists(const std::optional<std::filesystem::path>& home)
{
    const auto path = login_item_plist_path(home);
    struct stat info {};
    return path && ::stat(path->c_str(), &info) == 0;
}

std::expected<std::string, std::string> login_item_plist(std::string_view executable)
{
    if (has_control_character(executable))
        return std::unexpected(std::string("Executable path contains control characters"));
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    out += "<plist version=\"1.0\">\n";
    out += "<dict>\n";
    out += "    <key>Label</key>\n";
    out += "    <string>" + std::string(login_item_label) + "</string>\n";
    out += "    <key>ProgramArguments</key>\n";
    out += "    <array>\n";
    out += "        <string>" + core::xml_escape(executable) + "</string>\n";
    out += "        <string>" + std::string(background_argument) + "</string>\n";
    out += "    </array>\n";
    out += "    <key>RunAtLoad</key>\n";
    out += "    <true/>\n";
    out += "</dict>\n";
    out += "</plist>\n";
    return out;
}

std::expected<void, std::string> set_login_item(BackgroundFlags& flags, bool enabled, const ProcessPaths& paths)
{
    const auto plist = login_item_plist_path(paths.home);
    if (!plist)
        return std::unexpected(plist.error());
    auto changed = enabled ? enable_login_item(*plist, paths) : disable_login_item(*plist);
    if (!changed)
        return changed;
    flags.mode = enabled;
    return {};
}

void ask_keep_in_background(DesktopContext& desktop)
{
    shell::MessageDialog dialog{desktop.translate("background.askTitle"), desktop.translate("background.askBody"),
                                desktop.translate("background.keep"), desktop.translate("tray.quit")};
    desktop.shell.show_message_dialog(std::move(dialog), [&desktop](shell::DialogButton answer) {
        apply_background_answer(desktop, answer == shell::DialogButton::Ok);
    });
}

void apply_background_answer(DesktopContext& desktop, bool keep)
{
    desktop.background.question_open = false;
    if (desktop.paths.app_data_dir)
        (void)core::write_private_durable(*desktop.paths.app_data_dir / background_asked_marker, "");

    if (!keep) {
        desktop.shell.exit(0);
        return;
    }
    auto enabled = set_login_item(desktop.background, true, desktop.paths);
    if (!enabled) {
        std::cerr << "[background] could not enable: " << enabled.error() << '\n';
        return;
    }
    hide_to_menu_bar(desktop.shell);
}

bool run_in_background(const DesktopContext& desktop) { return desktop.background.mode; }

std::expected<bool, std::string> set_run_in_background(DesktopContext& desktop, bool enabled)
{
    auto changed = set_login_item(desktop.background, enabled, desktop.paths);
    if (!changed)
        return std::unexpected(changed.error());
    return desktop.background.mode.load();
}

}  // namespace brisklane::app
