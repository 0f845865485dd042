#pragma once  // src/shell/update_operations.h: the shell's updater and process operations

#include <memory>
#include <string_view>

#include "selfupdate/self_update.h"
#include "shell/shell.h"

namespace brisklane::shell {

// The event that carries a download's progress to the pages:
// {"event": "Started", "data": {"contentLength": number | null}},
// {"event": "Progress", "data": {"chunkLength": number}} and {"event": "Finished"}.
inline constexpr std::string_view update_progress_event = "updater://progress";

// The updater settings of this build: the configured endpoint and key, the running version,
// and the executable itself as the install target.
[[nodiscard]] selfupdate::SelfUpdateSettings configured_update_settings();

// Answers the operations
//   updater_check {}                -> {"version", "body"} of a strictly newer release, or null
//   updater_download_and_install {} -> null once the release last found is installed; progress
//                                      goes out as update_progress_event
//   restart {}                      -> null; the shell's loop ends and the application starts again
// The two updater operations run on a thread of their own and answer from there; one
// download-and-install runs at a time. Nothing else (process exit in particular) is answered.
// The shell must outlive the object; a check or download still running when the object goes
// carries on unseen (it never holds up quitting) and neither answers nor emits any more.
class UpdateOperations {
public:
    explicit UpdateOperations(selfupdate::SelfUpdateSettings settings);
    ~UpdateOperations();
    UpdateOperations(const UpdateOperations&) = delete;
    UpdateOperations& operator=(const UpdateOperations&) = delete;

    // True when `operation` is one of the above and `reply` has been or will be called.
    bool answer(Shell& shell, std::string_view operation, const ReplyFn& reply);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace brisklane::shell
