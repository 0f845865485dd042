/*
 * Implements the desktop shell on GTK 3 and WebKitGTK: windows that show the program's pages,
 * trays, dialogs, menus, the clipboard and the main loop. A page's message goes through
 * on_script_message and dispatch_message to a shell operation or to the request handler, and the
 * answer returns through the function that make_page_reply builds. The methods of GtkShell work on
 * the state in Impl, whose maps belong to the main thread; several copy their arguments and go
 * through on_main, so that other threads can call them. The order is start(), set_handlers(),
 * run(), and close_dialogs() for what is still open afterwards.
 */
#include "shell/gtk_shell.h"

#include "shell/app_config.h"
#include "shell/command_body.h"
#include "shell/file_filters.h"
#include "shell/held_binaries.h"
#include "shell/page_operations.h"
#include "shell/render_node.h"
#include "shell/update_operations.h"
#include "shell/url_opener.h"
#include "shell/window_state.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <nlohmann/json.hpp>
#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace brisklane::shell {

namespace {

using nlohmann::json;

// build_window uses the name twice, to register the handler and as the detail of the signal. The
// two must agree, or messages from the page arrive nowhere.
constexpr const char* message_handler_name = "brisklane";

// Calls a heap-held function once on the GTK main loop.
void idle_call(std::function<void()> fn)
{
    // The source owns the heap copy: GLib calls the destroy notify after the single run, and also
    // if the source is removed before it ran. G_PRIORITY_DEFAULT puts the call ahead of ordinary
    // idle work. g_idle_add_full may be called from any thread, which on_main relies on.
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One keyboard shortcut of the app menu, in the form on_key_press compares: a lower-case key value
// and exactly the modifiers that must be held.
struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    std::string item_id;
};

// "CmdOrCtrl+Q" style: modifiers, then one key name. There is no Command key here, so
// Cmd means Control.
std::optional<Accelerator> parse_accelerator(std::string_view text, std::string item_id)
{
    Accelerator accelerator{0, GdkModifierType(0), std::move(item_id)};
    // Each turn cuts one part off at the next '+'; a part with no '+' after it is the key.
    // "CmdOrCtrl+Shift+Q" adds Control, then Shift, then looks up "q". A modifier word that no
    // branch knows adds nothing.
    while (!text.empty()) {
        const std::size_t plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
        if (plus == std::string_view::npos) {
            std::string name(part);
            // Lower case, because on_key_press lowers the pressed key before it compares; "Q"
            // looked up as written would give the upper-case key value and never match.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            accelerator.key = gdk_keyval_from_name(name.c_str());
        } else if (part == "CmdOrCtrl" || part == "Cmd" || part == "Ctrl" || part == "Control") {
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_CONTROL_MASK);
        } else if (part == "Shift") {
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_SHIFT_MASK);
        } else if (part == "Alt") {
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_MOD1_MASK);
        }
    }
    // Key 0 remains when the text was empty, as for a menu item without a shortcut; GDK gives
    // VoidSymbol for a name it does not know. Neither becomes an accelerator.
    if (accelerator.key == 0 || accelerator.key == GDK_KEY_VoidSymbol)
        return std::nullopt;
    return accelerator;
}

// The text as a quoted and escaped JSON string, since an error travels to the page as JSON just
// like a value. dump() throws on text that is not valid UTF-8.
std::string json_string(std::string_view text) { return json(std::string(text)).dump(); }

// Without a GPU, GTK and WebKit each probe Mesa's GL and DMA-BUF paths at start only to draw in
// software after all; telling both up front takes about 80 ms off the first frame. A value the
// user set stays; both read these once, at their own start.
void skip_gpu_probes()
{
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace

// The slash closes the host part: without it, a longer host that merely begins with ours would
// pass. The bare origin without a path therefore does not count. Navigation, messages, served
// requests and events all ask here, so they agree on what our own page is.
bool is_own_page(std::string_view uri)
{
    std::string prefix(page_origin);
    prefix += '/';
    return uri.starts_with(prefix);
}

// A window and its view. Signal handlers get a raw pointer to the record, so it must stay at one
// address, hence the unique_ptr in the map, and must live until gtk_widget_destroy has returned.
struct GtkWindowRecord {
    GtkShell::Impl* impl = nullptr;
    WindowSpec spec;
    GtkWidget* window = nullptr;
    // A child of `window`, destroyed along with it.
    WebKitWebView* view = nullptr;
    // In logical pixels. on_configure leaves place and size alone while `maximized` is set, so
    // they describe the normal window to go back to.
    WindowGeometry geometry;
};

// The shell holds references on the indicator and the menu. The entries in `items` belong to the
// menu and are kept only so that set_menu_item_text can find them by id.
struct GtkTrayRecord {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::map<std::string, GtkWidget*, std::less<>> items;
};

struct GtkShell::Impl {
    GtkShellOptions options;
    GtkShell* self = nullptr;
    // Set at construction and again by run(), which makes the thread that runs the loop the main
    // one.
    std::thread::id main_thread = std::this_thread::get_id();
    WebKitWebContext* context = nullptr;
    // Whether the page may be composited on a GPU; read once, at the start.
    bool gpu_drawing = false;
    // Reply values are built in one script context, made at the first reply: a context per
    // reply would start and stop a whole script engine each time. It is kept to the end of the
    // process, as stopping an engine at exit buys nothing.
    JSCContext* reply_context = nullptr;
    ShellHandlers handlers;
    // Binary replies named to a page and not fetched yet; main thread only.
    HeldBinaries held_binaries;
    std::map<std::string, std::unique_ptr<GtkWindowRecord>, std::less<>> windows;
    std::map<std::string, GtkTrayRecord, std::less<>> trays;
    // Rebuilt as a whole by set_app_menu; on_key_press takes the first match.
    std::vector<Accelerator> accelerators;
    // Loaded at the start and overlaid with the live windows at each save, so a window that is not
    // open keeps its last known place in the file.
    WindowStates saved_states;
    // Empty until an exit was decided; run() looks at it before starting the loop, so that an exit
    // from on_ready is not lost.
    std::optional<int> exit_code;
    // True from just before gtk_main until the first quit; quit_loop calls gtk_main_quit only in
    // that time.
    bool loop_running = false;
    ActivationPolicy policy = ActivationPolicy::Regular;
    // Counted on the thread that calls the clipboard methods, hence atomic.
    std::atomic<std::int64_t> clipboard_changes{0};
    // Dialogs and menus on screen, each with what answers it as cancelled and closes it.
    std::map<std::uint64_t, std::function<void()>> open_dialogs;
    // Starts at 1, so an id of 0 can mean "not registered yet" and erasing it removes nothing.
    std::uint64_t next_dialog_id = 1;
    // Set once the run is over; read by any thread that asks for a dialog.
    std::atomic<bool> dialogs_closed{false};
    // The updater and process operations. Declared last, so it is destroyed first and its
    // threads stop reaching the shell before anything of the shell goes.
    UpdateOperations updates{configured_update_settings()};

    // Registers a dialog so that close_dialogs can cancel it. `cancel` must close the dialog,
    // answer it and free what it holds. The caller stores the returned id, under which the dialog
    // takes itself off the list when it answers.
    std::uint64_t dialog_opened(std::function<void()> cancel)
    {
        const std::uint64_t id = next_dialog_id++;
        open_dialogs.emplace(id, std::move(cancel));
        if (options.on_dialog_opened)
            options.on_dialog_opened();
        return id;
    }

    // Null for an unknown label. The pointer is good only until that window is destroyed.
    GtkWindowRecord* find(std::string_view label) const
    {
        const auto found = windows.find(label);
        return found == windows.end() ? nullptr : found->second.get();
    }

    // Runs `fn` at once on the main thread and queues it from any other. A main-thread caller thus
    // sees the effect on return while other callers do not, and an inline call overtakes work that
    // is still queued.
    void on_main(std::function<void()> fn)
    {
        if (std::this_thread::get_id() == main_thread)
            fn();
        else
            idle_call(std::move(fn));
    }

    void save_states()
    {
        // An empty path turns remembering off.
        if (options.window_state_file.empty())
            return;
        for (const auto& [label, record] : windows)
            if (record->spec.remember_state)
                saved_states[label] = record->geometry;
        (void)save_window_states(options.window_state_file, saved_states);  // losing places is harmless
    }

    // Saving comes before the loop ends, while the windows still exist, as save_states reads the
    // live records. Clearing loop_running lets a second exit replace the code without another
    // gtk_main_quit.
    void quit_loop(int code)
    {
        exit_code = code;
        save_states();
        if (loop_running) {
            loop_running = false;
            gtk_main_quit();
        }
    }

    void destroy_window(std::string_view label)
    {
        // `label` may be a view into the map key that is erased below, as it is when the
        // destructor calls, so it is read for this lookup only.
        const auto found = windows.find(label);
        if (found == windows.end())
            return;
        // Out of the map first, so code that runs during the destruction no longer finds the
        // window. The record itself outlives gtk_widget_destroy, because signals sent from there
        // still carry a pointer to it.
        std::unique_ptr<GtkWindowRecord> record = std::move(found->second);
        windows.erase(found);
        gtk_widget_destroy(record->window);
    }

    // Asks the handler with no exit code, which marks an exit it can prevent; Prevent keeps the
    // loop running without windows. Only a close that came through on_delete leads here, not
    // close_window.
    void after_last_window_closed()
    {
        if (!windows.empty())
            return;
        const Veto veto = handlers.on_run_event ? handlers.on_run_event(RunEvent{RunEventKind::ExitRequested, std::nullopt})
                                                : Veto::Proceed;
        if (veto == Veto::Proceed)
            quit_loop(0);
    }

    void dispatch_message(GtkWindowRecord& record, JSCValue* message, WebKitScriptMessageReply* reply);
    void answer_operation(GtkWindowRecord& record, std::string_view operation, std::string_view args_json, const ReplyFn& reply);
    void serve(WebKitURISchemeRequest* request);
    // True when the request has been answered, even with an error; false leaves the answer to
    // serve().
    bool serve_held_binary(WebKitURISchemeRequest* request, std::string_view path);
    std::expected<void, std::string> build_window(const WindowSpec& spec);
    void restore_geometry(GtkWindowRecord& record);
    void add_accelerators(GtkWindowRecord& record);
    void popup_context_menu(std::string_view label, ContextMenu menu, std::function<void(std::optional<std::string>)> done);
};

namespace {

// The reply object {ok, value | error} built around the handler's text, which the script engine
// reads in place: wrapping a detailed tree's hundreds of megabytes first would copy them all.
// Null when the text is not JSON.
JSCValue* page_reply_value(JSCContext* context, bool ok, const std::string& json_text)
{
    // An empty text is answered as null, since it would not parse as JSON.
    JSCValue* result = jsc_value_new_from_json(context, json_text.empty() ? "null" : json_text.c_str());
    if (result == nullptr)
        return nullptr;
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* flag = jsc_value_new_boolean(context, ok);
    // Setting a property leaves our own references in place, so the parts are released below; the
    // object itself goes to the caller, who must unref it.
    jsc_value_object_set_property(object, "ok", flag);
    jsc_value_object_set_property(object, ok ? "value" : "error", result);
    g_object_unref(flag);
    g_object_unref(result);
    return object;
}

// {ok: true, binary: <address>, type: <media type>}: where the page fetches the value's binary form.
JSCValue* binary_reply_value(JSCContext* context, const std::string& address, const std::string& media_type)
{
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* flag = jsc_value_new_boolean(context, TRUE);
    JSCValue* where = jsc_value_new_string(context, address.c_str());
    JSCValue* type = jsc_value_new_string(context, media_type.c_str());
    jsc_value_object_set_property(object, "ok", flag);
    jsc_value_object_set_property(object, "binary", where);
    jsc_value_object_set_property(object, "type", type);
    g_object_unref(flag);
    g_object_unref(where);
    g_object_unref(type);
    return object;
}

// Main thread only, as it creates and uses the one script context. `make` returns a value that is
// released here, or null, which reaches the page as a failed call.
void return_reply_value(GtkShell::Impl& impl, WebKitScriptMessageReply* reply, const std::function<JSCValue*(JSCContext*)>& make)
{
    if (impl.reply_context == nullptr)
        impl.reply_context = jsc_context_new();
    JSCValue* value = make(impl.reply_context);
    if (value == nullptr) {
        webkit_script_message_reply_return_error_message(reply, "malformed reply");
        return;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// Builds the function that answers one page message, from any thread and at a later time if need
// be. Its copies share the reply and the answered flag, so the first call answers and later ones
// do nothing.
ReplyFn make_page_reply(GtkShell::Impl& impl, WebKitScriptMessageReply* reply, bool binary_wanted)
{
    // The reply object must be released on the main loop, whichever thread drops the last copy.
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
        [](WebKitScriptMessageReply* r) { idle_call([r] { webkit_script_message_reply_unref(r); }); });
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // A page that asked for a binary form gets the address it is served under on our scheme,
    // from where it streams. Otherwise the script engine reads a value from one whole text, so a
    // reply written as it is sent is written out here, on the thread that answered, before the
    // main loop takes it.
    return [&impl, held, answered, binary_wanted](bool ok, ReplyText json_text) {
        if (answered->exchange(true))
            return;
        // An error, a page that did not ask for the binary form and a reply that has none take the
        // text path below.
        if (ok && binary_wanted && json_text.binary()) {
            // held_binaries is used only on the main thread, so the form is copied into the call
            // and stored there. The page gets just the address; its fetch ends in
            // serve_held_binary, which takes the form out again.
            impl.on_main([&impl, held, form = *json_text.binary()]() mutable {
                const std::string address = std::string(page_origin) + impl.held_binaries.hold(form);
                return_reply_value(impl, held.get(),
                    [&](JSCContext* context) { return binary_reply_value(context, address, form.media_type); });
            });
            return;
        }
        impl.on_main([&impl, held, ok, text = std::string(std::move(json_text))]() mutable {
            return_reply_value(impl, held.get(), [&](JSCContext* context) {
                JSCValue* value = page_reply_value(context, ok, text);
                std::string().swap(text);  // read now; handing the value to the page copies it again
                return value;
            });
        });
    };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* record = static_cast<GtkWindowRecord*>(data);
    record->impl->dispatch_message(*record, message, reply);
    // TRUE tells WebKit that the reply is taken care of. It may come later, as make_page_reply
    // holds a reference to it.
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* record = static_cast<GtkWindowRecord*>(data);
    // Only where a view goes is judged here; FALSE leaves a response to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // New windows are never opened, and a view only ever shows our own pages: anything else
    // loaded here could call every command. External links go through the opener's scope.
    const GtkShellOptions& options = record->impl->options;
    const bool allowed = is_own_page(target) || (options.allow_foreign_page && options.allow_foreign_page(target));
    // A request for a new window is refused even when its address is allowed, since only the
    // navigation type gets past this test.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && allowed)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    if (options.on_navigation_refused)
        options.on_navigation_refused(target);
    return TRUE;
}

// Null means no view is made, so a script that opens a window gets none.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* record = static_cast<GtkWindowRecord*>(data);
    GtkShell::Impl& impl = *record->impl;
    // Copied, because destroy_window frees the record that holds it.
    const std::string label = record->spec.label;
    const Veto veto = impl.handlers.on_window_event
        ? impl.handlers.on_window_event(WindowEvent{label, WindowEventKind::CloseRequested})
        : Veto::Proceed;
    if (veto == Veto::Prevent)
        return TRUE;
    // Saved before the window goes, as save_states reads live windows only. The question whether
    // to exit comes last, once the map no longer holds this window.
    impl.save_states();
    impl.destroy_window(label);
    impl.after_last_window_closed();
    return TRUE;  // destroyed by us already
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    // Serves both focus signals; event->in tells them apart. A focus change cannot be prevented,
    // so the veto is dropped, and FALSE lets GTK do its own focus work.
    auto* record = static_cast<GtkWindowRecord*>(data);
    if (record->impl->handlers.on_window_event)
        (void)record->impl->handlers.on_window_event(
            WindowEvent{record->spec.label, event->in ? WindowEventKind::Focused : WindowEventKind::FocusLost});
    return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data)
{
    auto* record = static_cast<GtkWindowRecord*>(data);
    // Reports that come while the window is maximized are skipped: they would replace the size to
    // go back to, say 800 by 600, with that of the whole screen.
    if (!record->geometry.maximized) {
        gtk_window_get_position(GTK_WINDOW(widget), &record->geometry.x, &record->geometry.y);
        gtk_window_get_size(GTK_WINDOW(widget), &record->geometry.width, &record->geometry.height);
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* record = static_cast<GtkWindowRecord*>(data);
    // The signal comes for other state changes too, so the flag is taken from the whole new state
    // and stays right when something else changed.
    record->geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* record = static_cast<GtkWindowRecord*>(data);
    GtkShell::Impl& impl = *record->impl;
    // Caps Lock, Num Lock and the like are masked out. The rest must match exactly, so
    // Ctrl+Shift+Q does not set off an entry for Ctrl+Q. With Shift held GDK reports 'Q', which is
    // why the key is lowered before the comparison.
    const auto relevant = GdkModifierType(event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK));
    const guint key = gdk_keyval_to_lower(event->keyval);
    for (const Accelerator& accelerator : impl.accelerators) {
        if (accelerator.key == key && accelerator.modifiers == relevant) {
            if (impl.handlers.on_menu_item)
                impl.handlers.on_menu_item(accelerator.item_id);
            // Connected handlers run before GTK's own key handling, so a shortcut found here does
            // not reach the page. It counts as handled even when no menu handler is set.
            return TRUE;
        }
    }
    return FALSE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell::Impl*>(data)->serve(request); }

std::optional<Monitor> monitor_of(GtkWidget* window)
{
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    // A window that is not realized has no GDK window yet, so the primary monitor stands in. Not
    // every display names a primary one; then the first monitor is taken, and with no monitor at
    // all the result is empty.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // GDK reports logical pixels and the caller gets device pixels: 1920 by 1080 at scale 2
    // becomes 3840 by 2160.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

// Setting the preference restyles every widget even when its value stays the same, which holds
// the main loop for tens of milliseconds; the page states its theme at every start.
void prefer_dark_theme(bool dark)
{
    GtkSettings* settings = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if ((current != FALSE) != dark)
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// Left unscaled, unlike monitor_of, because the saved geometry and gtk_window_move count in
// logical pixels as well.
std::vector<Monitor> logical_monitors()
{
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        out.push_back({area.x, area.y, area.width, area.height});
    }
    return out;
}

}  // namespace

void GtkShell::Impl::dispatch_message(GtkWindowRecord& record, JSCValue* message, WebKitScriptMessageReply* reply)
{
    // The address the view shows when the message arrives decides; a refused message gets its
    // error before its content is read.
    const char* uri = webkit_web_view_get_uri(record.view);
    if (uri == nullptr || !is_own_page(uri)) {
        webkit_script_message_reply_return_error_message(reply, "not allowed");
        if (options.on_message_refused)
            options.on_message_refused(uri ? uri : "");
        return;
    }
    // The message's shape is the page's to choose: read it as JSON text, never as live values,
    // and with the same strict reader and size bound as a body sent to the browser backend.
    char* text = jsc_value_to_json(message, 0);
    auto body = read_command_body(text ? std::string_view(text) : std::string_view());
    g_free(text);
    // Made even for an unreadable body, because the error goes back through it; without a body no
    // binary form is wanted.
    ReplyFn answer = make_page_reply(*this, reply, body && body->binary);
    if (!body) {
        answer(false, json_string(body.error()));
        return;
    }
    // Shell operations do not reach the request handler. The prefix is cut off, so
    // answer_operation gets the bare name. The views it receives point into `body` and hold only
    // for the length of the call.
    if (is_shell_operation(body->command)) {
        answer_operation(record, std::string_view(body->command).substr(shell_operation_prefix.size()), body->args_json, answer);
        return;
    }
    if (!handlers.on_request) {
        answer(false, json_string("Command " + body->command + " not found"));
        return;
    }
    // The label tells the handler which window asked. The handler may keep the answer function and
    // call it later from another thread.
    handlers.on_request(PageRequest{std::move(body->command), std::move(body->args_json), record.spec.label, std::move(answer)});
}

void GtkShell::Impl::answer_operation(GtkWindowRecord& record, std::string_view operation, std::string_view args_json,
    const ReplyFn& reply)
{
    // Each of the two calls says whether it has answered, and the first to do so ends the search:
    // shared operations, then updates, then those that need GTK. What nobody takes ends in the
    // refusal at the bottom.
    if (answer_common_operation(*self, operation, args_json, record.spec.label, reply))
        return;
    const core::Json args = read_operation_args(args_json);
    if (updates.answer(*self, operation, reply))
        return;
    const int scale = gtk_widget_get_scale_factor(record.window);
    if (operation == "scale_factor") {
        reply(true, json(scale).dump());
    } else if (operation == "inner_size") {
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(record.window), &width, &height);
        // GTK counts logical pixels and the page is told device pixels: 800 by 600 at scale 2 is
        // answered as 1600 by 1200.
        reply(true, json{{"width", width * scale}, {"height", height * scale}}.dump());
    } else if (operation == "set_theme" && args.contains("theme") && args["theme"].is_string()) {
        // Any text but "dark" means light. Without a text in `theme` this branch is not entered
        // and the request ends in the refusal; the same goes for a zoom that is not a number.
        prefer_dark_theme(args["theme"].get<std::string>() == "dark");
        reply(true, "null");
    } else if (operation == "set_webview_zoom" && args.contains("zoom") && args["zoom"].is_number()) {
        const double zoom = args["zoom"].get<double>();
        // A zoom that is zero, negative or not finite is passed over, yet still answered as done.
        if (std::isfinite(zoom) && zoom > 0)
            webkit_web_view_set_zoom_level(record.view, zoom);
        reply(true, "null");
    } else if (operation == "start_dragging") {
        // The mouse press reached us only as a message from the page, so the drag starts from the
        // pointer's present place on the screen, with button 1 taken to be the one held.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(record.window));
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(record.window), 1, x, y, GDK_CURRENT_TIME);
        reply(true, "null");
    } else {
        reply(false, json_string(not_allowed));
    }
}

// A held binary form streams from a pipe that a writer thread fills, with its length known.
bool GtkShell::Impl::serve_held_binary(WebKitURISchemeRequest* request, std::string_view path)
{
    if (!path.starts_with(held_binary_prefix))
        return false;
    std::optional<ReplyText::BinaryForm> form = held_binaries.take(path);
    if (!form)
        return false;  // unknown or fetched already: not found, as any other path
    // Type and size are read now, because the form is moved into the pipe next.
    const std::string media_type = form->media_type;
    const auto size = static_cast<gint64>(form->size_bytes);
    auto fd = pipe_binary_form(std::move(*form));
    // The request is finished with the error and so counts as answered; returning false would make
    // serve() answer it a second time.
    if (!fd) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, fd.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return true;
    }
    // TRUE hands the descriptor to the stream, which closes it. The stream cannot tell its length,
    // so the size is given to the response separately.
    GInputStream* stream = g_unix_input_stream_new(*fd, TRUE);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    // The response takes the headers over in set_http_headers, which is why they are not released
    // with the other objects below.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return true;
}

void GtkShell::Impl::serve(WebKitURISchemeRequest* request)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    // A held binary is looked for first, then extra_assets, then the built-in assets. An address
    // outside our origin skips all three and gets the 404.
    if (uri && is_own_page(uri) && serve_held_binary(request, path))
        return;
    std::optional<AssetResponse> extra = options.extra_assets && uri && is_own_page(uri) ? options.extra_assets(path)
                                                                                          : std::nullopt;
    AssetResponse asset = extra ? std::move(*extra)
                                : (uri && is_own_page(uri) ? asset_response(path)
                                                           : AssetResponse{404, "text/plain", "not found", false});

    // g_bytes_new copies the body, so the stream does not depend on `asset`, which ends with this
    // call while WebKit may still be reading.
    GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), asset.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header set replaces the response's own, so it must name the type as well.
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The policy governs a document and what it loads, so it is sent with pages and not with other
    // assets.
    if (asset.is_page)
        soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkShell::Impl::restore_geometry(GtkWindowRecord& record)
{
    const auto saved = saved_states.find(record.spec.label);
    if (!record.spec.remember_state || saved == saved_states.end())
        return;
    // The saved place may lie on a monitor that has since gone, so it is fitted to the monitors
    // present now and to the minimum size.
    const std::vector<Monitor> monitors = logical_monitors();
    const WindowGeometry geometry =
        clamp_window_geometry(saved->second, monitors, record.spec.min_width, record.spec.min_height);
    gtk_window_move(GTK_WINDOW(record.window), geometry.x, geometry.y);
    gtk_window_resize(GTK_WINDOW(record.window), geometry.width, geometry.height);
    if (geometry.maximized)
        gtk_window_maximize(GTK_WINDOW(record.window));
    // Kept as the current geometry, so that a save before the first configure event writes the
    // restored place and not the defaults of the spec.
    record.geometry = geometry;
}

std::expected<void, std::string> GtkShell::Impl::build_window(const WindowSpec& spec)
{
    // The label is the key by which the other methods reach a window, so a second window under the
    // same label could not be addressed.
    if (windows.contains(spec.label))
        return std::unexpected("A window labelled " + spec.label + " already exists");
    auto record = std::make_unique<GtkWindowRecord>();
    record->impl = this;
    record->spec = spec;
    record->geometry = {0, 0, spec.width, spec.height, false};

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar || policy == ActivationPolicy::Accessory);
    // When only one minimum is set, the other goes in as 0 and limits nothing.
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = spec.min_width;
        hints.min_height = spec.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Registered before the page is loaded below, so that the handler is there for its first
    // script.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);
    // The context and the content manager can be given to a view only at construction, hence
    // g_object_new with both properties.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view keeps it
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Any value of the variable turns this on, even an empty one.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("BRISKLANE_WEB_CONSOLE") != nullptr);
    // Without a GPU, WebKit composites on a software GL (Mesa's llvmpipe), which held the first
    // frame of the page back by 3 to 10 s on a busy machine; drawn without compositing, the page
    // paints as soon as it has laid out.
    if (!gpu_drawing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    record->window = window;
    record->view = view;
    // Moving the unique_ptr into the map leaves the record where it is, so this pointer stays good
    // for the handlers connected below.
    GtkWindowRecord* raw = record.get();
    const std::string signal = std::string("script-message-with-reply-received::") + message_handler_name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), raw);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(view, "create", G_CALLBACK(on_create_view), raw);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_change), raw);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_change), raw);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), raw);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    // Place and size are set before the window is shown, so it does not appear at its default
    // place and then jump.
    restore_geometry(*record);
    windows.emplace(spec.label, std::move(record));
    const std::string uri = std::string(page_origin) + "/" + spec.page;
    webkit_web_view_load_uri(view, uri.c_str());
    // A window made hidden loads its page all the same; show_window then only has to reveal it.
    if (spec.visible) {
        gtk_widget_show(window);
        gtk_window_present(GTK_WINDOW(window));
    }
    return {};
}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::start(GtkShellOptions options)
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either X11 or Wayland will do, and a variable that is set but empty counts as missing.
    // Testing this first gives a machine without a display a plain error.
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
        return std::unexpected(std::string("No display"));
    const bool gpu_drawing = has_render_node("/dev/dri");
    // Must come before gtk_init_check, as a variable set after GTK's start would no longer count.
    if (!gpu_drawing)
        skip_gpu_probes();
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("GTK could not open the display"));

    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->gpu_drawing = gpu_drawing;
    impl->context = impl->options.ephemeral_web_data ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
    // The page holds a channel to every command: its web process gets no more of the system
    // than it needs. Must be set before the first web view exists.
    webkit_web_context_set_sandbox_enabled(impl->context, TRUE);
    // `impl` moves into the shell below, but the object it points to stays where it is, so the
    // pointer handed to WebKit remains good.
    webkit_web_context_register_uri_scheme(impl->context, std::string(page_scheme).c_str(), on_scheme_request,
        impl.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
    // Secure puts the scheme on a level with https, so its pages may use what WebKit keeps for
    // secure contexts; CORS-enabled makes it a valid target for CORS requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());
    if (!impl->options.window_state_file.empty())
        impl->saved_states = load_window_states(impl->options.window_state_file);

    std::unique_ptr<GtkShell> shell(new GtkShell(std::move(impl)));
    // answer_operation passes the shell itself on to the shared operations and the updater, so
    // Impl needs a way back. It can be set only now that the shell exists.
    shell->impl_->self = shell.get();
    return shell;
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell()
{
    // Each call takes one entry out of the map, so the loop ends. Windows go first, since their
    // signal handlers reach into Impl, and the web context last, since the views were made from
    // it.
    while (!impl_->windows.empty())
        impl_->destroy_window(impl_->windows.begin()->first);
    for (auto& [id, tray] : impl_->trays) {
        g_object_unref(tray.indicator);
        gtk_widget_destroy(tray.menu);
    }
    g_object_unref(impl_->context);
}

void GtkShell::load_uri(std::string_view label, std::string_view uri)
{
    // The load still passes through on_decide_policy, so a foreign address opens only if
    // allow_foreign_page agrees. An unknown label does nothing.
    if (GtkWindowRecord* record = impl_->find(label))
        webkit_web_view_load_uri(record->view, std::string(uri).c_str());
}

void GtkShell::load_html(std::string_view label, std::string_view html, std::string_view base_uri)
{
    if (GtkWindowRecord* record = impl_->find(label))
        webkit_web_view_load_html(record->view, std::string(html).c_str(), std::string(base_uri).c_str());
}

std::string GtkShell::page_uri(std::string_view label) const
{
    // Empty for an unknown window and for a view that has no address yet.
    const GtkWindowRecord* record = impl_->find(label);
    const char* uri = record ? webkit_web_view_get_uri(record->view) : nullptr;
    return uri ? uri : "";
}

void GtkShell::save_snapshot(std::string_view label, const std::filesystem::path& png,
    std::function<void(std::expected<void, std::string>)> done)
{
    GtkWindowRecord* record = impl_->find(label);
    // An unknown window is answered inline; otherwise `done` is called later from the main loop,
    // when WebKit has the picture.
    if (record == nullptr) {
        done(std::unexpected(std::string("No such window")));
        return;
    }
    struct Pending {
        std::filesystem::path png;
        std::function<void(std::expected<void, std::string>)> done;
    };
    // Carries the path and the callback across the asynchronous call. The completion function
    // takes it into a unique_ptr, which frees it on each way out.
    auto* pending = new Pending{png, std::move(done)};
    webkit_web_view_get_snapshot(
        record->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (surface == nullptr) {
                // The message belongs to the error, so it is copied before the error is freed.
                // WebKit may give neither a surface nor an error, which gets a text of our own.
                std::string why = error ? error->message : "no snapshot";
                g_clear_error(&error);
                owned->done(std::unexpected(why));
                return;
            }
            const cairo_status_t status = cairo_surface_write_to_png(surface, owned->png.c_str());
            cairo_surface_destroy(surface);
            if (status != CAIRO_STATUS_SUCCESS)
                owned->done(std::unexpected(std::string(cairo_status_to_string(status))));
            else
                owned->done({});
        },
        pending);
}

void GtkShell::set_handlers(ShellHandlers handlers) { impl_->handlers = std::move(handlers); }

int GtkShell::run()
{
    impl_->main_thread = std::this_thread::get_id();
    if (impl_->handlers.on_ready)
        impl_->handlers.on_ready();
    // An exit asked for in on_ready ran inline and left its code here. There was no loop to stop
    // at that time, so none is started now.
    if (impl_->exit_code)
        return *impl_->exit_code;
    impl_->loop_running = true;
    gtk_main();
    return impl_->exit_code.value_or(0);
}

void GtkShell::exit(int code)
{
    impl_->on_main([this, code] {
        // An exit with a code is never held back; the handler only learns of it.
        if (impl_->handlers.on_run_event)
            (void)impl_->handlers.on_run_event(RunEvent{RunEventKind::ExitRequested, code});
        impl_->quit_loop(code);
    });
}

std::expected<void, std::string> GtkShell::create_window(const WindowSpec& spec) { return impl_->build_window(spec); }

bool GtkShell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

bool GtkShell::is_window_visible(std::string_view label) const
{
    const GtkWindowRecord* record = impl_->find(label);
    return record && gtk_widget_get_visible(record->window);
}

void GtkShell::show_window(std::string_view label)
{
    if (GtkWindowRecord* record = impl_->find(label))
        gtk_widget_show(record->window);
}

void GtkShell::hide_window(std::string_view label)
{
    if (GtkWindowRecord* record = impl_->find(label)) {
        gtk_widget_hide(record->window);
        // Written now as well as at the exit, so the place is kept even if the process ends
        // without passing through quit_loop.
        impl_->save_states();
    }
}

void GtkShell::focus_window(std::string_view label)
{
    // gtk_window_present also shows a hidden window, so focusing one makes it visible.
    if (GtkWindowRecord* record = impl_->find(label))
        gtk_window_present(GTK_WINDOW(record->window));
}

void GtkShell::unminimize_window(std::string_view label)
{
    if (GtkWindowRecord* record = impl_->find(label))
        gtk_window_deiconify(GTK_WINDOW(record->window));
}

// gtk_widget_destroy sends no delete-event, so the window handler is not asked and the exit
// question of on_delete does not come up: closing the last window this way leaves the loop
// running.
void GtkShell::close_window(std::string_view label) { impl_->destroy_window(label); }

void GtkShell::set_window_size(std::string_view label, int width, int height)
{
    // The size goes to GTK as logical pixels, unlike the place in set_window_position, which is
    // converted.
    if (GtkWindowRecord* record = impl_->find(label))
        gtk_window_resize(GTK_WINDOW(record->window), width, height);
}

void GtkShell::set_window_position(std::string_view label, int x, int y)
{
    // GTK places windows in logical pixels. Wayland lets no client place its windows, so
    // there this does nothing.
    if (GtkWindowRecord* record = impl_->find(label)) {
        // At scale 2 an x of 301 becomes 150, as the division drops the remainder.
        const int scale = std::max(1, gtk_widget_get_scale_factor(record->window));
        gtk_window_move(GTK_WINDOW(record->window), x / scale, y / scale);
    }
}

double GtkShell::scale_factor(std::string_view label) const
{
    const GtkWindowRecord* record = impl_->find(label);
    return record ? std::max(1, gtk_widget_get_scale_factor(record->window)) : 1.0;
}

std::optional<Monitor> GtkShell::current_monitor(std::string_view label) const
{
    const GtkWindowRecord* record = impl_->find(label);
    return record ? monitor_of(record->window) : std::nullopt;
}

void GtkShell::set_activation_policy(ActivationPolicy policy)
{
    // Without a dock, "accessory" means the windows leave the taskbar.
    impl_->policy = policy;
    // Windows made later read the policy in build_window. A window whose spec keeps it off the
    // taskbar stays off it under either policy.
    for (const auto& [label, record] : impl_->windows)
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(record->window),
            record->spec.skip_taskbar || policy == ActivationPolicy::Accessory);
}

void GtkShell::set_app_menu(std::vector<Menu> menus)
{
    // This desktop has no global menu bar: the menu lives on as its keyboard shortcuts.
    impl_->accelerators.clear();
    // Entries whose accelerator does not parse, such as those without one, are left out; of the
    // others only the shortcut and the id are kept.
    for (const Menu& menu : menus)
        for (const MenuItem& item : menu.items)
            if (auto accelerator = parse_accelerator(item.accelerator, item.id))
                impl_->accelerators.push_back(std::move(*accelerator));
}

std::expected<void, std::string> GtkShell::create_tray(const TraySpec& spec)
{
    if (impl_->trays.contains(spec.id))
        return std::unexpected("A menu-bar item " + spec.id + " already exists");
    GtkTrayRecord tray;
    // The program's identifier in front keeps this id apart from those of other programs'
    // indicators.
    const std::string indicator_id = std::string(app_identifier) + "." + spec.id;
    tray.indicator = app_indicator_new(indicator_id.c_str(), "application-x-executable",
        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(tray.indicator, spec.tooltip.c_str());
    tray.menu = gtk_menu_new();
    // A new menu holds a floating reference; sinking it makes the reference ours, so the menu does
    // not depend on the indicator to stay alive.
    g_object_ref_sink(tray.menu);

    // An indicator reports no plain click, so what a click does gets an entry of its own.
    if (!spec.click_entry_text.empty()) {
        GtkWidget* click_entry = gtk_menu_item_new_with_label(spec.click_entry_text.c_str());
        // The id is copied onto the widget and freed with it, as `spec` may be gone by the time of
        // the click. The handler is read from Impl at the click, so one that is set later still
        // counts.
        g_object_set_data_full(G_OBJECT(click_entry), "tray-id", g_strdup(spec.id.c_str()), g_free);
        g_signal_connect(click_entry, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
            auto* impl = static_cast<GtkShell::Impl*>(data);
            if (impl->handlers.on_tray_click)
                impl->handlers.on_tray_click(TrayClick{static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tray-id")),
                    MouseButton::Left, true, std::nullopt});
        }), impl_.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), click_entry);
        // Stored under a fixed id, so set_menu_item_text can rename this entry like the others.
        tray.items.emplace(std::string(tray_click_entry_id), click_entry);
    }

    for (const MenuItem& item : spec.menu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
        g_object_set_data_full(G_OBJECT(entry), "item-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer data) {
            auto* impl = static_cast<GtkShell::Impl*>(data);
            if (impl->handlers.on_menu_item)
                impl->handlers.on_menu_item(static_cast<const char*>(g_object_get_data(G_OBJECT(menu_item), "item-id")));
        }), impl_.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), entry);
        // When an id is repeated, emplace keeps the first entry; the later one can be clicked but
        // not renamed.
        tray.items.emplace(item.id, entry);
    }
    // Entries are created hidden, and an indicator needs a menu before it can appear, so both
    // steps come before the status is set.
    gtk_widget_show_all(tray.menu);
    app_indicator_set_menu(tray.indicator, GTK_MENU(tray.menu));
    app_indicator_set_status(tray.indicator, spec.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    impl_->trays.emplace(spec.id, std::move(tray));
    return {};
}

void GtkShell::set_tray_visible(std::string_view tray_id, bool visible)
{
    // The id is copied, as the call may run after the caller's text has gone. It is looked up only
    // then, and an unknown tray is passed over.
    impl_->on_main([this, id = std::string(tray_id), visible] {
        if (auto found = impl_->trays.find(id); found != impl_->trays.end())
            app_indicator_set_status(found->second.indicator,
                visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    });
}

void GtkShell::set_tray_title(std::string_view tray_id, std::string_view title)
{
    impl_->on_main([this, id = std::string(tray_id), text = std::string(title)] {
        // The empty last argument is the guide for the label's width; none is given.
        if (auto found = impl_->trays.find(id); found != impl_->trays.end())
            app_indicator_set_label(found->second.indicator, text.c_str(), "");
    });
}

void GtkShell::set_menu_item_text(std::string_view item_id, std::string_view text)
{
    // Looks through each tray, so an id used in more than one of them changes in all.
    impl_->on_main([this, id = std::string(item_id), label = std::string(text)] {
        for (auto& [tray_id, tray] : impl_->trays)
            if (auto found = tray.items.find(id); found != tray.items.end())
                gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), label.c_str());
    });
}

namespace {

// What a dialog on screen answers through; freed when the dialog has answered or was closed.
template <typename Answer>
struct OpenDialogAnswer {
    GtkShell::Impl* impl = nullptr;
    std::uint64_t id = 0;
    std::function<void(Answer)> done;

    void answer(Answer value)
    {
        // Off the list first, so that close_dialogs no longer finds a dialog that is already
        // answering. The callback is taken out before it runs, so a second answer does nothing; an
        // empty callback is allowed.
        impl->open_dialogs.erase(id);
        if (auto callback = std::exchange(done, nullptr))
            callback(std::move(value));
    }
};

// Answers the message dialog `widget` with `button` and destroys it. Destroying the widget frees
// `held`, so the answer is taken out of it first.
void finish_message_dialog(OpenDialogAnswer<DialogButton>* held, GtkWidget* widget, DialogButton button)
{
    OpenDialogAnswer<DialogButton> taken = std::exchange(*held, {});
    gtk_widget_destroy(widget);
    taken.answer(button);
}

}  // namespace

void GtkShell::show_message_dialog(MessageDialog dialog, std::function<void(DialogButton)> done)
{
    // Tested here and again on the main thread, because close_dialogs may run between the two. A
    // request refused here is answered inline, on the caller's own thread.
    if (impl_->dialogs_closed) {
        if (done)
            done(DialogButton::Cancel);
        return;
    }
    impl_->on_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
        if (impl_->dialogs_closed) {
            if (done)
                done(DialogButton::Cancel);
            return;
        }
        GtkWindowRecord* main = impl_->find(main_window_label);
        // The texts go through "%s", so a percent sign in a file name or message is not read as a
        // format. Without a main window the dialog has no parent.
        GtkWidget* widget = gtk_message_dialog_new(main ? GTK_WINDOW(main->window) : nullptr,
            GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.message.c_str());
        gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel_label.c_str(), GTK_RESPONSE_REJECT);
        gtk_dialog_add_button(GTK_DIALOG(widget), dialog.ok_label.c_str(), GTK_RESPONSE_ACCEPT);
        // The id stays 0 until dialog_opened gives one below. The signal connection owns `held`
        // and deletes it when the widget's handlers are removed.
        auto* held = new OpenDialogAnswer<DialogButton>{impl_.get(), 0, std::move(done)};
        g_signal_connect_data(widget, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            // Escape or closing the dialog's window sends another response than ACCEPT and so
            // counts as Cancel.
            finish_message_dialog(static_cast<OpenDialogAnswer<DialogButton>*>(data), GTK_WIDGET(self),
                response == GTK_RESPONSE_ACCEPT ? DialogButton::Ok : DialogButton::Cancel);
        }), held, [](gpointer data, GClosure*) { delete static_cast<OpenDialogAnswer<DialogButton>*>(data); },
            GConnectFlags(0));
        // The dialog is only shown, not run in a loop of its own: this call returns at once and
        // the answer comes later through the "response" signal.
        gtk_widget_show_all(widget);
        held->id = impl_->dialog_opened([held, widget] { finish_message_dialog(held, widget, DialogButton::Cancel); });
    });
}

namespace {

using PathsAnswer = OpenDialogAnswer<std::vector<std::filesystem::path>>;

// Ends a native file chooser with `paths` (empty: cancelled); a chooser still on screen is
// hidden first, which stops it from answering itself.
void finish_file_chooser(PathsAnswer* held, GtkFileChooserNative* chooser, std::vector<std::filesystem::path> paths)
{
    // Owned here, so that `held` is freed after its answer has run. The handler is cut off before
    // the hide, and the chooser is released before the callback, which may therefore open another
    // dialog.
    std::unique_ptr<PathsAnswer> owned(held);
    g_signal_handlers_disconnect_by_data(chooser, held);
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
    g_object_unref(chooser);
    owned->answer(std::move(paths));
}

// Runs a native file chooser and hands the chosen paths to `done` (empty when cancelled).
void run_file_chooser(GtkShell::Impl& impl, GtkFileChooserNative* chooser,
    std::function<void(std::vector<std::filesystem::path>)> done)
{
    auto* held = new PathsAnswer{&impl, 0, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
        std::vector<std::filesystem::path> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
            // Both the names and the list are ours to free. Each path copies its name before
            // g_free takes it.
            for (GSList* it = files; it != nullptr; it = it->next) {
                paths.emplace_back(static_cast<const char*>(it->data));
                g_free(it->data);
            }
            g_slist_free(files);
        }
        finish_file_chooser(static_cast<PathsAnswer*>(data), GTK_FILE_CHOOSER_NATIVE(self), std::move(paths));
    }), held);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Returns at once; the response arrives through the main loop. A native chooser is no widget
    // and is not destroyed by its response, so finish_file_chooser drops the reference made at its
    // creation.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    held->id = impl.dialog_opened([held, chooser] { finish_file_chooser(held, chooser, {}); });
}

}  // namespace

void GtkShell::show_save_dialog(SaveDialog dialog, std::function<void(std::optional<std::filesystem::path>)> done)
{
    // Turns the list a chooser gives into the one path a save has: an empty list, meaning
    // cancelled, becomes nullopt, otherwise the first entry counts.
    auto answer = [done = std::move(done)](std::vector<std::filesystem::path> paths) {
        if (done)
            done(paths.empty() ? std::nullopt : std::optional(paths.front()));
    };
    if (impl_->dialogs_closed) {
        answer({});
        return;
    }
    impl_->on_main([this, dialog = std::move(dialog), answer = std::move(answer)]() mutable {
        if (impl_->dialogs_closed) {
            answer({});
            return;
        }
        GtkWindowRecord* main = impl_->find(main_window_label);
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog.title.c_str(),
            main ? GTK_WINDOW(main->window) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        // GTK asks before it accepts the name of an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), dialog.suggested_name.c_str());
        if (dialog.filter) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, dialog.filter->name.c_str());
            // The patterns of one filter are alternatives: with "jpg" and "png" a file of either
            // kind is shown.
            for (const std::string& extension : dialog.filter->extensions)
                gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        run_file_chooser(*impl_, chooser, std::move(answer));
    });
}

void GtkShell::show_open_dialog(OpenDialog dialog, std::function<void(std::vector<std::filesystem::path>)> done)
{
    if (impl_->dialogs_closed) {
        if (done)
            done({});
        return;
    }
    impl_->on_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
        if (impl_->dialogs_closed) {
            if (done)
                done({});
            return;
        }
        GtkWindowRecord* main = impl_->find(main_window_label);
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog.title.c_str(),
            main ? GTK_WINDOW(main->window) : nullptr,
            dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), dialog.multiple);
        // Each filter becomes one choice in the chooser's list of file types; they are not
        // combined.
        for (const FileFilter& wanted : dialog.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, wanted.name.c_str());
            for (const std::string& extension : wanted.extensions)
                gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        run_file_chooser(*impl_, chooser, std::move(done));
    });
}

namespace {

// A context menu on screen; it owns itself until it has answered. "deactivate" comes before
// the chosen entry's "activate", so the answer waits for the next idle turn of the loop, when
// both have run, and is given exactly once.
struct OpenContextMenu {
    ContextMenu spec;
    std::function<void(std::optional<std::string>)> done;
    GtkShell::Impl* impl = nullptr;
    std::uint64_t id = 0;  // among the shell's open dialogs
    GtkWidget* menu = nullptr;
    // Set by on_context_item; still empty when the menu closes without a choice.
    std::optional<std::string> chosen;
    // True from the first request to close, whoever made it. It keeps the object from being
    // finished, and so freed, twice.
    bool closing = false;
    // The pointer button that asked for the menu may still be down; GTK would take its release
    // as a click beside the menu and close the menu at once.
    bool swallow_release = false;
};

void finish_context_menu(OpenContextMenu* open)
{
    // Frees the object on return. Destroying takes the menu off the screen and the unref drops the
    // reference from build_context_menu. The callback comes last, when the menu is gone, so it may
    // open the next one. A menu that never came up has id 0, and the erase finds nothing.
    std::unique_ptr<OpenContextMenu> owned(open);
    owned->impl->open_dialogs.erase(owned->id);
    gtk_widget_destroy(owned->menu);
    g_object_unref(owned->menu);
    if (owned->done)
        owned->done(std::move(owned->chosen));
}

void close_context_menu_soon(OpenContextMenu* open)
{
    if (std::exchange(open->closing, true))
        return;
    idle_call([open] { finish_context_menu(open); });
}

void on_context_item(GtkMenuItem* entry, gpointer data)
{
    auto* open = static_cast<OpenContextMenu*>(data);
    const auto index = static_cast<std::size_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), "item-index")));
    if (index < open->spec.items.size())
        open->chosen = open->spec.items[index].id;
}

void on_context_deactivate(GtkMenuShell*, gpointer data) { close_context_menu_soon(static_cast<OpenContextMenu*>(data)); }

gboolean on_context_press(GtkWidget*, GdkEventButton*, gpointer data)
{
    static_cast<OpenContextMenu*>(data)->swallow_release = false;  // a new click is the user's own
    return FALSE;
}

gboolean on_context_release(GtkWidget*, GdkEventButton*, gpointer data)
{
    // Swallows one release at most: the exchange clears the flag, so the next release reaches GTK
    // and works as usual.
    return std::exchange(static_cast<OpenContextMenu*>(data)->swallow_release, false) ? TRUE : FALSE;
}

void build_context_menu(OpenContextMenu& open)
{
    open.menu = gtk_menu_new();
    // No other widget owns the menu, so this reference is what keeps it until finish_context_menu.
    g_object_ref_sink(open.menu);
    for (std::size_t index = 0; index < open.spec.items.size(); ++index) {
        const ContextMenuItem& item = open.spec.items[index];
        if (item.separator) {
            gtk_menu_shell_append(GTK_MENU_SHELL(open.menu), gtk_separator_menu_item_new());
            continue;
        }
        // A plain label: an underscore in a file name is not a mnemonic.
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
        // The index counts separators too, so it addresses spec.items directly: in "Open",
        // separator, "Delete" the last entry carries 2.
        g_object_set_data(G_OBJECT(entry), "item-index", GUINT_TO_POINTER(static_cast<guint>(index)));
        // The signals keep this address, so `open` must not be moved and must outlive the menu.
        g_signal_connect(entry, "activate", G_CALLBACK(on_context_item), &open);
        gtk_menu_shell_append(GTK_MENU_SHELL(open.menu), entry);
    }
    g_signal_connect(open.menu, "deactivate", G_CALLBACK(on_context_deactivate), &open);
    g_signal_connect(open.menu, "button-press-event", G_CALLBACK(on_context_press), &open);
    g_signal_connect(open.menu, "button-release-event", G_CALLBACK(on_context_release), &open);
    gtk_widget_show_all(open.menu);
}

// The page's point (x, y) in the web view's GDK window: CSS pixels scaled by the page zoom,
// kept inside the view.
GdkRectangle anchor_in_view(WebKitWebView* view, double x, double y)
{
    GtkWidget* widget = GTK_WIDGET(view);
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    const double zoom = webkit_web_view_get_zoom_level(view);
    // At zoom 1.5 a page x of 100 becomes 150; in a view only 120 wide it is held at 120.
    GdkRectangle anchor{static_cast<int>(std::lround(std::clamp(x * zoom, 0.0, static_cast<double>(area.width)))),
        static_cast<int>(std::lround(std::clamp(y * zoom, 0.0, static_cast<double>(area.height)))), 1, 1};
    // A widget without a GDK window of its own draws on its parent's, where its corner lies at
    // (area.x, area.y).
    if (!gtk_widget_get_has_window(widget)) {
        anchor.x += area.x;
        anchor.y += area.y;
    }
    return anchor;
}

GdkDevice* pointer_of(GdkWindow* window)
{
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
}

bool pointer_button_down(GdkWindow* window)
{
    // The device is asked for its present state, as no input event is at hand to read it from.
    // Left, middle and right button all count.
    GdkModifierType state = GdkModifierType(0);
    gdk_window_get_device_position(window, pointer_of(window), nullptr, nullptr, &state);
    return (state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

// GTK pops a menu up from an input event. The page's click reached us as a message, so the
// menu gets a stand-in: a press of no button by the pointer, on the view's window, now.
GdkEvent* stand_in_trigger(GdkWindow* window)
{
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    // The event owns its window reference and gdk_event_free drops it, hence the extra
    // g_object_ref.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, pointer_of(window));
    return event;
}

}  // namespace

void GtkShell::Impl::popup_context_menu(std::string_view label, ContextMenu menu,
    std::function<void(std::optional<std::string>)> done)
{
    GtkWindowRecord* record = find(label);
    GtkWidget* view = record ? GTK_WIDGET(record->view) : nullptr;
    GdkWindow* view_window = view && gtk_widget_get_mapped(view) ? gtk_widget_get_window(view) : nullptr;
    // A menu needs a window on the screen to be placed against. An unknown label or a view that is
    // not mapped is answered at once as no choice.
    if (view_window == nullptr) {
        if (done)
            done(std::nullopt);
        return;
    }
    // The point is read before `menu` is moved away on the next line.
    const GdkRectangle anchor = anchor_in_view(record->view, menu.x, menu.y);
    auto* open = new OpenContextMenu{std::move(menu), std::move(done), this};
    build_context_menu(*open);
    // Asked before the menu appears: a button that is down now will send its release to the menu.
    open->swallow_release = pointer_button_down(view_window);
    // Like a menu at the pointer: its corner just below and right of the point, flipped or slid
    // where the screen ends.
    GdkEvent* trigger = stand_in_trigger(view_window);
    gtk_menu_popup_at_rect(GTK_MENU(open->menu), view_window, &anchor, GDK_GRAVITY_SOUTH_EAST,
        GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // A menu that could not grab the pointer and keyboard is never shown and never deactivates.
    if (!gtk_widget_get_visible(gtk_widget_get_toplevel(open->menu))) {
        // Finished from the loop like any other menu, with nothing chosen, and without ever having
        // been registered.
        close_context_menu_soon(open);
        return;
    }
    // Registered only once the menu is on screen. Cancelling drops a choice made just before, so
    // the answer is empty either way.
    open->id = dialog_opened([open] {
        open->chosen.reset();
        // A menu already closing answers from the loop's next idle turn, with nothing chosen now.
        if (!std::exchange(open->closing, true))
            finish_context_menu(open);
    });
}

void GtkShell::show_context_menu(std::string_view window_label, ContextMenu menu,
    std::function<void(std::optional<std::string>)> done)
{
    if (impl_->dialogs_closed) {
        if (done)
            done(std::nullopt);
        return;
    }
    impl_->on_main([this, label = std::string(window_label), menu = std::move(menu), done = std::move(done)]() mutable {
        if (impl_->dialogs_closed) {
            if (done)
                done(std::nullopt);
            return;
        }
        impl_->popup_context_menu(label, std::move(menu), std::move(done));
    });
}

void GtkShell::close_dialogs()
{
    // The flag goes up first, so that requests still waiting in the loop, and those made later,
    // are answered as cancelled instead of opening.
    impl_->dialogs_closed = true;
    // Work posted to the loop before it ended (a dialog asked for from another thread) runs
    // now, and finds dialogs closed. Bounded: the web views keep sources of their own busy.
    for (int turn = 0; turn < 1000 && g_main_context_pending(nullptr); ++turn)
        g_main_context_iteration(nullptr, FALSE);
    // Taken out of Impl before it is walked: each answer erases its own id from open_dialogs,
    // which would otherwise remove the entry whose function is running.
    auto open = std::exchange(impl_->open_dialogs, {});
    for (auto& [id, cancel] : open)
        cancel();
}

void GtkShell::emit(std::string_view event, std::string_view payload_json)
{
    impl_->on_main([this, name = std::string(event), payload = std::string(payload_json)] {
        // The name and the payload travel as call arguments: nothing of them becomes script text.
        static constexpr const char* body =
            "const hook = window.__brisklaneEvent;"
            "if (typeof hook === 'function') hook(name, JSON.parse(payload));";
        // Hidden windows get the event too. A view that shows a foreign page, or none yet, is
        // passed over and does not get it later.
        for (const auto& [label, record] : impl_->windows) {
            const char* uri = webkit_web_view_get_uri(record->view);
            if (uri == nullptr || !is_own_page(uri))
                continue;
            GVariantBuilder arguments;
            g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
            g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
            // The call takes the built arguments over, and -1 means the script text ends at its
            // null byte. No callback is given, so a page without the hook, or a payload that does
            // not parse, goes unnoticed here.
            webkit_web_view_call_async_javascript_function(record->view, body, -1, g_variant_builder_end(&arguments),
                nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    });
}

std::expected<void, std::string> GtkShell::set_clipboard_text(std::string_view text)
{
    impl_->on_main([copy = std::string(text)] {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), copy.c_str(), static_cast<gint>(copy.size()));
    });
    // Counted at once, even when the text itself is still queued for the main loop because another
    // thread asked. The same holds for the count that clear_clipboard returns.
    ++impl_->clipboard_changes;
    return {};
}

std::int64_t GtkShell::clear_clipboard()
{
    impl_->on_main([] {
        // Clearing only drops what this process owns: taking the clipboard with empty text
        // first makes the clear empty whatever another program had put there.
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, "", 0);
        gtk_clipboard_clear(clipboard);
    });
    return ++impl_->clipboard_changes;
}

std::expected<void, std::string> GtkShell::open_url(std::string_view url) { return open_in_browser(url); }

bool GtkShell::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

// Unlike on_main this queues even on the main thread, so `fn` does not run before the caller has
// gone on.
void GtkShell::post_to_main(std::function<void()> fn) { idle_call(std::move(fn)); }

}  // namespace brisklane::shell
