/*
 * Answers shell commands from memory: commands are written as text lines to calls_, and windows,
 * menu texts, trays and the clipboard live in containers that the getters copy from. Dialogs take
 * their answers from queues filled beforehand, and answer_or_hold decides whether a dialog is
 * answered at once or held until close_dialogs. One mutex guards the recorded state. record()
 * takes it itself, so methods call it before they lock, and callbacks run after the lock is
 * released because they may call back into the shell.
 */
#include "shell/fake_shell.h"

namespace brisklane::shell {

namespace {

// The space is added even when b is empty. Nested calls join three parts: join(join("emit",
// "tick"), "{}") gives "emit tick {}".
std::string join(std::string_view a, std::string_view b)
{
    std::string line(a);
    line += ' ';
    line += b;
    return line;
}

// An empty result means nothing was scripted. In the save and menu queues Value is itself an
// optional, so an empty outer one means no script, and an empty inner one means a scripted cancel.
template <typename Value>
std::optional<Value> take_front(std::deque<Value>& queue)
{
    if (queue.empty())
        return std::nullopt;
    Value value = std::move(queue.front());
    queue.pop_front();
    return value;
}

}  // namespace

void FakeShell::record(std::string line)
{
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

// After close_dialogs a scripted answer is thrown away and `done` gets `cancelled`. With holding
// on and nothing scripted, the cancel is stored for close_dialogs. Otherwise `done` runs before
// this returns, with the scripted answer or, lacking one, `cancelled`; a scripted answer is thus
// given even while holding is on.
template <typename Answer>
void FakeShell::answer_or_hold(std::optional<Answer> scripted, const std::function<void(Answer)>& done, Answer cancelled)
{
    {
        std::unique_lock lock(mutex_);
        if (dialogs_closed_) {
            scripted.reset();
        } else if (!scripted && hold_dialogs_) {
            // Captured by copy: `done` belongs to a caller that has returned by the time the
            // stored call runs.
            held_dialogs_.push_back([done, cancelled] {
                if (done)
                    done(cancelled);
            });
            held_changed_.notify_all();
            return;
        }
    }
    if (done)
        done(scripted ? std::move(*scripted) : std::move(cancelled));
}

void FakeShell::hold_unscripted_dialogs()
{
    const std::lock_guard lock(mutex_);
    hold_dialogs_ = true;
}

// Counts the dialogs held at this moment, so close_dialogs brings the number back to 0. Returns
// false when a minute passes without reaching `count`.
bool FakeShell::wait_for_held_dialogs(std::size_t count)
{
    std::unique_lock lock(mutex_);
    return held_changed_.wait_for(lock, std::chrono::minutes(1), [&] { return held_dialogs_.size() >= count; });
}

void FakeShell::close_dialogs()
{
    record("close_dialogs");
    std::vector<std::function<void()>> held;
    {
        const std::lock_guard lock(mutex_);
        // Set before the cancels run, so that a dialog opened by a cancel callback is itself
        // cancelled at once and not held with nobody left to release it.
        dialogs_closed_ = true;
        held.swap(held_dialogs_);
    }
    for (auto& cancel : held)
        cancel();
}

// Each script queue is used first in, first out, one entry per dialog of its kind. An entry is
// used up even when the dialog comes after close_dialogs.
void FakeShell::script_message_answer(DialogButton answer)
{
    const std::lock_guard lock(mutex_);
    message_answers_.push_back(answer);
}

void FakeShell::script_save_answer(std::optional<std::filesystem::path> answer)
{
    const std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(answer));
}

void FakeShell::script_open_answer(std::vector<std::filesystem::path> answer)
{
    const std::lock_guard lock(mutex_);
    open_answers_.push_back(std::move(answer));
}

void FakeShell::script_menu_answer(std::optional<std::string> chosen_id)
{
    const std::lock_guard lock(mutex_);
    menu_answers_.push_back(std::move(chosen_id));
}

std::vector<std::string> FakeShell::calls() const
{
    const std::lock_guard lock(mutex_);
    return calls_;
}

void FakeShell::clear_calls()
{
    const std::lock_guard lock(mutex_);
    calls_.clear();
}

std::vector<EmittedEvent> FakeShell::emitted() const
{
    const std::lock_guard lock(mutex_);
    return emitted_;
}

std::vector<MessageDialog> FakeShell::message_dialogs() const
{
    const std::lock_guard lock(mutex_);
    return message_dialogs_;
}

std::vector<SaveDialog> FakeShell::save_dialogs() const
{
    const std::lock_guard lock(mutex_);
    return save_dialogs_;
}

std::vector<OpenDialog> FakeShell::open_dialogs() const
{
    const std::lock_guard lock(mutex_);
    return open_dialogs_;
}

std::vector<ContextMenu> FakeShell::context_menus() const
{
    const std::lock_guard lock(mutex_);
    return context_menus_;
}

std::optional<int> FakeShell::exit_code() const
{
    const std::lock_guard lock(mutex_);
    return exit_code_;
}

std::optional<ActivationPolicy> FakeShell::activation_policy() const
{
    const std::lock_guard lock(mutex_);
    return policy_;
}

// Gives the spec as create_window got it. Later showing and hiding changes only FakeWindow's own
// flag, which is_window_visible reads.
std::optional<WindowSpec> FakeShell::window_spec(std::string_view label) const
{
    const std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end())
        return std::nullopt;
    return found->second.spec;
}

std::optional<std::string> FakeShell::tray_title(std::string_view tray_id) const
{
    const std::lock_guard lock(mutex_);
    const auto found = tray_titles_.find(tray_id);
    if (found == tray_titles_.end())
        return std::nullopt;
    return found->second;
}

// App menu and trays share one map keyed by item id, so the text set last under an id wins,
// whichever menu it came from.
std::optional<std::string> FakeShell::menu_item_text(std::string_view item_id) const
{
    const std::lock_guard lock(mutex_);
    const auto found = menu_texts_.find(item_id);
    if (found == menu_texts_.end())
        return std::nullopt;
    return found->second;
}

std::vector<TraySpec> FakeShell::trays() const
{
    const std::lock_guard lock(mutex_);
    return trays_;
}

std::string FakeShell::clipboard() const
{
    const std::lock_guard lock(mutex_);
    return clipboard_;
}

void FakeShell::set_handlers(ShellHandlers handlers)
{
    record("set_handlers");
    handlers_ = std::move(handlers);
}

// There is no event loop: on_ready runs on the calling thread, without the lock, and then run()
// returns. If on_ready calls exit(3) the result is 3; without any exit call it is 0.
int FakeShell::run()
{
    record("run");
    if (handlers_.on_ready)
        handlers_.on_ready();
    const std::lock_guard lock(mutex_);
    return exit_code_.value_or(0);
}

void FakeShell::exit(int code)
{
    record("exit " + std::to_string(code));
    const std::lock_guard lock(mutex_);
    exit_code_ = code;
}

// The call is recorded even when it fails. While window_error_ is set no window can be made, and a
// label is free again after close_window.
std::expected<void, std::string> FakeShell::create_window(const WindowSpec& spec)
{
    record(join("create_window", spec.label));
    const std::lock_guard lock(mutex_);
    if (window_error_)
        return std::unexpected(*window_error_);
    if (windows_.contains(spec.label))
        return std::unexpected("A window labelled " + spec.label + " already exists");
    windows_[spec.label] = FakeWindow{spec, spec.visible};
    return {};
}

bool FakeShell::has_window(std::string_view label) const
{
    const std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

bool FakeShell::is_window_visible(std::string_view label) const
{
    const std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    return found != windows_.end() && found->second.visible;
}

void FakeShell::show_window(std::string_view label)
{
    record(join("show_window", label));
    const std::lock_guard lock(mutex_);
    if (const auto found = windows_.find(label); found != windows_.end())
        found->second.visible = true;
}

void FakeShell::hide_window(std::string_view label)
{
    record(join("hide_window", label));
    const std::lock_guard lock(mutex_);
    if (const auto found = windows_.find(label); found != windows_.end())
        found->second.visible = false;
}

void FakeShell::focus_window(std::string_view label) { record(join("focus_window", label)); }

void FakeShell::unminimize_window(std::string_view label) { record(join("unminimize_window", label)); }

void FakeShell::close_window(std::string_view label)
{
    record(join("close_window", label));
    const std::lock_guard lock(mutex_);
    if (const auto found = windows_.find(label); found != windows_.end())
        windows_.erase(found);
}

void FakeShell::set_window_size(std::string_view label, int width, int height)
{
    record(join("set_window_size", label) + ' ' + std::to_string(width) + 'x' + std::to_string(height));
}

void FakeShell::set_window_position(std::string_view label, int x, int y)
{
    record(join("set_window_position", label) + ' ' + std::to_string(x) + ',' + std::to_string(y));
}

double FakeShell::scale_factor(std::string_view) const { return scale_; }

std::optional<Monitor> FakeShell::current_monitor(std::string_view) const { return monitor_; }

void FakeShell::set_activation_policy(ActivationPolicy policy)
{
    record(policy == ActivationPolicy::Regular ? "set_activation_policy regular" : "set_activation_policy accessory");
    const std::lock_guard lock(mutex_);
    policy_ = policy;
}

void FakeShell::set_app_menu(std::vector<Menu> menus)
{
    record("set_app_menu");
    const std::lock_guard lock(mutex_);
    for (const Menu& menu : menus)
        for (const MenuItem& item : menu.items)
            menu_texts_[item.id] = item.text;
}

// Always succeeds, and a repeated id adds a second tray. The stored spec stays as given: later
// titles go to tray_titles_ and later menu texts to menu_texts_.
std::expected<void, std::string> FakeShell::create_tray(const TraySpec& spec)
{
    record(join("create_tray", spec.id));
    const std::lock_guard lock(mutex_);
    trays_.push_back(spec);
    for (const MenuItem& item : spec.menu)
        menu_texts_[item.id] = item.text;
    // One fixed id serves all trays, so with several the last non-empty text stays.
    if (!spec.click_entry_text.empty())
        menu_texts_[std::string(tray_click_entry_id)] = spec.click_entry_text;
    return {};
}

void FakeShell::set_tray_visible(std::string_view tray_id, bool visible)
{
    record(join("set_tray_visible", tray_id) + (visible ? " true" : " false"));
}

void FakeShell::set_tray_title(std::string_view tray_id, std::string_view title)
{
    record(join(join("set_tray_title", tray_id), title));
    const std::lock_guard lock(mutex_);
    tray_titles_[std::string(tray_id)] = std::string(title);
}

void FakeShell::set_menu_item_text(std::string_view item_id, std::string_view text)
{
    record(join(join("set_menu_item_text", item_id), text));
    const std::lock_guard lock(mutex_);
    menu_texts_[std::string(item_id)] = std::string(text);
}

// The title is recorded before the dialog is moved away. Storing the dialog and taking its answer
// share one lock, so answers follow the stored order even with several threads.
void FakeShell::show_message_dialog(MessageDialog dialog, std::function<void(DialogButton)> done)
{
    record(join("show_message_dialog", dialog.title));
    std::optional<DialogButton> answer;
    {
        const std::lock_guard lock(mutex_);
        message_dialogs_.push_back(std::move(dialog));
        answer = take_front(message_answers_);
    }
    answer_or_hold(answer, done, DialogButton::Cancel);
}

void FakeShell::show_save_dialog(SaveDialog dialog, std::function<void(std::optional<std::filesystem::path>)> done)
{
    record(join("show_save_dialog", dialog.suggested_name));
    std::optional<std::optional<std::filesystem::path>> answer;
    {
        const std::lock_guard lock(mutex_);
        save_dialogs_.push_back(std::move(dialog));
        answer = take_front(save_answers_);
    }
    answer_or_hold(answer, done, std::optional<std::filesystem::path>());
}

void FakeShell::show_open_dialog(OpenDialog dialog, std::function<void(std::vector<std::filesystem::path>)> done)
{
    record(join("show_open_dialog", dialog.title));
    std::optional<std::vector<std::filesystem::path>> answer;
    {
        const std::lock_guard lock(mutex_);
        open_dialogs_.push_back(std::move(dialog));
        answer = take_front(open_answers_);
    }
    answer_or_hold(answer, done, std::vector<std::filesystem::path>());
}

void FakeShell::show_context_menu(std::string_view window_label, ContextMenu menu,
    std::function<void(std::optional<std::string>)> done)
{
    record(join("show_context_menu", window_label));
    std::optional<std::optional<std::string>> answer;
    {
        const std::lock_guard lock(mutex_);
        context_menus_.push_back(std::move(menu));
        answer = take_front(menu_answers_);
    }
    answer_or_hold(answer, done, std::optional<std::string>());
}

// Kept twice: as a line in calls_, which clear_calls empties, and as an event in emitted_, which
// it leaves alone.
void FakeShell::emit(std::string_view event, std::string_view payload_json)
{
    record(join(join("emit", event), payload_json));
    const std::lock_guard lock(mutex_);
    emitted_.push_back({std::string(event), std::string(payload_json)});
}

std::expected<void, std::string> FakeShell::set_clipboard_text(std::string_view text)
{
    record(join("set_clipboard_text", text));
    const std::lock_guard lock(mutex_);
    clipboard_ = std::string(text);
    ++clipboard_changes_;
    return {};
}

// Counts as a change even when the clipboard was already empty: with the counter at 4 it returns
// 5. set_clipboard_text raises the same counter without returning it.
std::int64_t FakeShell::clear_clipboard()
{
    record("clear_clipboard");
    const std::lock_guard lock(mutex_);
    clipboard_.clear();
    return ++clipboard_changes_;
}

std::expected<void, std::string> FakeShell::open_url(std::string_view url)
{
    record(join("open_url", url));
    return {};
}

// Runs fn on the calling thread before returning, so a caller must not hold a lock that fn takes.
// An empty function is ignored, and the call is not recorded.
void FakeShell::post_to_main(std::function<void()> fn)
{
    if (fn)
        fn();
}

}  // namespace brisklane::shell
