/*
 * Answers restart at once and hands update checks and installs to detached threads, which report
 * back through a shared state. A check stores the release it found, and an install takes its
 * release from there, so a check has to succeed first. The state's mutex guards the shell pointer,
 * the found release and the installing flag. Workers reach the page only through the state's
 * emit() and answer(), which fall silent once the pointer is null.
 */
#include "shell/update_operations.h"

#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/relaunch.h"
#include "shell/app_config.h"

namespace brisklane::shell {

using nlohmann::json;

// Shared with the workers, which may outlive the operations object: a download can take many
// minutes and must not hold up quitting. Once `shell` is cleared, nothing more reaches it.
struct UpdateOperations::State {
    // Written once in the constructor, before a worker can exist, so workers read it without the
    // mutex.
    selfupdate::SelfUpdateSettings settings;
    std::mutex mutex;
    Shell* shell = nullptr;                            // null once the operations object is gone
    std::optional<selfupdate::AvailableUpdate> found;  // the release the last check offered
    bool installing = false;

    void emit(const json& payload)
    {
        const std::lock_guard lock(mutex);
        if (shell != nullptr)
            shell->emit(update_progress_event, payload.dump());
    }
    void answer(const ReplyFn& reply, bool ok, std::string text)
    {
        // Held across the reply itself, not just the test: the destructor needs the same mutex, so
        // the shell cannot go away in the middle of a call. `reply` must therefore not call back
        // into UpdateOperations on this thread.
        const std::lock_guard lock(mutex);
        if (shell != nullptr)
            reply(ok, std::move(text));
    }
};

namespace {

std::string json_string(std::string_view text) { return json(std::string(text)).dump(); }

void check(UpdateOperations::State& state, const ReplyFn& reply)
{
    auto found = selfupdate::check_for_update(state.settings);
    if (!found) {
        state.answer(reply, false, json_string(found.error()));
        return;
    }
    {
        const std::lock_guard lock(state.mutex);
        // Stored before the answer goes out, so a page that asks for the install as soon as it
        // hears of the release finds it here. A check that finds nothing newer empties it; a
        // failed check leaves the earlier release in place.
        state.found = *found;
    }
    if (!*found) {
        state.answer(reply, true, "null");
        return;
    }
    const auto& update = **found;
    // Missing notes become a JSON null: version 1.2.0 without notes gives
    // {"body":null,"version":"1.2.0"}.
    state.answer(reply, true, json{{"version", update.version}, {"body", update.notes ? json(*update.notes) : json()}}.dump());
}

void download_and_install(UpdateOperations::State& state, const selfupdate::AvailableUpdate& update, const ReplyFn& reply)
{
    selfupdate::InstallEvents events{
        .started = [&state](std::optional<std::uint64_t> length) {
            state.emit({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json()}}}});
        },
        .progress = [&state](std::uint64_t chunk) { state.emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); },
        .finished = [&state] { state.emit({{"event", "Finished"}}); },
    };
    auto done = state.settings.install_target.empty()
        ? std::expected<void, std::string>(std::unexpected(std::string("The application's own file could not be found")))
        : selfupdate::download_and_install(state.settings, update, events);
    {
        const std::lock_guard lock(state.mutex);
        // Cleared before the answer, so a page that retries on hearing of a failure is not told
        // that an install is still running.
        state.installing = false;
    }
    if (!done)
        state.answer(reply, false, json_string(done.error()));
    else
        state.answer(reply, true, "null");
}

}  // namespace

selfupdate::SelfUpdateSettings configured_update_settings()
{
    const UpdaterConfig config = updater_config();
    selfupdate::SelfUpdateSettings settings;
    settings.endpoint = std::string(config.endpoint);
    settings.pubkey = std::string(config.pubkey);
    settings.current_version = std::string(app_version);
    settings.install_target = platform::current_executable();
    return settings;
}

UpdateOperations::UpdateOperations(selfupdate::SelfUpdateSettings settings) : state_(std::make_shared<State>())
{
    state_->settings = std::move(settings);
}

UpdateOperations::~UpdateOperations()
{
    // Waits for an emit or reply in progress; workers that take the mutex later see null and drop
    // theirs.
    const std::lock_guard lock(state_->mutex);
    state_->shell = nullptr;
}

bool UpdateOperations::answer(Shell& shell, std::string_view operation, const ReplyFn& reply)
{
    if (operation == "restart") {
        // Answered first, since restart() queues the end of the loop.
        reply(true, "null");
        shell.restart();
        return true;
    }
    const bool check_request = operation == "updater_check";
    if (!check_request && operation != "updater_download_and_install")
        return false;

    const std::lock_guard lock(state_->mutex);
    state_->shell = &shell;
    if (check_request) {
        std::thread([state = state_, reply] {
            try {
                check(*state, reply);
            } catch (...) {
                state->answer(reply, false, json_string("The update check failed"));
            }
        }).detach();
        return true;
    }
    if (!state_->found) {
        reply(false, json_string("No update has been found to install"));
        return true;
    }
    if (state_->installing) {
        reply(false, json_string("An update is already being installed"));
        return true;
    }
    state_->installing = true;
    // The worker gets its own copy of the release, because a check running meanwhile may replace
    // or empty `found`.
    std::thread([state = state_, update = *state_->found, reply] {
        try {
            download_and_install(*state, update, reply);
        } catch (...) {
            {
                const std::lock_guard relock(state->mutex);
                // An exception skips the reset in download_and_install(); left set, the flag would
                // turn away every later install.
                state->installing = false;
            }
            state->answer(reply, false, json_string("The update could not be installed"));
        }
    }).detach();
    return true;
}

}  // namespace brisklane::shell
