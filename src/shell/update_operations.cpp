#include "shell/update_operations.h"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/relaunch.h"
#include "shell/app_config.h"

namespace brisklane::shell {

using nlohmann::json;

struct UpdateOperations::State {
    selfupdate::SelfUpdateSettings settings;
    std::mutex mutex;
    std::optional<selfupdate::AvailableUpdate> found;  // the release the last check offered
    bool installing = false;
    std::vector<std::thread> workers;
};

namespace {

std::string json_string(std::string_view text) { return json(std::string(text)).dump(); }

void check(UpdateOperations::State& state, const ReplyFn& reply)
{
    auto found = selfupdate::check_for_update(state.settings);
    if (!found) {
        reply(false, json_string(found.error()));
        return;
    }
    const std::lock_guard lock(state.mutex);
    state.found = *found;
    if (!*found) {
        reply(true, "null");
        return;
    }
    reply(true, json{{"version", (*found)->version}, {"body", (*found)->notes ? json(*(*found)->notes) : json()}}.dump());
}

void download_and_install(UpdateOperations::State& state, Shell& shell, const selfupdate::AvailableUpdate& update,
    const ReplyFn& reply)
{
    selfupdate::InstallEvents events{
        .started = [&shell](std::optional<std::uint64_t> length) {
            shell.emit(update_progress_event, json{{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json()}}}}.dump());
        },
        .progress = [&shell](std::uint64_t chunk) {
            shell.emit(update_progress_event, json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}.dump());
        },
        .finished = [&shell] { shell.emit(update_progress_event, json{{"event", "Finished"}}.dump()); },
    };
    auto done = state.settings.install_target.empty()
        ? std::expected<void, std::string>(std::unexpected(std::string("The application's own file could not be found")))
        : selfupdate::download_and_install(state.settings, update, events);
    {
        const std::lock_guard lock(state.mutex);
        state.installing = false;
    }
    if (!done)
        reply(false, json_string(done.error()));
    else
        reply(true, "null");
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
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(state_->mutex);
        workers.swap(state_->workers);
    }
    for (auto& worker : workers)
        worker.join();
}

bool UpdateOperations::answer(Shell& shell, std::string_view operation, const ReplyFn& reply)
{
    if (operation == "restart") {
        reply(true, "null");
        shell.restart();
        return true;
    }
    if (operation == "updater_check") {
        const std::lock_guard lock(state_->mutex);
        state_->workers.emplace_back([state = state_, reply] {
            try {
                check(*state, reply);
            } catch (const std::exception& error) {
                reply(false, json_string(std::string("Update check failed: ") + error.what()));
            } catch (...) {
                reply(false, json_string("Update check failed"));
            }
        });
        return true;
    }
    if (operation != "updater_download_and_install")
        return false;
    const std::lock_guard lock(state_->mutex);
    if (!state_->found) {
        reply(false, json_string("No update has been found to install"));
        return true;
    }
    if (state_->installing) {
        reply(false, json_string("An update is already being installed"));
        return true;
    }
    state_->installing = true;
    state_->workers.emplace_back([state = state_, &shell, update = *state_->found, reply] {
        try {
            download_and_install(*state, shell, update, reply);
        } catch (...) {
            {
                const std::lock_guard relock(state->mutex);
                state->installing = false;
            }
            reply(false, json_string("The update could not be installed"));
        }
    });
    return true;
}

}  // namespace brisklane::shell
