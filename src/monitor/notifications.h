#pragma once  // src/monitor/notifications.h: native notifications, behind the desktop's notification service

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brisklane::monitor {

enum class NotificationPermission : std::uint8_t { Unknown = 0, Denied = 1, Granted = 2, Unavailable = 3 };

// "unknown", "denied", "granted", "unavailable".
[[nodiscard]] std::string_view permission_name(NotificationPermission permission);

// The system's authorisation status: not determined (0) is unknown, denied (1) denied, every
// other value (authorised, provisional, ephemeral, …) granted.
[[nodiscard]] NotificationPermission permission_from_status(std::int64_t status);

// One notification to deliver at once, with the default sound.
struct NotificationRequest {
    std::string id;  // "brisklane-" and a fresh version-4 UUID
    std::string title;
    std::string body;
};

// The desktop's notification service, asynchronous like the system's own: each call answers
// once through its callback, possibly on another thread and possibly late (or never). A late
// answer must be harmless; the callers below stop waiting after their time limit.
class NotificationCentre {
public:
    virtual ~NotificationCentre() = default;
    virtual void authorization_status(std::function<void(std::int64_t status)> done) = 0;
    virtual void request_authorization(std::function<void(bool granted)> done) = 0;
    // Answers nothing on delivery, or the service's description of the failure.
    virtual void add(NotificationRequest request, std::function<void(std::optional<std::string> error)> done) = 0;
    // Shows the system's notification settings for this application; waits for nothing.
    virtual void open_settings() = 0;
};

// The process's way to the service: none when this process has no notification centre, and
// how long each wait for an answer may take.
struct Notifications {
    std::shared_ptr<NotificationCentre> centre;
    std::chrono::milliseconds wait_limit{60'000};
};

// The permission now; unknown when the centre does not answer in time, unavailable without one.
[[nodiscard]] NotificationPermission notification_permission(const Notifications& notifications);

// Asks for permission (the system asks the user only while undecided) and answers the result:
// granted, unknown on no answer, otherwise the permission asked afresh.
[[nodiscard]] NotificationPermission request_notification_authorization(const Notifications& notifications);

// Posts `title` and `body` (its coded message segments shown as their English text), asking for
// permission first while it is undecided. Fails with the finished sentence: "notifications
// unavailable outside the installed app", "notification permission not granted",
// "notification permission denied", "notification permission unavailable", "timed out
// delivering notification", or the service's own description. Blocks for up to three waits.
[[nodiscard]] std::expected<void, std::string> post_notification(const Notifications& notifications,
    std::string_view title, std::string_view body);

// request_notification_permission: granted and unavailable as they are; denied opens the
// settings (the system will not ask again) and answers denied; unknown asks, then answers.
[[nodiscard]] NotificationPermission request_notification_permission(const Notifications& notifications);

// The desktop's service through libnotify, or none when no notification service answers on
// the session bus (a machine without a desktop session).
[[nodiscard]] std::shared_ptr<NotificationCentre> make_desktop_notification_centre();

}  // namespace brisklane::monitor
