#pragma once  // src/shell/shell.h: what the application needs from its desktop shell

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::shell {

// The two windows the application ever has.
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view popover_window_label = "health-popover";

// A window to create. Sizes are logical pixels; `page` is the path of an embedded asset.
struct WindowSpec {
    std::string label;
    std::string page = "index.html";
    std::string title;
    int width = 1200;
    int height = 800;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool visible = true;
    bool skip_taskbar = false;
    bool remember_state = true;  // size and position kept across launches
};

// Where a menu-bar item sits. Platforms report position and size each in physical pixels or
// in logical points; the flags say which.
struct ItemRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool position_is_logical = false;
    bool size_is_logical = false;
};

// A monitor's area in physical pixels.
struct Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Regular: the application shows in the task switcher (the dock of other systems).
// Accessory: it lives in the menu bar only; windows skip the taskbar.
enum class ActivationPolicy { Regular, Accessory };

struct MenuItem {
    std::string id;
    std::string text;
    std::string accelerator;  // "CmdOrCtrl+Q" style; empty for none
    bool enabled = true;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

// One entry of a page's context menu: an item chosen by its `id`, or a separator line, for
// which `id`, `label` and `enabled` mean nothing.
struct ContextMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
    bool separator = false;
};

// A context menu for a page, to pop up at (`x`, `y`): CSS pixels from the top-left corner of
// the page's viewport, as the page's pointer events report them.
struct ContextMenu {
    std::vector<ContextMenuItem> items;
    double x = 0;
    double y = 0;
};

// An RGBA image, 4 bytes per pixel, rows top to bottom.
struct RgbaIcon {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

// The id of the menu entry that stands for a plain click on a menu-bar item, where the
// platform's items report none; set_menu_item_text relabels it in every menu.
inline constexpr std::string_view tray_click_entry_id = "tray-click";

// A menu-bar (status area) item.
struct TraySpec {
    std::string id;
    std::string tooltip;
    std::optional<RgbaIcon> icon;
    bool icon_is_template = false;
    std::vector<MenuItem> menu;       // empty: no menu
    bool menu_on_left_click = false;  // false: the menu opens on a right click only
    bool visible = true;
    // The text of the entry that does what a plain click does, first in the menu, on platforms
    // whose items report no click; empty: none.
    std::string click_entry_text;
};

enum class MouseButton { Left, Right, Middle };

// A click on a menu-bar item. `rect` is where the item sits, when the platform can tell.
struct TrayClick {
    std::string tray_id;
    MouseButton button = MouseButton::Left;
    bool released = true;
    std::optional<ItemRect> rect;
};

struct MessageDialog {
    std::string title;
    std::string message;
    std::string ok_label;
    std::string cancel_label;
};
enum class DialogButton { Ok, Cancel };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot

    bool operator==(const FileFilter&) const = default;
};

struct SaveDialog {
    std::string title;
    std::string suggested_name;
    std::optional<FileFilter> filter;
};

struct OpenDialog {
    std::string title;
    bool directory = false;
    bool multiple = false;
    std::vector<FileFilter> filters;
};

// What a handler tells the shell about an event it may stop.
enum class Veto { Proceed, Prevent };

enum class WindowEventKind { CloseRequested, Focused, FocusLost };
struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::CloseRequested;
};

enum class RunEventKind { Reopen, ExitRequested };
struct RunEvent {
    RunEventKind kind = RunEventKind::Reopen;
    std::optional<int> code;  // ExitRequested only: absent when the system asks, not the app
};

// A reply's JSON text: held whole, or written piece by piece as the shell sends it, so that a
// reply of hundreds of megabytes (a detailed tree) never exists as one text in the application.
// A written reply's length is known before its first byte (its writer has measured it, and in
// doing so made sure it can write all of it). Empty held text stands for null.
class ReplyText {
public:
    // Takes the text in order; false when the reader has gone and the rest is not wanted.
    using Sink = std::function<bool(std::string_view piece)>;
    // Writes exactly the measured length into the sink, in order; may be called more than once.
    using Writer = std::function<void(const Sink& sink)>;

    ReplyText() = default;
    // Implicit, as is the conversion back to text below: most replies are short texts.
    ReplyText(std::string text) : text_(std::move(text)) {}
    ReplyText(const char* text) : text_(text) {}
    // The same value in a form only our own page reads, faster than the text (the scanned tree
    // as fixed-size records): its media type, its exact length and its writer, as for the text.
    struct BinaryForm {
        std::string media_type;
        std::size_t size_bytes = 0;
        Writer write;
    };

    ReplyText(std::size_t size_bytes, Writer writer, std::optional<BinaryForm> binary = std::nullopt)
        : size_bytes_(size_bytes), writer_(std::move(writer)), binary_(std::move(binary))
    {
    }

    [[nodiscard]] bool is_written() const { return static_cast<bool>(writer_); }
    // The binary form, when the value has one; a backend sends it instead of the text only to a
    // page that asked for it, and drops it otherwise.
    [[nodiscard]] const std::optional<BinaryForm>& binary() const { return binary_; }
    void drop_binary() { binary_.reset(); }
    // Hands the whole binary form to `sink`; false when there is none or the sink refused a piece.
    bool write_binary_to(const Sink& sink) const;
    // The text's length, "null" for empty held text.
    [[nodiscard]] std::size_t size_bytes() const;
    // Hands the whole text to `sink` ("null" for empty held text); false when the sink refused a piece.
    bool write_to(const Sink& sink) const;
    // The whole text as one string, for a receiver that needs it so; empty held text stays empty.
    operator std::string() &&;

private:
    std::string text_;
    std::size_t size_bytes_ = 0;
    Writer writer_;
    std::optional<BinaryForm> binary_;
};

// Called exactly once per request, from any thread. `json_text` is the reply value on
// success and a JSON string on failure.
using ReplyFn = std::function<void(bool ok, ReplyText json_text)>;

// One request from a page: the command, its arguments as JSON object text, and the window.
struct PageRequest {
    std::string command;
    std::string args_json;
    std::string window_label;
    ReplyFn reply;
};

// The application's side of the shell. Every handler runs on the main thread; any may be empty.
struct ShellHandlers {
    std::function<void()> on_ready;  // once, on the main thread, before the first event
    std::function<void(PageRequest)> on_request;
    std::function<Veto(const WindowEvent&)> on_window_event;
    std::function<void(const std::string& item_id)> on_menu_item;  // app menu and tray menus
    std::function<void(const TrayClick&)> on_tray_click;
    std::function<Veto(const RunEvent&)> on_run_event;
};

// The desktop shell: windows, menus, menu-bar items, dialogs, events to pages, clipboard,
// the URL opener and the main thread. Window calls on an unknown label do nothing.
// Unless said otherwise, calls are made on the main thread.
class Shell {
public:
    virtual ~Shell() = default;

    // Set before run(); the shell keeps the handlers for its lifetime.
    virtual void set_handlers(ShellHandlers handlers) = 0;
    // Runs the event loop until exit(); returns the exit code.
    virtual int run() = 0;
    // Ends the loop with `code`; first asks on_run_event, which cannot prevent a coded exit.
    virtual void exit(int code) = 0;

    [[nodiscard]] virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual bool is_window_visible(std::string_view label) const = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual void unminimize_window(std::string_view label) = 0;
    virtual void close_window(std::string_view label) = 0;  // destroys it without asking
    virtual void set_window_size(std::string_view label, int width, int height) = 0;  // logical
    virtual void set_window_position(std::string_view label, int x, int y) = 0;      // physical
    // Logical-to-physical factor of the window's monitor; 1 when unknown.
    virtual double scale_factor(std::string_view label) const = 0;
    virtual std::optional<Monitor> current_monitor(std::string_view label) const = 0;
    virtual void set_activation_policy(ActivationPolicy policy) = 0;

    // The application menu; accelerators work in every window.
    virtual void set_app_menu(std::vector<Menu> menus) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> create_tray(const TraySpec& spec) = 0;
    virtual void set_tray_visible(std::string_view tray_id, bool visible) = 0;
    virtual void set_tray_title(std::string_view tray_id, std::string_view title) = 0;
    // Relabels a menu item of any tray menu or the app menu.
    virtual void set_menu_item_text(std::string_view item_id, std::string_view text) = 0;

    // Dialogs answer once through `done`, on the main thread; callable from any thread.
    virtual void show_message_dialog(MessageDialog dialog, std::function<void(DialogButton)> done) = 0;
    virtual void show_save_dialog(SaveDialog dialog,
        std::function<void(std::optional<std::filesystem::path>)> done) = 0;  // nullopt: cancelled
    virtual void show_open_dialog(OpenDialog dialog,
        std::function<void(std::vector<std::filesystem::path>)> done) = 0;  // empty: cancelled
    // Pops `menu` up over the page of the window `window_label` and answers once through `done`,
    // on the main thread: the id of the item chosen, or nullopt when the menu closed without a
    // choice or could not be shown. Only an enabled item of `menu` is ever answered.
    virtual void show_context_menu(std::string_view window_label, ContextMenu menu,
        std::function<void(std::optional<std::string>)> done) = 0;
    // For the end of the run, after run() has returned: answers every dialog and menu still
    // open as cancelled (nothing chosen) and closes it, and from now on answers every new one
    // so at once, on the calling thread, since no event loop runs to answer it later.
    virtual void close_dialogs() = 0;

    // Sends the event to every page; `payload_json` is any JSON text. Callable from any thread.
    virtual void emit(std::string_view event, std::string_view payload_json) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> set_clipboard_text(std::string_view text) = 0;
    // Empties the clipboard and gives its change count afterwards: each set and clear this shell
    // made counts one, so clearing an empty clipboard still gives a new count. Any thread.
    virtual std::int64_t clear_clipboard() = 0;
    // Opens an http or https URL in the user's browser; other schemes are refused.
    [[nodiscard]] virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

    virtual bool is_main_thread() const = 0;
    // Queues `fn` to run on the main thread; callable from any thread.
    virtual void post_to_main(std::function<void()> fn) = 0;
    // Runs `fn` on the main thread and waits for it; inline when already there.
    void run_on_main(const std::function<void()>& fn);

    // The process operation `restart`: ends the loop as exit(0) does and marks the run as one
    // to start again, which the application does once run() has returned. Any thread.
    void restart();
    [[nodiscard]] bool restart_requested() const noexcept { return restart_requested_.load(); }

private:
    std::atomic<bool> restart_requested_{false};
};

}  // namespace brisklane::shell
