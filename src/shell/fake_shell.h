#pragma once  // src/shell/fake_shell.h: a shell that records every call, for unit tests

#include "shell/shell.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace brisklane::shell {

struct EmittedEvent {
    std::string name;
    std::string payload_json;
};

// Every call is recorded as one line in `calls()` ("show_window main", "emit menubar://navigate
// \"junk\""), in order. Windows exist after create_window and keep their visibility; dialogs and
// context menus take the next scripted answer (Cancel, a cancelled save, an empty open, no choice
// when none is left) and answer inline, or, after hold_unscripted_dialogs(), stay open without a
// scripted answer until close_dialogs(). The fake is the main thread and runs posted work inline.
// Calls may come from any thread.
class FakeShell final : public Shell {
public:
    // Test set-up.
    void script_message_answer(DialogButton answer);
    void script_save_answer(std::optional<std::filesystem::path> answer);
    void script_open_answer(std::vector<std::filesystem::path> answer);
    void script_menu_answer(std::optional<std::string> chosen_id);
    void set_monitor(std::optional<Monitor> monitor) { monitor_ = monitor; }
    void set_scale(double scale) { scale_ = scale; }
    void fail_window_creation(std::string error) { window_error_ = std::move(error); }
    void hold_unscripted_dialogs();
    // Waits until `count` dialogs or menus are open and held; false when a minute passed first.
    [[nodiscard]] bool wait_for_held_dialogs(std::size_t count);

    // What happened.
    std::vector<std::string> calls() const;
    std::vector<EmittedEvent> emitted() const;
    std::vector<MessageDialog> message_dialogs() const;
    std::vector<SaveDialog> save_dialogs() const;
    std::vector<OpenDialog> open_dialogs() const;
    std::vector<ContextMenu> context_menus() const;
    const ShellHandlers& handlers() const { return handlers_; }
    std::optional<int> exit_code() const;
    std::optional<ActivationPolicy> activation_policy() const;
    std::optional<WindowSpec> window_spec(std::string_view label) const;
    std::optional<std::string> tray_title(std::string_view tray_id) const;
    std::optional<std::string> menu_item_text(std::string_view item_id) const;
    std::vector<TraySpec> trays() const;
    std::string clipboard() const;
    void clear_calls();

    void set_handlers(ShellHandlers handlers) override;
    int run() override;  // calls on_ready, then returns the exit code (0 when exit() was never called)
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
    void show_save_dialog(SaveDialog dialog,
        std::function<void(std::optional<std::filesystem::path>)> done) override;
    void show_open_dialog(OpenDialog dialog,
        std::function<void(std::vector<std::filesystem::path>)> done) override;
    void show_context_menu(std::string_view window_label, ContextMenu menu,
        std::function<void(std::optional<std::string>)> done) override;
    void close_dialogs() override;

    void emit(std::string_view event, std::string_view payload_json) override;
    std::expected<void, std::string> set_clipboard_text(std::string_view text) override;
    std::int64_t clear_clipboard() override;
    std::expected<void, std::string> open_url(std::string_view url) override;

    bool is_main_thread() const override { return true; }
    void post_to_main(std::function<void()> fn) override;

private:
    struct FakeWindow {
        WindowSpec spec;
        bool visible = false;
    };
    void record(std::string line);
    template <typename Answer>
    void answer_or_hold(std::optional<Answer> scripted, const std::function<void(Answer)>& done, Answer cancelled);

    mutable std::mutex mutex_;
    ShellHandlers handlers_;
    std::vector<std::string> calls_;
    std::vector<EmittedEvent> emitted_;
    std::vector<MessageDialog> message_dialogs_;
    std::vector<SaveDialog> save_dialogs_;
    std::vector<OpenDialog> open_dialogs_;
    std::vector<ContextMenu> context_menus_;
    std::deque<DialogButton> message_answers_;
    std::deque<std::optional<std::filesystem::path>> save_answers_;
    std::deque<std::vector<std::filesystem::path>> open_answers_;
    std::deque<std::optional<std::string>> menu_answers_;
    std::map<std::string, FakeWindow, std::less<>> windows_;
    std::vector<TraySpec> trays_;
    std::map<std::string, std::string, std::less<>> tray_titles_;
    std::map<std::string, std::string, std::less<>> menu_texts_;
    std::optional<Monitor> monitor_;
    double scale_ = 1.0;
    std::optional<std::string> window_error_;
    std::optional<int> exit_code_;
    std::optional<ActivationPolicy> policy_;
    std::string clipboard_;
    std::int64_t clipboard_changes_ = 0;
    bool hold_dialogs_ = false;
    bool dialogs_closed_ = false;
    std::vector<std::function<void()>> held_dialogs_;  // each answers its dialog as cancelled
    std::condition_variable held_changed_;
};

}  // namespace brisklane::shell
