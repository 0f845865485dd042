#include "app/desktop_actions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/runner.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/tool_table.h"
#include "shell/shell.h"

extern char** environ;

namespace brisklane::app {
namespace {

// What running one tool came to.
struct ToolRun {
    bool started = false;   // false: `failure` says why
    int wait_status = 0;
    std::string failure;
};

ToolRun run_tool(std::string_view program, std::vector<std::string> args)
{
    if (!platform::tool_path(program))
        return ToolRun{.failure = platform::os_error_text(ENOENT)};
    auto run = core::run_with_timeout(core::Command{.program = std::string(program), .args = std::move(args)},
        desktop_tool_timeout_secs);
    if (!run)
        return ToolRun{.failure = fmt::format("{} did not start or did not finish within {} seconds", program, desktop_tool_timeout_secs)};
    return ToolRun{.started = true, .wait_status = run->wait_status};
}

// The expanded path when it exists (following links) and is absolute; nothing otherwise.
std::optional<std::string> existing_absolute(const std::string& expanded)
{
    struct stat status {};
    if (expanded.empty() || expanded.front() != '/' || ::stat(expanded.c_str(), &status) != 0)
        return std::nullopt;
    return expanded;
}

std::expected<std::string, std::string> existing_target(std::string_view path)
{
    const std::string expanded = core::expand_tilde(path).string();
    if (auto target = existing_absolute(expanded))
        return *target;
    return std::unexpected("Path does not exist: " + expanded);
}

std::string parent_folder(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;  // relative; refused by the caller
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_component(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

// The one Quick Look preview the program keeps open. Its standard streams are not connected
// to us, so only the process id is kept; a preview that ended by itself stays unreaped until
// the next preview or close collects it.
struct QuickLookSlot {
    std::mutex mutex;
    std::optional<pid_t> child;
};

QuickLookSlot& quicklook_slot()
{
    static QuickLookSlot slot;
    return slot;
}

void end_child(std::optional<pid_t>& child)
{
    if (!child)
        return;
    ::kill(*child, SIGKILL);  // harmless on an unreaped child that already ended
    int status = 0;
    while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
    }
    child.reset();
}

std::expected<pid_t, std::string> spawn_quicklook(const std::string& target)
{
    const auto program = platform::tool_path("qlmanage");
    if (!program)
        return std::unexpected(platform::os_error_text(ENOENT));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string arg0 = *program;
    std::string flag = "-p";
    std::string path = target;
    char* argv[] = {arg0.data(), flag.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return std::unexpected(platform::os_error_text(failed));
    return pid;
}

std::expected<void, std::string> open_video(const std::string& target)
{
    const auto run = run_tool("open", {"-a", "QuickTime Player", target});
    if (!run.started)
        return std::unexpected("Failed to open QuickTime Player: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("QuickTime Player could not open this video");
    return {};
}

std::string_view script_template(FinderScript script)
{
    switch (script) {
    case FinderScript::Reveal:
        return "tell application \"Finder\"\n"
               "\treveal (POSIX file \"{}\" as alias)\n"
               "\tactivate\n"
               "end tell\n"
               "delay 0.15\n"
               "try\n"
               "\ttell application \"System Events\"\n"
               "\t\trepeat 5 times\n"
               "\t\t\tset frontmost of process \"Finder\" to true\n"
               "\t\t\tif frontmost of process \"Finder\" then exit repeat\n"
               "\t\t\tdelay 0.05\n"
               "\t\tend repeat\n"
               "\tend tell\n"
               "end try\n"
               "tell application \"Finder\" to activate";
    case FinderScript::OpenFolder:
        return "tell application \"Finder\"\n"
               "\topen (POSIX file \"{}\" as alias)\n"
               "\tactivate\n"
               "end tell\n"
               "tell application \"System Events\"\n"
               "\tset frontmost of process \"Finder\" to true\n"
               "end tell";
    case FinderScript::GetInfo:
        return "tell application \"Finder\"\n"
               "\tset theItem to (POSIX file \"{}\") as alias\n"
               "\topen information window of theItem\n"
               "\tactivate\n"
               "end tell";
    }
    return {};
}

bool script_succeeds(FinderScript script, const std::string& target)
{
    const auto run = run_tool("osascript", {"-e", finder_script(script, target)});
    return run.started && run.wait_status == 0;
}

struct SettingsPane {
    std::string_view id;
    std::string_view url;
};

constexpr SettingsPane settings_panes[] = {
    {"time-machine", "x-apple.systempreferences:com.apple.Time-Machine-Settings.extension"},
    {"apple-account", "x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings"},
    {"general", "x-apple.systempreferences:com.apple.systempreferences.GeneralSettings"},
    {"software-update", "x-apple.systempreferences:com.apple.Software-Update-Settings.extension"},
    {"bluetooth", "x-apple.systempreferences:com.apple.BluetoothSettings"},
    {"transfer-reset", "x-apple.systempreferences:com.apple.Transfer-Reset-Settings.extension"},
};

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view contents)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected("Could not write file: " + platform::os_error_text(errno));
    if (auto written = platform::write_all(fd, contents); !written) {
        ::close(fd);
        return std::unexpected("Could not write file: " + platform::os_error_text(written.error()));
    }
    if (::close(fd) != 0)
        return std::unexpected("Could not write file: " + platform::os_error_text(errno));
    return {};
}

}  // namespace

bool is_video_file(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == "mp4" || extension == "mov" || extension == "m4v";
}

std::expected<void, std::string> quicklook_preview(std::string_view path)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    if (is_video_file(*target))
        return open_video(*target);

    // Ending the old preview, starting the new one and storing it happen under one hold of
    // the lock, so two quick previews never leave two windows open.
    auto& slot = quicklook_slot();
    std::lock_guard lock(slot.mutex);
    end_child(slot.child);
    auto child = spawn_quicklook(*target);
    if (!child)
        return std::unexpected("Failed to launch QuickLook: " + child.error());
    slot.child = *child;
    return {};
}

void quicklook_close()
{
    auto& slot = quicklook_slot();
    std::lock_guard lock(slot.mutex);
    end_child(slot.child);
}

std::optional<int> quicklook_child_pid()
{
    auto& slot = quicklook_slot();
    std::lock_guard lock(slot.mutex);
    return slot.child;
}

std::string suggested_file_name(std::string_view default_name)
{
    // The last component, where empty parts (from "//" or a trailing "/") and "." do not count.
    std::string_view last;
    std::size_t start = 0;
    while (start <= default_name.size()) {
        auto end = default_name.find('/', start);
        if (end == std::string_view::npos)
            end = default_name.size();
        const auto part = default_name.substr(start, end - start);
        if (!part.empty() && part != ".")
            last = part;
        start = end + 1;
    }
    if (last.empty() || last == "..")
        return "export.txt";
    return std::string(last);
}

std::expected<bool, std::string> save_text_file(shell::Shell& shell, const SaveTextRequest& request)
{
    shell::SaveDialog dialog;
    dialog.suggested_name = suggested_file_name(request.default_name);
    if (request.filter_name && request.extensions)
        dialog.filter = shell::FileFilter{*request.filter_name, *request.extensions};

    std::promise<std::optional<std::filesystem::path>> chosen;
    auto answer = chosen.get_future();
    shell.show_save_dialog(std::move(dialog), [&chosen](std::optional<std::filesystem::path> path) {
        chosen.set_value(std::move(path));
    });
    const auto path = answer.get();
    if (!path)
        return false;
    if (!path->is_absolute())
        return std::unexpected(fmt::format("Invalid save location: {} is not a local file path", path->string()));
    auto written = write_whole_file(*path, request.contents);
    if (!written)
        return std::unexpected(written.error());
    return true;
}

std::string applescript_escape(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string finder_script(FinderScript script, std::string_view target)
{
    std::string text(script_template(script));
    text.replace(text.find("{}"), 2, applescript_escape(target));
    return text;
}

std::expected<void, std::string> reveal_in_finder(std::string_view path)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    if (script_succeeds(FinderScript::Reveal, *target))
        return {};
    const auto run = run_tool("open", {"-R", *target});
    if (!run.started)
        return std::unexpected("Failed to open Finder: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("Finder exited with status " + core::wait_status_text(run.wait_status));
    return {};
}

std::expected<void, std::string> open_path(std::string_view path)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    const auto run = run_tool("open", {*target});
    if (!run.started)
        return std::unexpected("Failed to open: " + run.failure);
    if (run.wait_status == 0)
        return {};
    const auto reveal = run_tool("open", {"-R", *target});
    if (reveal.started && reveal.wait_status == 0)
        return std::unexpected(fmt::format(
            "No application is set to open \u201c{}\u201d. Revealed it in Finder instead \u2014 right-click it there to choose an app.",
            last_component(*target)));
    return std::unexpected("open exited with status " + core::wait_status_text(run.wait_status));
}

std::expected<void, std::string> get_info(std::string_view path)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    const auto run = run_tool("osascript", {"-e", finder_script(FinderScript::GetInfo, *target)});
    if (!run.started)
        return std::unexpected("Failed to open Get Info: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("osascript exited with status " + core::wait_status_text(run.wait_status));
    return {};
}

std::expected<void, std::string> open_enclosing_folder(std::string_view path)
{
    const std::string folder = parent_folder(core::expand_tilde(path).string());
    const auto target = existing_absolute(folder);
    if (!target)
        return std::unexpected("Folder does not exist: " + folder);
    if (script_succeeds(FinderScript::OpenFolder, *target))
        return {};
    const auto run = run_tool("open", {*target});
    if (!run.started)
        return std::unexpected("Failed to open folder: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("open exited with status " + core::wait_status_text(run.wait_status));
    return {};
}

std::optional<std::string_view> settings_pane_url(std::string_view pane)
{
    for (const auto& entry : settings_panes)
        if (entry.id == pane)
            return entry.url;
    return std::nullopt;
}

std::expected<void, std::string> open_settings_pane(std::string_view pane)
{
    const auto url = settings_pane_url(pane);
    if (!url)
        return std::unexpected(fmt::format("Unknown settings pane: {}", pane));
    const auto run = run_tool("open", {std::string(*url)});
    if (!run.started)
        return std::unexpected("Couldn't open Settings: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("Couldn't open System Settings.");
    return {};
}

}  // namespace brisklane::app
