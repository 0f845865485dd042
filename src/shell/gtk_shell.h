#pragma once  // src/shell/gtk_shell.h: the desktop shell on GTK 3 with WebKitGTK web views

#include "shell/asset_response.h"
#include "shell/shell.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::shell {

// Pages live at brisklane://app/<asset path>; nothing else may be loaded or may call us.
inline constexpr std::string_view page_scheme = "brisklane";
inline constexpr std::string_view page_origin = "brisklane://app";

// True for an address on our own page origin ("brisklane://app/..."), the only pages whose
// messages are answered and to which a web view may navigate.
[[nodiscard]] bool is_own_page(std::string_view uri);

struct GtkShellOptions {
    // Where window sizes and places are kept; empty: not kept.
    std::filesystem::path window_state_file;
    // Web data (storage, caches) kept in memory only; tests use it to leave nothing behind.
    bool ephemeral_web_data = false;
    // Extra files served through the page scheme before the embedded table, for test pages.
    std::function<std::optional<AssetResponse>(std::string_view path)> extra_assets;
    // Tests only: foreign pages the web views may show all the same, so that a test can have
    // one really send a message and see it refused. Never set in a normal start.
    std::function<bool(std::string_view uri)> allow_foreign_page;
    // Told about every navigation and page message that was refused.
    std::function<void(std::string_view uri)> on_navigation_refused;
    std::function<void(std::string_view uri)> on_message_refused;
    // Told each time a dialog or context menu has opened and waits for the user.
    std::function<void()> on_dialog_opened;
};

// Windows are GTK windows holding one web view each; the web process runs sandboxed. Page
// calls arrive through the "brisklane" script-message handler and are answered through its
// reply; events reach a page as data through window.__brisklaneEvent(name, payload). The
// menu-bar items are application indicators; as these cannot report a plain click, their menus
// carry an entry that opens the health popover. run() must be called on the thread that made
// the shell.
class GtkShell final : public Shell {
public:
    // Fails when there is no display ($DISPLAY or $WAYLAND_DISPLAY) or GTK cannot open it.
    [[nodiscard]] static std::expected<std::unique_ptr<GtkShell>, std::string> start(GtkShellOptions options);
    ~GtkShell() override;

    // Loads `uri` into the window's web view, subject to the same navigation rules as a page.
    void load_uri(std::string_view label, std::string_view uri);
    // Loads `html` as if it came from `base_uri`, for tests of pages that are not ours.
    void load_html(std::string_view label, std::string_view html, std::string_view base_uri);
    [[nodiscard]] std::string page_uri(std::string_view label) const;
    // Writes a PNG of the visible part of the window's page; the window must be shown.
    void save_snapshot(std::string_view label, const std::filesystem::path& png,
        std::function<void(std::expected<void, std::string>)> done);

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
    // A GTK menu at the page's point; nothing is chosen when the window is not shown or the
    // menu cannot take the pointer.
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
    explicit GtkShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brisklane::shell
