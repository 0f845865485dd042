/*
 * Starts the program hidden at login by writing one file, a launch agent or an XDG autostart entry
 * as ProcessPaths::login_item says, and stops doing so by removing it. Turning it on runs from
 * set_login_item through login_item_path and executable_text to a builder that makes the whole
 * text, then to a writer that swaps it into place. The flag in BackgroundFlags changes last, once
 * the file work has succeeded. The question dialog and the settings command both end in
 * set_login_item, so file and flag change by one route.
 */
#include "app/background_mode.h"

#include "app/window_events.h"
#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/text.h"
#include "core/xml_text.h"
#include "platform/desktop_entry.h"
#include "platform/fd_write.h"
#include "platform/linux_home_folders.h"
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
        // Plain char may be signed: without the cast, byte 0xC3 of an accented letter would be
        // -61, fall below 0x20 and count as a control character.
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
    // O_EXCL fails if the temporary's name is taken and O_NOFOLLOW refuses a link there, so the
    // bytes go into a file this call has made.
    platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
        return std::unexpected(platform::os_error_text(errno));

    int error = 0;
    // With umask 077 the file is created as 0600, so fchmod sets the mode again. fsync precedes
    // rename so that the final name does not point at data still missing from the disk. The chain
    // stops at its first failure, which leaves that call's errno to be read.
    if (auto written = platform::write_all(fd.get(), bytes); !written)
        error = written.error();
    else if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    // The error number was saved first because unlink may change errno. The earlier target, if
    // there was one, is still in place.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(platform::os_error_text(error));
    }
    // The new name is an entry in the folder, which the file's own fsync does not cover.
    platform::UniqueFd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());  // the rename is done; a folder that cannot be flushed changes nothing
    return {};
}

// Checks the encoding for both kinds of login item. login_item_plist declares UTF-8 in its header
// but itself looks only for control characters, so it relies on this step.
std::expected<std::string, std::string> executable_text(const ProcessPaths& paths)
{
    if (!paths.executable)
        return std::unexpected("Could not resolve executable path: " + paths.executable.error());
    std::string executable = paths.executable->string();
    if (!core::is_valid_utf8(executable))
        return std::unexpected(std::string("Executable path is not valid UTF-8"));
    return executable;
}

// The text is built before the folder is made, so a refused path leaves the disk untouched.
std::expected<void, std::string> enable_launch_agent(const std::filesystem::path& plist, const std::string& executable)
{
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

std::expected<void, std::string> enable_autostart_entry(const std::filesystem::path& entry, const std::string& executable)
{
    auto content = login_item_autostart_entry(executable);
    if (!content)
        return std::unexpected(content.error());
    const std::filesystem::path folder = entry.parent_path();
    if (auto made = core::create_private_folders(folder); !made)
        return std::unexpected("Could not create " + folder.string() + ": " + made.error());
    std::error_code ec;
    // The creation passes over anything already at the folder's place, a file too.
    if (!std::filesystem::is_directory(folder, ec))
        return std::unexpected("Could not create " + folder.string() + ": " + platform::os_error_text(ENOTDIR));
    auto written = core::write_atomic_private(entry, *content);
    if (!written)
        return std::unexpected("Could not write login item: " + written.error());
    return {};
}

// The executable is resolved only here, on the way to turning the item on; turning it off works
// without knowing it.
std::expected<void, std::string> enable_login_item(const std::filesystem::path& path, const ProcessPaths& paths)
{
    auto executable = executable_text(paths);
    if (!executable)
        return std::unexpected(executable.error());
    return paths.login_item == LoginItemKind::LaunchAgent ? enable_launch_agent(path, *executable)
                                                          : enable_autostart_entry(path, *executable);
}

// GNOME writes its own switch into the entry; Hidden is the standard's "treat it as deleted".
bool autostart_entry_enabled(const std::filesystem::path& entry)
{
    auto text = core::read_file(entry);
    if (!text)
        return false;
    const auto values = platform::desktop_entry_values(*text);
    const auto flag = [&](std::string_view key) {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : platform::desktop_entry_boolean(it->second);
    };
    // Comparing optionals keeps a missing key apart from a false one: with neither key present
    // both tests hold and the entry counts as on. Hidden=true or the GNOME key set to false is
    // enough to turn it off.
    return flag("Hidden") != true && flag("X-GNOME-Autostart-enabled") != false;
}

// Serves both kinds of login item, whatever the parameter is called. A file that is already gone
// counts as success, so turning the item off twice is no error.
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
    ProcessPaths paths{core::home_dir(), core::current_executable_path(), core::app_data_dir()};
    // The configuration folder is worked out from the home folder. Without a home it stays unset,
    // and login_item_path then reports the home error for an autostart entry too.
    if (paths.home)
        paths.config_dir = platform::xdg_base_folders(*paths.home, platform::read_xdg_environment()).config;
    return paths;
}

std::expected<std::filesystem::path, std::string> login_item_path(const ProcessPaths& paths)
{
    if (paths.login_item == LoginItemKind::LaunchAgent) {
        if (!paths.home)
            return std::unexpected(std::string(home_error));
        return *paths.home / "Library" / "LaunchAgents" / (std::string(login_item_label) + ".plist");
    }
    if (!paths.config_dir)
        return std::unexpected(std::string(home_error));
    return *paths.config_dir / "autostart" / (std::string(login_item_label) + ".desktop");
}

// An unknown path answers false, not an error. For a launch agent the file's presence is enough;
// its content is not read.
bool login_item_exists(const ProcessPaths& paths)
{
    const auto path = login_item_path(paths);
    if (!path)
        return false;
    if (paths.login_item == LoginItemKind::XdgAutostart)
        return autostart_entry_enabled(*path);
    struct stat info {};
    return ::stat(path->c_str(), &info) == 0;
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
    // launchd takes the arguments as separate strings and runs them without a shell, so a space in
    // the path needs no quoting, only the XML escaping.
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

std::expected<std::string, std::string> login_item_autostart_entry(std::string_view executable)
{
    if (!core::is_valid_utf8(executable))
        return std::unexpected(std::string("Executable path is not valid UTF-8"));
    if (has_control_character(executable))
        return std::unexpected(std::string("Executable path contains control characters"));
    // Two layers, in this order: each argument is quoted by the Exec rules, then the whole line is
    // escaped as a string value. A reader undoes them the other way round, so swapping them would
    // garble a path with a backslash or a quote.
    const std::string exec = platform::desktop_entry_exec_argument(executable) + " "
        + platform::desktop_entry_exec_argument(background_argument);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brisklane\n"
           "Comment=Starts Brisklane in the background at login, so its alerts keep arriving\n"
           "Exec="
        + platform::desktop_entry_escape(exec)
        + "\n"
          "Icon=com.brisklane.app\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

// Can be repeated with the same value: turning on again rewrites the file with the current
// executable path, turning off again finds nothing to remove.
std::expected<void, std::string> set_login_item(BackgroundFlags& flags, bool enabled, const ProcessPaths& paths)
{
    const auto path = login_item_path(paths);
    if (!path)
        return std::unexpected(path.error());
    auto changed = enabled ? enable_login_item(*path, paths) : disable_login_item(*path);
    if (!changed)
        return changed;
    flags.mode = enabled;
    return {};
}

void ask_keep_in_background(DesktopContext& desktop)
{
    shell::MessageDialog dialog{desktop.translate("background.askTitle"), desktop.translate("background.askBody"),
                                desktop.translate("background.keep"), desktop.translate("tray.quit")};
    // The callback holds `desktop` by reference, so the context must outlive the dialog. Any
    // answer other than Ok counts as not keeping, which quits the program.
    desktop.shell.show_message_dialog(std::move(dialog), [&desktop](shell::DialogButton answer) {
        apply_background_answer(desktop, answer == shell::DialogButton::Ok);
    });
}

void apply_background_answer(DesktopContext& desktop, bool keep)
{
    desktop.background.question_open = false;
    // Written before the branch below, so an answer that quits the program is remembered as well.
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
