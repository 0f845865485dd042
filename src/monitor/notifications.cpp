/*
 * Turns the notification service's callback answers into blocking calls with a time limit. Each
 * request makes its own channel, passes the sending end to the service and waits on the other end,
 * so no answer can reach the wrong request. Posting first settles the permission, asking for it
 * while it is undecided, and only then hands the notification over.
 */
#include "monitor/notifications.h"

#include <condition_variable>
#include <mutex>

#include "core/errcode.h"
#include "core/uuid.h"

namespace brisklane::monitor {
namespace {

// One answer handed from the service's thread to the waiting caller. The state is shared, so
// an answer that comes after the caller stopped waiting lands in it and is simply dropped.
template <typename T>
class Channel {
public:
    Channel() : state_(std::make_shared<State>()) {}

    std::function<void(T)> sender() const
    {
        // Captures the shared state rather than the channel, which lives on the caller's stack and
        // may be gone when the answer comes.
        return [state = state_](T value) {
            {
                std::lock_guard lock(state->mutex);
                if (state->value)
                    return;  // answered twice: the first answer stands
                state->value = std::move(value);
            }
            // Notified after the lock is released, so the woken caller does not run straight into
            // a held mutex.
            state->ready.notify_all();
        };
    }

    std::optional<T> wait(std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(state_->mutex);
        // The predicate covers an answer that arrived before the wait began, as well as spurious
        // wake-ups.
        state_->ready.wait_for(lock, limit, [&] { return state_->value.has_value(); });
        return state_->value;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
    };
    std::shared_ptr<State> state_;
};

}  // namespace

std::string_view permission_name(NotificationPermission permission)
{
    switch (permission) {
    case NotificationPermission::Unknown: return "unknown";
    case NotificationPermission::Denied: return "denied";
    case NotificationPermission::Granted: return "granted";
    case NotificationPermission::Unavailable: return "unavailable";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

NotificationPermission permission_from_status(std::int64_t status)
{
    if (status == 0)
        return NotificationPermission::Unknown;
    if (status == 1)
        return NotificationPermission::Denied;
    return NotificationPermission::Granted;
}

NotificationPermission notification_permission(const Notifications& notifications)
{
    if (!notifications.centre)
        return NotificationPermission::Unavailable;
    Channel<std::int64_t> channel;
    notifications.centre->authorization_status(channel.sender());
    auto status = channel.wait(notifications.wait_limit);
    // A timeout reads as unknown, the same as an undecided permission, so callers go on to ask.
    return status ? permission_from_status(*status) : NotificationPermission::Unknown;
}

NotificationPermission request_notification_authorization(const Notifications& notifications)
{
    if (!notifications.centre)
        return NotificationPermission::Unavailable;
    Channel<bool> channel;
    notifications.centre->request_authorization(channel.sender());
    auto granted = channel.wait(notifications.wait_limit);
    if (!granted)
        return NotificationPermission::Unknown;
    if (*granted)
        return NotificationPermission::Granted;
    // A refusal is not taken as denied outright: the status is read again and decides the answer.
    return notification_permission(notifications);
}

std::expected<void, std::string> post_notification(const Notifications& notifications, std::string_view title,
    std::string_view body)
{
    const std::string plain_body = core::render_plain_error(body);
    if (!notifications.centre)
        return std::unexpected(std::string("notifications unavailable outside the installed app"));
    switch (notification_permission(notifications)) {
    case NotificationPermission::Unknown:
        if (request_notification_authorization(notifications) != NotificationPermission::Granted)
            return std::unexpected(std::string("notification permission not granted"));
        break;
    case NotificationPermission::Denied: return std::unexpected(std::string("notification permission denied"));
    case NotificationPermission::Unavailable:
        return std::unexpected(std::string("notification permission unavailable"));
    case NotificationPermission::Granted: break;
    }
    NotificationRequest request{"brisklane-" + core::uuid_text(core::new_uuid_v4()), std::string(title), plain_body};
    // Two levels of optional: the outer one is empty on a timeout, the inner one is empty on
    // delivery and otherwise holds the service's error text.
    Channel<std::optional<std::string>> channel;
    notifications.centre->add(std::move(request), channel.sender());
    auto answer = channel.wait(notifications.wait_limit);
    if (!answer)
        return std::unexpected(std::string("timed out delivering notification"));
    if (*answer)
        return std::unexpected(**answer);
    return {};
}

NotificationPermission request_notification_permission(const Notifications& notifications)
{
    const auto permission = notification_permission(notifications);
    switch (permission) {
    case NotificationPermission::Granted:
    case NotificationPermission::Unavailable: return permission;
    case NotificationPermission::Denied:
        // The centre exists here, because without one the permission is unavailable and has
        // already been returned.
        notifications.centre->open_settings();
        return permission;
    case NotificationPermission::Unknown: break;
    }
    if (request_notification_authorization(notifications) == NotificationPermission::Granted)
        return NotificationPermission::Granted;
    // Read once more, since the request may have timed out as unknown while the user's decision
    // arrived a moment later.
    return notification_permission(notifications);
}

}  // namespace brisklane::monitor
