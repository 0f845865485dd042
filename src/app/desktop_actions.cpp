/*
 * Carries out the desktop actions: previews, opening and revealing files, saving text and opening
 * settings panes. A file action expands "~", requires an existing absolute path, and then branches
 * on DesktopServices to the macOS half (osascript, open, qlmanage) or the Linux half (session bus,
 * gio, gnome-control-center). Apart from Quick Look, tools run through run_tool, which limits
 * their time, or start_window_tool, which leaves them running; both answer with a ToolRun that the
 * callers turn into error text. Preview state lives in one shared QuickLookSlot, used only under
 * its mutex.
 */
#include "app/desktop_actions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/app_paths.h"
#include "core/runner.h"
#include "platform/desktop_bus.h"
#include "platform/fd_write.h"
#include "platform/os_error.h"
#include "platform/settings_panes.h"
#include "platform/tool_table.h"
#include "shell/shell.h"

extern char** environ;

namespace brisklane::app {
namespace {

// What running one tool came to.
struct ToolRun {
    bool started = false;   // false: `failure` says why
    // The raw wait status, not the exit code: an exit with 1 is stored as 256. Comparing with 0 is
    // enough to test for success; anything finer needs WIFEXITED and WEXITSTATUS. It means nothing
    // while `started` is false.
    int wait_status = 0;
    std::string failure;
};

// Runs a tool that is expected to end by itself. A tool that runs out of time comes back with
// `started` false, just like one that is missing, so callers report both through `failure` and
// look at `wait_status` only afterwards.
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

// Starts a tool that opens a window of the user's (a default application, GNOME's Settings)
// and waits at most `wait` for it to end. It is never stopped: it may have become that window
// itself, and one still running after the wait counts as a success.
ToolRun start_window_tool(std::string_view program, std::vector<std::string> args, std::chrono::milliseconds wait)
{
    const auto path = platform::tool_path(program);
    if (!path)
        return ToolRun{.failure = platform::os_error_text(ENOENT)};
    // The detached start gives no reason when it fails, so the usual one is asked first.
    if (::access(path->c_str(), X_OK) != 0)
        return ToolRun{.failure = platform::os_error_text(errno)};
    auto run = core::run_detached(core::Command{.program = std::string(program), .args = std::move(args)}, wait);
    if (!run)
        return ToolRun{.failure = fmt::format("{} did not start", program)};
    // No status means the tool was still running when the wait ended; 0 makes the callers treat
    // that as success.
    return ToolRun{.started = true, .wait_status = run->wait_status.value_or(0)};
}

// `gio open` hands the URI to the default application and ends; the application keeps running.
ToolRun open_with_default_application(const std::string& target)
{
    return start_window_tool("gio", {"open", platform::file_uri(target)}, std::chrono::seconds(desktop_tool_timeout_secs));
}

// "gio exited with status 2"; a gio that did not exit says how it ended ("gio ended with signal:
// 9 (SIGKILL)").
std::string gio_status_text(int wait_status)
{
    if (WIFEXITED(wait_status))
        return "gio exited with status " + std::to_string(WEXITSTATUS(wait_status));
    return "gio ended with " + core::wait_status_text(wait_status);
}

// The expanded path when it exists (following links) and is absolute; nothing otherwise.
std::optional<std::string> existing_absolute(const std::string& expanded)
{
    struct stat status {};
    // The order matters: front() may not be called on an empty string, and a relative path is
    // refused before the file system is asked. Because stat follows links, a link whose target is
    // gone counts as missing.
    if (expanded.empty() || expanded.front() != '/' || ::stat(expanded.c_str(), &status) != 0)
        return std::nullopt;
    return expanded;
}

// A relative path gets the same error as a missing one, and the text shows the path after "~" was
// expanded, which is the one that was looked up.
std::expected<std::string, std::string> existing_target(std::string_view path)
{
    const std::string expanded = core::expand_tilde(path).string();
    if (auto target = existing_absolute(expanded))
        return *target;
    return std::unexpected("Path does not exist: " + expanded);
}

// Works on the text alone, without the file system. "/a/b/" loses its trailing slash and gives
// "/a"; "/a" gives "/"; "/" keeps its only slash and gives itself.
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
    // A path that ends in "/" has an empty file name, so the whole path stands in for it in
    // messages: "/" stays "/".
    return name.empty() ? path : name;
}

// The one Quick Look preview the program keeps open. Its standard streams are not connected
// to us, so only the process id is kept; a preview that ended by itself stays unreaped until
// the next preview or close collects it.
struct QuickLookSlot {
    std::mutex mutex;
    std::optional<pid_t> child;
    bool previewer_shown = false;  // the session's previewer shows our last preview
};

// The slot is created on the first call, which the language makes safe between threads. Callers
// must lock `mutex` before they read or change the other two fields.
QuickLookSlot& quicklook_slot()
{
    static QuickLookSlot slot;
    return slot;
}

// The caller holds the slot's mutex. Until waitpid collects the child its process id cannot be
// given to another process, so the kill reaches the right one; this is also why the id is cleared
// only after the wait.
void end_child(std::optional<pid_t>& child)
{
    if (!child)
        return;
    ::kill(*child, SIGKILL);  // harmless on an unreaped child that already ended
    int status = 0;
    // A signal handled by this thread can interrupt the wait; giving up then would leave the child
    // uncollected.
    while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
    }
    child.reset();
}

// Starts the preview and returns at once with its process id. The caller owns that child and has
// to collect it through end_child.
std::expected<pid_t, std::string> spawn_quicklook(const std::string& target)
{
    const auto program = platform::tool_path("qlmanage");
    if (!program)
        return std::unexpected(platform::os_error_text(ENOENT));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn wants pointers to writable characters, so the arguments are copied into local
    // strings that live until the call is over.
    std::string arg0 = *program;
    std::string flag = "-p";
    std::string path = target;
    char* argv[] = {arg0.data(), flag.data(), path.data(), nullptr};
    pid_t pid = 0;
    // The error number is the return value here; errno is not the place to look for it.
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

// Each template holds exactly one "{}", inside an AppleScript string literal, which finder_script
// replaces with the escaped path. A new template has to keep to that.
std::string_view script_template(FinderScript script)
{
    switch (script) {
    case FinderScript::Reveal:
        // Revealing an item does not reliably bring the Finder forward, so the script asks up to 5
        // times, 0.05 seconds apart, and stops once the Finder is in front. The "try" keeps a
        // refusal by System Events from failing a reveal that has already worked.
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
        // Here the System Events step stands outside a "try", so an error in it ends osascript
        // with a non-zero status and finder_open_folder goes on to its `open` fallback.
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

// Folds a missing tool, a timeout and a script error into one false, for callers that have a
// fallback. finder_get_info has none, so it calls run_tool itself and can say what went wrong.
bool script_succeeds(FinderScript script, const std::string& target)
{
    const auto run = run_tool("osascript", {"-e", finder_script(script, target)});
    return run.started && run.wait_status == 0;
}

// ---- macOS: the Finder, Quick Look and System Settings ----

std::expected<void, std::string> finder_preview(const std::string& target)
{
    // Videos leave before the slot is touched, so a Quick Look window that is already open stays
    // open.
    if (is_video_file(target))
        return open_video(target);
    // Ending the old preview, starting the new one and storing it happen under one hold of
    // the lock, so two quick previews never leave two windows open.
    auto& slot = quicklook_slot();
    std::lock_guard lock(slot.mutex);
    // The old preview ends before the new one starts. If the start then fails, the slot is empty
    // and no preview is left.
    end_child(slot.child);
    auto child = spawn_quicklook(target);
    if (!child)
        return std::unexpected("Failed to launch QuickLook: " + child.error());
    slot.child = *child;
    return {};
}

// The script comes first because it also brings the Finder to the front. Its failure is dropped
// silently; the errors returned describe the `open -R` fallback.
std::expected<void, std::string> finder_reveal(const std::string& target)
{
    if (script_succeeds(FinderScript::Reveal, target))
        return {};
    const auto run = run_tool("open", {"-R", target});
    if (!run.started)
        return std::unexpected("Failed to open Finder: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("Finder exited with status " + core::wait_status_text(run.wait_status));
    return {};
}

std::expected<void, std::string> finder_open(const std::string& target)
{
    const auto run = run_tool("open", {target});
    if (!run.started)
        return std::unexpected("Failed to open: " + run.failure);
    if (run.wait_status == 0)
        return {};
    // Any non-zero status of `open` leads here. Revealing the file is a help to the user, not a
    // success: the file was not opened, so both outcomes return an error and only the text
    // differs.
    const auto reveal = run_tool("open", {"-R", target});
    if (reveal.started && reveal.wait_status == 0)
        return std::unexpected(fmt::format(
            "No application is set to open \u201c{}\u201d. Revealed it in Finder instead \u2014 right-click it there to choose an app.",
            last_component(target)));
    // Reports the status of the first `open`, not that of the failed reveal.
    return std::unexpected("open exited with status " + core::wait_status_text(run.wait_status));
}

std::expected<void, std::string> finder_get_info(const std::string& target)
{
    const auto run = run_tool("osascript", {"-e", finder_script(FinderScript::GetInfo, target)});
    if (!run.started)
        return std::unexpected("Failed to open Get Info: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("osascript exited with status " + core::wait_status_text(run.wait_status));
    return {};
}

std::expected<void, std::string> finder_open_folder(const std::string& folder)
{
    if (script_succeeds(FinderScript::OpenFolder, folder))
        return {};
    const auto run = run_tool("open", {folder});
    if (!run.started)
        return std::unexpected("Failed to open folder: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("open exited with status " + core::wait_status_text(run.wait_status));
    return {};
}

std::expected<void, std::string> system_settings_open(const platform::SettingsPane& pane)
{
    const auto run = run_tool("open", {std::string(pane.macos_url)});
    if (!run.started)
        return std::unexpected("Couldn't open Settings: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("Couldn't open System Settings.");
    return {};
}

// ---- Linux: the session's file manager and previewer, GIO's default applications, GNOME's Settings ----

// GNOME's Settings either hands the panel to its running window and ends, or becomes that
// window; a start that fails (another desktop, a broken install) ends within this.
constexpr std::chrono::seconds settings_start_wait{5};

// Asks the file manager for `request` on `item`; where no file manager answers, opens `folder`
// with its default application instead.
std::expected<void, std::string> file_manager_or_folder(platform::FileManagerRequest request, const std::string& item,
    const std::string& folder, std::string_view start_failure)
{
    // Any failure of the request, whatever its cause, leads to the fallback. To reveal "/a/b.txt",
    // `item` is that file and `folder` is "/a", so the user still gets the right folder, though
    // without the file selected.
    if (platform::ask_file_manager(request, item))
        return {};
    const auto run = open_with_default_application(folder);
    if (!run.started)
        return std::unexpected(std::string(start_failure) + run.failure);
    if (run.wait_status != 0)
        return std::unexpected(gio_status_text(run.wait_status));
    return {};
}

std::expected<void, std::string> freedesktop_open(const std::string& target)
{
    const auto run = open_with_default_application(target);
    if (!run.started)
        return std::unexpected("Failed to open: " + run.failure);
    if (run.wait_status == 0)
        return {};
    // Tried only after gio ran and ended with a failure; a gio that could not start has returned
    // above with its own reason. As in finder_open, a successful reveal is still returned as an
    // error.
    if (platform::ask_file_manager(platform::FileManagerRequest::ShowItems, target))
        return std::unexpected(fmt::format("No application is set to open \u201c{}\u201d. Revealed it in the file manager "
                                           "instead \u2014 right-click it there to choose an app.",
            last_component(target)));
    return std::unexpected(gio_status_text(run.wait_status));
}

std::expected<void, std::string> freedesktop_preview(const std::string& target)
{
    if (is_video_file(target)) {
        const auto run = open_with_default_application(target);
        if (!run.started)
            return std::unexpected("Failed to open the video player: " + run.failure);
        if (run.wait_status != 0)
            return std::unexpected(std::string("No application could open this video"));
        return {};
    }
    // The previewer keeps one window and replaces what it shows; the lock keeps two quick
    // previews in the order they were asked for, and a close from overtaking a preview.
    {
        auto& slot = quicklook_slot();
        std::lock_guard lock(slot.mutex);
        // The flag is written on failure too, so a close that follows does not ask the previewer
        // about a file that went to a default application instead.
        slot.previewer_shown = platform::show_preview(target).has_value();
        if (slot.previewer_shown)
            return {};
    }
    // The lock was released with the block above. This start can wait up to
    // desktop_tool_timeout_secs, and holding the mutex that long would stall other previews and
    // closes.
    const auto run = open_with_default_application(target);
    if (!run.started)
        return std::unexpected("Failed to open a preview: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected("Failed to open a preview: " + gio_status_text(run.wait_status));
    return {};
}

void freedesktop_close_preview()
{
    auto& slot = quicklook_slot();
    std::lock_guard lock(slot.mutex);
    // Reading and clearing the flag in one step makes a second close do nothing until another
    // preview is shown.
    if (std::exchange(slot.previewer_shown, false))
        (void)platform::close_preview();  // a previewer that went away has nothing left open
}

std::expected<void, std::string> gnome_settings_open(const platform::SettingsPane& pane)
{
    // An empty panel name marks a pane this desktop has no page for. The pane's own sentence is
    // returned as the error, and no tool is started.
    if (pane.gnome_panel.empty())
        return std::unexpected(std::string(pane.no_panel_text));
    const auto run = start_window_tool("gnome-control-center", {std::string(pane.gnome_panel)}, settings_start_wait);
    if (!run.started)
        return std::unexpected("Couldn't open Settings: " + run.failure);
    if (run.wait_status != 0)
        return std::unexpected(std::string("Couldn't open Settings."));
    return {};
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view contents)
{
    // An existing file is overwritten in place and keeps its permissions. The mode 0666 applies
    // only to a new file and is narrowed by the process's umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected("Could not write file: " + platform::os_error_text(errno));
    // write_all hands back its own error number, so the close below cannot overwrite the reason
    // before it is reported.
    if (auto written = platform::write_all(fd, contents); !written) {
        ::close(fd);
        return std::unexpected("Could not write file: " + platform::os_error_text(written.error()));
    }
    // Some file systems report a failed write only at close, so success is claimed only once this
    // has worked.
    if (::close(fd) != 0)
        return std::unexpected("Could not write file: " + platform::os_error_text(errno));
    return {};
}

}  // namespace

// "/v/Clip.MOV" gives the name "Clip.MOV" and the extension "mov", so it is a video. ".mp4" is
// not, as its dot is at position 0, and neither is "a.mp4.txt", because only the last dot counts.
bool is_video_file(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return false;
    std::string extension(name.substr(dot + 1));
    // Lowering the letters by hand keeps the result independent of the locale and leaves bytes
    // outside ASCII alone.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == "mp4" || extension == "mov" || extension == "m4v";
}

DesktopServices native_desktop_services()
{
#ifdef __APPLE__
    return DesktopServices::Finder;
#else
    return DesktopServices::Freedesktop;
#endif
}

std::expected<void, std::string> quicklook_preview(std::string_view path, DesktopServices services)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    return services == DesktopServices::Finder ? finder_preview(*target) : freedesktop_preview(*target);
}

// Does nothing when no preview is open. `services` has to match the one given to
// quicklook_preview, since each side keeps its own field in the slot.
void quicklook_close(DesktopServices services)
{
    if (services == DesktopServices::Freedesktop) {
        freedesktop_close_preview();
        return;
    }
    auto& slot = quicklook_slot();
    std::lock_guard lock(slot.mutex);
    end_child(slot.child);
}

// The id can belong to a preview that has already ended by itself, because only end_child clears
// it.
std::optional<int> quicklook_child_pid()
{
    auto& slot = quicklook_slot();
    std::lock_guard lock(slot.mutex);
    return slot.child;
}

// "/a/b/" and "a/./b" both give "b", and "../x" gives "x". An empty name, "/" and "a/.." give
// "export.txt": a ".." is remembered like any other part and refused only when it is the last one.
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
        // After the last part `end` equals the size, so `start` becomes one more than the size and
        // the loop ends.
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
    // A filter needs both its name and its extensions; with only one of them the dialog is shown
    // without a filter.
    if (request.filter_name && request.extensions)
        dialog.filter = shell::FileFilter{*request.filter_name, *request.extensions};

    // Turns the dialog's callback into a blocking call. The callback refers to this local promise,
    // which stays alive because get() below does not return until the value is set; the wait ends
    // only when the dialog answers.
    std::promise<std::optional<std::filesystem::path>> chosen;
    auto answer = chosen.get_future();
    shell.show_save_dialog(std::move(dialog), [&chosen](std::optional<std::filesystem::path> path) {
        chosen.set_value(std::move(path));
    });
    const auto path = answer.get();
    // An empty answer means the user cancelled, which is a normal result and not an error.
    if (!path)
        return false;
    // A relative path would be resolved against the program's working directory and the file would
    // land somewhere the user did not choose.
    if (!path->is_absolute())
        return std::unexpected(fmt::format("Invalid save location: {} is not a local file path", path->string()));
    auto written = write_whole_file(*path, request.contents);
    if (!written)
        return std::unexpected(written.error());
    return true;
}

// Without this, a quote in a file name would end the string literal and the rest of the name would
// be read as script. One pass over the input is enough, and an added backslash is never escaped a
// second time.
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
    // Replaces the first "{}" by position instead of formatting the text, so braces in a file name
    // pass through unchanged: "/a/{}" arrives in the script as it is.
    text.replace(text.find("{}"), 2, applescript_escape(target));
    return text;
}

std::expected<void, std::string> reveal_in_finder(std::string_view path, DesktopServices services)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    if (services == DesktopServices::Finder)
        return finder_reveal(*target);
    return file_manager_or_folder(platform::FileManagerRequest::ShowItems, *target, parent_folder(*target),
        "Failed to open the file manager: ");
}

std::expected<void, std::string> open_path(std::string_view path, DesktopServices services)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    return services == DesktopServices::Finder ? finder_open(*target) : freedesktop_open(*target);
}

std::expected<void, std::string> get_info(std::string_view path, DesktopServices services)
{
    auto target = existing_target(path);
    if (!target)
        return std::unexpected(target.error());
    if (services == DesktopServices::Finder)
        return finder_get_info(*target);
    return file_manager_or_folder(platform::FileManagerRequest::ShowItemProperties, *target, parent_folder(*target),
        "Failed to open Get Info: ");
}

// Only the parent has to exist, so the folder of a file that has since been deleted can still be
// opened. A relative path such as "a.txt" has no parent here, comes back unchanged and is refused
// by existing_absolute.
std::expected<void, std::string> open_enclosing_folder(std::string_view path, DesktopServices services)
{
    const std::string folder = parent_folder(core::expand_tilde(path).string());
    const auto target = existing_absolute(folder);
    if (!target)
        return std::unexpected("Folder does not exist: " + folder);
    if (services == DesktopServices::Finder)
        return finder_open_folder(*target);
    // The folder is both the item asked for and the fallback, so either way the same folder opens.
    return file_manager_or_folder(platform::FileManagerRequest::ShowFolders, *target, *target, "Failed to open folder: ");
}

std::expected<void, std::string> open_settings_pane(std::string_view pane, DesktopServices services)
{
    // The caller supplies just a name to look up. The address or panel handed to the tool comes
    // from the table, so an unknown name never reaches a tool.
    const auto* entry = platform::find_settings_pane(pane);
    if (entry == nullptr)
        return std::unexpected(fmt::format("Unknown settings pane: {}", pane));
    return services == DesktopServices::Finder ? system_settings_open(*entry) : gnome_settings_open(*entry);
}

}  // namespace brisklane::app
