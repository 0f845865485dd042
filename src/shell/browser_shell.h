#pragma once  // src/shell/browser_shell.h: the shell for machines without a display, served to a browser on loopback

#include "shell/shell.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brisklane::shell {

struct BrowserShellOptions {
    // Adds the endpoints end-to-end tests drive: scripted dialog answers, injected file drops
    // and the log of invoked commands. Never on in a normal start.
    bool test_endpoints = false;
    // Where a second start of the same user asks for a fresh entry address (EntryDoor); none
    // when empty.
    std::optional<std::filesystem::path> entry_socket;
};

// Serves the embedded pages and the commands on 127.0.0.1 at a port the system picks. Every
// connection is held by a ConnectionGate until its head is in: heads are bounded in size and
// time before any of it is kept, and each local user may hold only so many connections that
// have not signed in, so no other user can make the page's own requests wait. Every request
// must come to exactly 127.0.0.1:<port> (a rebound DNS name is refused) and, when it carries an
// Origin, from that origin; POSTs must carry it. The entry address holds a random token that the
// page's script exchanges once (POST /session) for the session secret, which the page keeps in
// its tab's session storage and sends in the session_header on every other request: no cookie
// signs a request in, since a browser would send it to every server on 127.0.0.1. Commands are
// `POST /invoke` with a JSON body (so no form of another site can send one); events are
// server-sent on `GET /events`. A call that names the page's event stream is answered at once
// or told "pending", its answer then announced on that stream and fetched from `GET /reply`, so
// no call holds a connection while it waits (docs/ui-wire.md). Dialogs and menus a page cannot
// have natively are put to the page as "shell://dialog" events and answered with the
// "shell:dialog_reply" operation. run() turns the calling thread into the main thread.
class BrowserShell final : public Shell {
public:
    // Binds the socket and starts serving; fails when no port can be bound.
    [[nodiscard]] static std::expected<std::unique_ptr<BrowserShell>, std::string> start(BrowserShellOptions options);
    ~BrowserShell() override;

    // http://127.0.0.1:<port>/?token=<token>, to open once; each fresh address given to a second
    // start ends the token of the one before it.
    [[nodiscard]] std::string entry_address() const;
    [[nodiscard]] int port() const;

    void set_handlers(ShellHandlers handlers) override;
    int run() override;
    void exit(int code) override;

    std::expected<void, std::string> create_window(const WindowSpec& spec) override;
    bool has_window(std::string_view label) const override;
    bool is_window_visible(std::string_view label) const override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void close_window(std::string_view label) override;
    void set_window_size(std::string_view label, int width, int height) override;
    void set_window_position(std::string_view label, int x, int y) override;
    double scale_factor(std::string_view label) const override;
    std::optional<Monitor> current_monitor(std::string_view label) const override;
    void set_activation_policy(ActivationPolicy policy) override;

    void set_app_menu(std::vector<Menu> menus) override;
    std::expected<void, std::string> create_tray(const TraySpec& spec) override;
    void set_tray_visible(std::string_view tray_id, bool visible) override;
    void set_tray_title(std::string_view tray_id, std::string_view title) override;
    void set_menu_item_text(std::string_view item_id, std::string_view text) override;

    void show_message_dialog(MessageDialog dialog, std::function<void(DialogButton)> done) override;
    void show_save_dialog(SaveDialog dialog, std::function<void(std::optional<std::filesystem::path>)> done) override;
    void show_open_dialog(OpenDialog dialog, std::function<void(std::vector<std::filesystem::path>)> done) override;
    // The page shows the menu itself; its answer counts only when it names an enabled item.
    void show_context_menu(std::string_view window_label, ContextMenu menu,
        std::function<void(std::optional<std::string>)> done) override;
    void close_dialogs() override;

    void emit(std::string_view event, std::string_view payload_json) override;
    std::expected<void, std::string> set_clipboard_text(std::string_view text) override;
    std::int64_t clear_clipboard() override;
    std::expected<void, std::string> open_url(std::string_view url) override;

    bool is_main_thread() const override;
    void post_to_main(std::function<void()> fn) override;

    struct Impl;

private:
    explicit BrowserShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brisklane::shell
