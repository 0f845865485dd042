/*
 * Starts the desktop program and carries it from the command line to the exit code. run_shell
 * applies the test seams, hands over to an instance already running if there is one, otherwise
 * gets a GTK or browser shell, wires page requests to the Dispatcher and shell events to the
 * window, menu and tray code, then creates the window and blocks in the loop. When the shell
 * reports ready, setup_app makes the tray items, shows the window and starts the monitors. The
 * state, the desktop context and the dispatcher live in run_shell's frame and the handlers hold
 * references to them, so that frame has to outlast the work using them.
 */
#include "app/shell_setup.h"

#include "app/app_menu.h"
#include "app/app_state.h"
#include "app/background_mode.h"
#include "app/command_registry.h"
#include "app/crash_handler.h"
#include "app/dispatcher.h"
#include "app/monitor_services.h"
#include "app/native_texts.h"
#include "app/quit.h"
#include "app/test_seams.h"
#include "app/tray.h"
#include "app/window_events.h"
#include "core/app_paths.h"
#include "core/blocking_pool.h"
#include "platform/relaunch.h"
#include "core/text.h"
#include "shell/app_config.h"
#include "shell/browser_shell.h"
#include "shell/entry_socket.h"
#include "shell/gtk_shell.h"

#include <pthread.h>

#include <algorithm>
#include <iostream>
#include <thread>

namespace brisklane::app {

namespace {

constexpr auto reveal_delay = std::chrono::milliseconds(400);
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
// The exit status for a start that failed at any stage, from loading the test seams to the set-up
// hook, and for a relaunch that did not happen.
constexpr int build_failed_status = 101;

// Four bytes a pixel, all zero, so alpha is zero too: side 16 gives 16 * 16 * 4 = 1024 bytes. The
// cast comes first so that the whole product is computed as size_t, not int.
shell::RgbaIcon transparent_icon(int side)
{
    return {side, side, std::vector<unsigned char>(static_cast<std::size_t>(side) * side * 4, 0)};
}

void show_and_focus_main(shell::Shell& shell)
{
    shell.show_window(shell::main_window_label);
    shell.focus_window(shell::main_window_label);
}

void run_if_set(const std::function<void()>& fn)
{
    if (fn)
        fn();
}

// Runs `body` on a thread with an 8 MiB stack and waits for it: the configuration record is
// large, and std::thread cannot choose its stack size.
std::expected<void, std::string> run_on_large_stack(const std::function<void()>& body)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, context_stack_bytes) != 0)
        return std::unexpected(std::string("Could not prepare the configuration thread"));
    // pthread_create takes a plain function with one void* argument. A lambda without captures
    // converts to that, and the address of `body` travels as the argument.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    pthread_t thread;
    // The const_cast only lets the pointer pass as void*; the trampoline casts it back to const
    // before the call. No copy of `body` is made, which works because the caller stays here until
    // the thread has ended.
    const int started = pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body));
    // The attributes are used up once pthread_create returns, so they are released here for both
    // the started and the failed case.
    pthread_attr_destroy(&attributes);
    if (started != 0)
        return std::unexpected(std::string("Could not start the configuration thread"));
    // Waiting lets `body` capture the caller's locals by reference: what it wrote is complete and
    // visible once this returns.
    pthread_join(thread, nullptr);
    return {};
}

// Where this user's browser backend answers a second start.
std::optional<std::filesystem::path> entry_door_path(const ProcessPaths& paths)
{
    // A failed lookup of the data folder is passed on as "no folder"; its error text is dropped.
    return shell::entry_socket_path(paths.app_data_dir ? std::optional(*paths.app_data_dir) : std::nullopt);
}

struct ShellChoice {
    std::unique_ptr<shell::Shell> shell;
    std::string entry_address;  // set for the browser backend
};

// Automatic tries GTK first, and a GTK failure is not reported but falls through to the browser
// shell. Only a failure of the browser shell makes the whole call fail. With
// ShellBackend::Browser, GTK is never tried.
std::expected<ShellChoice, std::string> make_shell(const ShellStartOptions& options, const ProcessPaths& paths)
{
    if (options.backend == ShellBackend::Automatic) {
        shell::GtkShellOptions gtk;
        if (paths.app_data_dir)
            gtk.window_state_file = *paths.app_data_dir / ".window-state.json";
        auto made = shell::GtkShell::start(std::move(gtk));
        if (made)
            return ShellChoice{std::move(*made), {}};
    }
    auto browser = shell::BrowserShell::start({options.browser_test_endpoints, entry_door_path(paths)});
    if (!browser)
        return std::unexpected(browser.error());
    // Read before the shell is moved into the result, since `browser` no longer holds it
    // afterwards.
    std::string address = (*browser)->entry_address();
    return ShellChoice{std::move(*browser), std::move(address)};
}

// A start while this user's browser backend runs already: that one gives a fresh sign-in address,
// which is printed, and this start ends there. Nothing when none runs or it cannot be asked (the
// reason on standard error); the start then goes on.
std::optional<int> hand_over_to_running_instance(const ProcessPaths& paths)
{
    const std::optional<std::filesystem::path> door = entry_door_path(paths);
    if (!door)
        return std::nullopt;
    auto address = shell::ask_for_entry_address(*door);
    // The answer has two layers: an error means the question failed, while a success holding no
    // address means that no instance answered as running. Only the first is worth a message; both
    // let this start go on.
    if (!address) {
        std::cerr << "Brisklane could not reach the instance already running: " << address.error() << '\n';
        return std::nullopt;
    }
    if (!*address)
        return std::nullopt;
    std::cout << "Brisklane is already running without a display. Open " << **address << std::endl;
    // Zero, because handing over counts as a successful start; run_shell returns it as the exit
    // code.
    return 0;
}

}  // namespace

SetupServices default_setup_services()
{
    SetupServices services;
    services.run_later = [](std::chrono::milliseconds delay, std::function<void()> fn) {
        // The callback is moved into the thread, so it does not depend on the caller's copy. The
        // thread is detached because destroying a std::thread that is still joinable would
        // terminate the process.
        std::thread([delay, fn = std::move(fn)] {
            std::this_thread::sleep_for(delay);
            fn();
        }).detach();
    };
    return services;
}

bool is_background_start(const std::vector<std::string>& arguments, const BackgroundFlags& flags)
{
    // Both conditions are needed: with background mode off, "--background" is ignored and the
    // window opens as on a normal start.
    return flags.mode && std::find(arguments.begin(), arguments.end(), background_argument) != arguments.end();
}

shell::WindowSpec main_window_spec(bool background_start)
{
    shell::WindowSpec spec;
    spec.label = std::string(shell::main_window_label);
    spec.page = "index.html";
    spec.title = std::string(shell::product_name);
    spec.width = 1200;
    spec.height = 800;
    spec.min_width = 900;
    spec.min_height = 600;
    spec.visible = !background_start;
    return spec;
}

std::expected<void, std::string> setup_app(DesktopContext& desktop, const SetupServices& services)
{
    shell::Shell& shell = desktop.shell;
    // Where menu-bar items report no click, their menus open the popover through this entry.
    const std::string popover_entry = desktop.translate("tray.health");
    shell::TraySpec main_item{std::string(main_tray_id), std::string(shell::product_name), services.default_icon,
                              false, tray_menu_items(desktop.translate), false, true, popover_entry};
    if (auto made = shell.create_tray(main_item); !made)
        return made;
    // The second item starts with a blank 16 by 16 icon and no menu entries, and is hidden as soon
    // as it exists.
    shell::TraySpec stats_item{std::string(stats_tray_id), std::string(shell::product_name), transparent_icon(16),
                               false, {}, false, true, popover_entry};
    if (auto made = shell.create_tray(stats_item); !made)
        return made;
    shell.set_tray_visible(stats_tray_id, false);

    // Known before anything is shown: a background start never shows the window at all, so
    // there is no flash of it at login.
    const bool background_start = is_background_start(desktop.arguments, desktop.background);
    if (!background_start && shell.has_window(shell::main_window_label)) {
        show_and_focus_main(shell);
        // run_later calls back on a thread of its own, so the second reveal is posted to the main
        // thread instead of touching the window from there.
        if (services.run_later)
            services.run_later(reveal_delay, [&shell] { shell.post_to_main([&shell] { show_and_focus_main(shell); }); });
    }

    // Reached only after both tray items were made, so a failed set-up starts none of these
    // services.
    run_if_set(services.start_low_disk_monitor);
    run_if_set(services.start_monitor_alerts);
    run_if_set(services.start_history_recorder);
    // The window material under the page has no counterpart on this desktop.

    if (background_start)
        hide_to_menu_bar(shell);
    return {};
}

// The handlers keep a reference to `desktop`, not a copy, so it must stay alive for as long as the
// shell can call them.
shell::ShellHandlers make_shell_handlers(DesktopContext& desktop, std::function<void()> on_ready,
    std::function<void(shell::PageRequest)> on_request)
{
    shell::ShellHandlers handlers;
    handlers.on_ready = std::move(on_ready);
    handlers.on_request = std::move(on_request);
    // Events of the popover window can never be vetoed, as the answer is fixed to Proceed. Those
    // of any other window go to the main window's handler, whose answer decides.
    handlers.on_window_event = [&desktop](const shell::WindowEvent& event) {
        if (event.label == shell::popover_window_label) {
            on_popover_window_event(desktop, event);
            return shell::Veto::Proceed;
        }
        return on_main_window_event(desktop, event);
    };
    // Both menus report through this one callback, so the item's identifier is what tells them
    // apart: the quit item goes to the app menu, any other to the tray menu.
    handlers.on_menu_item = [&desktop](const std::string& item_id) {
        if (item_id == app_quit_item_id)
            on_app_menu_event(desktop, item_id);
        else
            on_tray_menu_event(desktop, item_id);
    };
    handlers.on_tray_click = [&desktop](const shell::TrayClick& click) { on_tray_icon_click(desktop, click); };
    handlers.on_run_event = [&desktop](const shell::RunEvent& event) { return on_run_event(desktop, event); };
    return handlers;
}

// Each command captures `desktop` by reference, so it must outlive the registry and the dispatcher
// the registry is moved into. Commands without a result reply with JSON null.
void register_desktop_commands(CommandRegistry& registry, DesktopContext& desktop)
{
    registry.add("open_main_view", [&desktop](const Args& args, const CommandContext&) -> Reply {
        auto opened = open_main_view(desktop, args.text("view"));
        if (!opened)
            return std::unexpected(opened.error());
        return Json(nullptr);
    });
    registry.add("popover_expand", [&desktop](const Args& args, const CommandContext&) -> Reply {
        return Json(std::string(popover_expand(desktop, args.boolean("expanded"))));
    });
    registry.add("show_main_window", [&desktop](const Args&, const CommandContext&) -> Reply {
        show_main_window(desktop);
        return Json(nullptr);
    });
    registry.add("get_run_in_background", [&desktop](const Args&, const CommandContext&) -> Reply {
        return Json(run_in_background(desktop));
    });
    registry.add("set_run_in_background", [&desktop](const Args& args, const CommandContext&) -> Reply {
        auto mode = set_run_in_background(desktop, args.boolean("enabled"));
        if (!mode)
            return std::unexpected(mode.error());
        // Replies with the mode that set_run_in_background returned, not with the value the page
        // asked for.
        return Json(*mode);
    });
}

int run_shell(const std::vector<std::string>& arguments, const ShellStartOptions& options)
{
    AppState state;
    auto seams = load_test_seams(arguments, options.browser_test_endpoints);
    if (!seams) {
        std::cerr << "Brisklane could not start: " << seams.error() << '\n';
        return build_failed_status;
    }
    // Without seams, the defaults of AppState stay as they are.
    if (*seams) {
        state.apps_roots = (*seams)->apps_roots;
        if ((*seams)->system_root)
            state.system_root = *(*seams)->system_root;
        state.updates = (*seams)->updates;
        if ((*seams)->achievements_web) {
            achievements::AchievementsEnvironment env;
            env.web = *(*seams)->achievements_web;
            // Taken from the state after the override above, so the achievements service and the
            // rest of the program work on the same root.
            env.system_root = state.system_root;
            state.achievements = std::make_shared<achievements::AchievementsService>(
                std::move(env), std::make_unique<achievements::MemoryCredentialStore>());
        }
    }
    ProcessPaths paths = current_process_paths();
    // Asked before a shell is made, so a second start ends without opening a window or tray items
    // of its own.
    if (const std::optional<int> handed_over = hand_over_to_running_instance(paths))
        return *handed_over;
    set_report_home(paths.home ? core::lossy_utf8(paths.home->string()) : std::string());
    (void)macos_version();
    install_panic_hook();
    BackgroundFlags& flags = background_flags();
    // Set before the window is described and before the set-up hook runs. Both call
    // is_background_start with these flags, and so agree on whether the window appears.
    flags.mode = login_item_exists(paths);

    auto choice = make_shell(options, paths);
    if (!choice) {
        std::cerr << "Brisklane could not start its shell: " << choice.error() << '\n';
        return build_failed_status;
    }
    shell::Shell& shell = *choice->shell;
    // `paths` is moved away here; everything that needs it, such as the login item check and
    // make_shell, has to come earlier.
    DesktopContext desktop{shell, flags, std::move(paths), [](std::string_view key) { return translate(key); }, arguments};

    state.notifications.centre = monitor::make_desktop_notification_centre();
    MonitorServices monitor_services(state, shell);
    core::BlockingPool pool;
    CommandRegistry registry = make_command_registry();
    // The desktop commands must be added before the next line, which moves the registry into the
    // dispatcher.
    register_desktop_commands(registry, desktop);
    Dispatcher dispatcher(state, &shell, pool, std::move(registry));

    auto on_request = [&dispatcher](shell::PageRequest request) {
        // The dispatcher answers the commands it knows; the shell answers the rest.
        auto reply = std::make_shared<shell::ReplyFn>(std::move(request.reply));
        // Copied because the next statement moves the name out of the request, and the "not found"
        // text still needs it.
        std::string command = request.command;
        Invocation invocation = make_invocation(std::move(request.command), request.args_json,
            std::move(request.window_label), [reply](bool ok, shell::ReplyText text) { (*reply)(ok, std::move(text)); });
        if (!dispatcher.dispatch_command(std::move(invocation)))
            (*reply)(false, Json("Command " + command + " not found").dump());
    };
    // on_ready has no return value, so a set-up failure is left here and picked up after the loop
    // has ended.
    std::string setup_error;
    auto on_ready = [&] {
        SetupServices services = default_setup_services();
        services.start_low_disk_monitor = [&monitor_services] { monitor_services.start_low_disk_watcher(); };
        services.start_monitor_alerts = [&monitor_services] { monitor_services.start_monitor_loop(); };
        services.start_history_recorder = [&monitor_services] { monitor_services.start_history_recorder(); };
        auto set_up = setup_app(desktop, services);
        if (!set_up) {
            setup_error = set_up.error();
            // Asks the loop to end; the return then keeps tray_menu_ready from being set after a
            // failed set-up.
            shell.exit(build_failed_status);
            return;
        }
        state.tray_menu_ready = true;
    };
    shell.set_handlers(make_shell_handlers(desktop, on_ready, on_request));
    shell.set_app_menu(build_app_menu());

    shell::WindowSpec main_window;
    if (auto built = run_on_large_stack([&] { main_window = main_window_spec(is_background_start(arguments, flags)); });
        !built) {
        std::cerr << "Brisklane could not build its configuration: " << built.error() << '\n';
        return build_failed_status;
    }
    if (auto window = shell.create_window(main_window); !window) {
        std::cerr << "Brisklane could not build its window: " << window.error() << '\n';
        return build_failed_status;
    }
    // Empty for the GTK shell, so nothing is printed there. std::endl flushes, so the address is
    // out before the loop blocks.
    if (!choice->entry_address.empty())
        std::cout << "Brisklane is running without a display. Open " << choice->entry_address << std::endl;

    // Read before the loop: once an update has replaced the file, the link names the old one.
    const std::filesystem::path executable = platform::current_executable();
    int code = shell.run();
    // A set-up failure replaces whatever code the loop gave. As the code is then 101, the restart
    // below is ruled out too.
    if (!setup_error.empty()) {
        std::cerr << "Brisklane could not set up its shell: " << setup_error << '\n';
        code = build_failed_status;
    }
    // Work still running uses what lives in this frame, so the frame may only end once it has
    // stopped; what does not stop in time ends with the process.
    if (!stop_running_work({shell, pool, monitor_services}, std::chrono::steady_clock::now() + quit_grace))
        end_process_now(code);
    // A restart happens only after a clean exit code and once the running work has stopped, so the
    // new process does not overlap with it.
    if (shell.restart_requested() && code == 0) {
        auto relaunched = platform::relaunch_self(executable);  // returns only on failure
        std::cerr << relaunched.error() << '\n';
        return build_failed_status;
    }
    return code;
}

}  // namespace brisklane::app
