/*
 * Stands in for a desktop notification service on a bus of its own, so tests can read back what
 * was sent. The spec gives the interface and canned replies, the service records incoming calls,
 * and wait_for turns the recorded Notify calls into notifications. Callers should look at error()
 * first, because the address stays empty when the service did not start.
 */
#include "fake_notification_server.h"

namespace brisklane::testing_support {
namespace {

StandInSpec notification_spec()
{
    // Every Notify gets the same id, 1, so ids cannot tell notifications apart.
    return {"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "<interface name='org.freedesktop.Notifications'>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "</interface>",
        {{"GetServerInformation", "('fake', 'brisklane-tests', '1', '1.2')"}, {"GetCapabilities", "(['body'],)"},
            {"Notify", "(uint32 1,)"}}};
}

}  // namespace

FakeNotificationServer::FakeNotificationServer() : service_(bus_.address(), notification_spec())
{
    if (service_.error().empty())
        address_ = bus_.address();
}

const std::string& FakeNotificationServer::bus_address() const { return address_; }

const std::string& FakeNotificationServer::error() const
{
    // A bus error takes precedence, since the service depends on the bus address.
    return bus_.error().empty() ? service_.error() : bus_.error();
}

std::vector<ReceivedNotification> FakeNotificationServer::wait_for(std::size_t count) const
{
    std::vector<ReceivedNotification> notifications;
    // Calls with fewer than four strings are skipped, so the result can be shorter than count.
    // Index 1, the icon, is left out.
    for (const ReceivedCall& call : service_.wait_for("Notify", count)) {
        // Notify(app_name, replaces_id, icon, summary, body, actions, hints, timeout): the
        // strings are the name, the icon, the summary, the body, then the actions.
        if (call.strings.size() >= 4)
            notifications.push_back({call.strings[0], call.strings[2], call.strings[3]});
    }
    return notifications;
}

}  // namespace brisklane::testing_support
