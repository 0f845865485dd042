// The login manager's inhibitor locks over D-Bus, through GLib's client. Only this file sees
// GLib's headers (see src/CMakeLists.txt).
#include "monitor/sleep_blockers.h"

#include <gio/gio.h>

#include <memory>

namespace brisklane::monitor {
namespace {

// Milliseconds that the ListInhibitors call may wait for its reply.
constexpr int call_timeout_ms = 3000;

struct Unref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
// A GVariant is reference counted but is not a GObject, so g_object_unref must not be used on it.
struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

// An empty address selects the system bus; anything else opens a connection of its own. The
// message-bus flag makes GLib register with the bus, which a call to a named destination needs.
std::unique_ptr<GDBusConnection, Unref> connect(const std::string& bus_address)
{
    GError* raw = nullptr;
    GDBusConnection* bus = nullptr;
    if (bus_address.empty())
        bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw);
    else
        bus = g_dbus_connection_new_for_address_sync(bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw);
    // Takes ownership so the error is freed on return; its text is dropped and a null connection
    // is the failure signal.
    std::unique_ptr<GError, ErrorFree> error(raw);
    return std::unique_ptr<GDBusConnection, Unref>(bus);
}

}  // namespace

// Returns nullopt when the bus or the call fails, but an empty list when the manager answers that
// no locks are held.
std::optional<std::vector<Inhibitor>> read_logind_inhibitors(const std::string& bus_address)
{
    auto bus = connect(bus_address);
    if (!bus)
        return std::nullopt;
    GError* raw = nullptr;
    // Naming the reply type makes GLib reject any other shape as an error, so the unpacking below
    // can rely on the signature.
    std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.login1",
        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors", nullptr,
        G_VARIANT_TYPE("(a(ssssuu))"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &raw));
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (!reply)
        return std::nullopt;
    std::vector<Inhibitor> locks;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a(ssssuu))", &iter);
    const gchar* what = nullptr;
    const gchar* who = nullptr;
    const gchar* why = nullptr;
    const gchar* mode = nullptr;
    guint32 uid = 0;
    guint32 pid = 0;
    // The & forms lend pointers into the reply instead of allocating strings, so they need no
    // freeing but are valid only while the reply lives.
    while (g_variant_iter_next(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid))
        locks.push_back({what, who, why, mode, uid, pid});
    g_variant_iter_free(iter);
    return locks;
}

}  // namespace brisklane::monitor
