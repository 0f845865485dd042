// The desktop's notification service through libnotify. Desktop notification servers have no
// per-application permission: a server that answers on the session bus counts as granted.

#include <libnotify/notify.h>

#include <mutex>

#include "monitor/notifications.h"

namespace brisklane::monitor {
namespace {

constexpr const char* app_name = "Brisklane";

class LibnotifyCentre final : public NotificationCentre {
public:
    void authorization_status(std::function<void(std::int64_t)> done) override { done(2); }
    void request_authorization(std::function<void(bool)> done) override { done(true); }

    void add(NotificationRequest request, std::function<void(std::optional<std::string>)> done) override
    {
        NotifyNotification* note = notify_notification_new(request.title.c_str(), request.body.c_str(), nullptr);
        // The freedesktop name of the ordinary message sound; servers without sound ignore it.
        notify_notification_set_hint(note, "sound-name", g_variant_new_string("message-new-instant"));
        GError* error = nullptr;
        const bool shown = notify_notification_show(note, &error);
        std::optional<std::string> failure;
        if (!shown)
            failure = error != nullptr && error->message != nullptr ? error->message : "notification not shown";
        if (error != nullptr)
            g_error_free(error);
        g_object_unref(note);
        done(std::move(failure));
    }

    // Desktops keep notification settings in their own control centres, with no page per
    // application to open.
    void open_settings() override {}
};

bool server_answers()
{
    static std::once_flag once;
    static bool answered = false;
    std::call_once(once, [] {
        if (!notify_init(app_name))
            return;
        char* name = nullptr;
        char* vendor = nullptr;
        char* version = nullptr;
        char* spec = nullptr;
        answered = notify_get_server_info(&name, &vendor, &version, &spec);
        g_free(name);
        g_free(vendor);
        g_free(version);
        g_free(spec);
    });
    return answered;
}

}  // namespace

std::shared_ptr<NotificationCentre> make_desktop_notification_centre()
{
    if (!server_answers())
        return nullptr;
    return std::make_shared<LibnotifyCentre>();
}

}  // namespace brisklane::monitor
