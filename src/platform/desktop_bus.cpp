#include "platform/desktop_bus.h"

#include "platform/freedesktop_trash.h"
#include "platform/glib_handles.h"

namespace brisklane::platform {
namespace {

struct BusMethod {
    const char* service;
    const char* object_path;
    const char* interface;
    const char* method;
};

constexpr const char* file_manager_service = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";
constexpr const char* previewer_service = "org.gnome.NautilusPreviewer";
constexpr const char* previewer_path = "/org/gnome/NautilusPreviewer";

std::string error_text(GError* raw)
{
    const glib::ErrorPtr error(raw);
    if (!error)
        return "unknown D-Bus failure";
    // "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name … was not provided" keeps
    // only the sentence.
    g_dbus_error_strip_remote_error(error.get());
    return error->message != nullptr ? error->message : "unknown D-Bus failure";
}

// One call on a connection of its own, made and dropped under a main context of its own, so
// the shell's main loop never sees the connection's events. `parameters` may be floating; it is
// consumed either way.
std::expected<void, std::string> call(const BusMethod& target, GVariant* parameters, std::chrono::milliseconds timeout)
{
    const glib::VariantPtr arguments(parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr);
    const glib::OwnMainContext context;
    GError* error = nullptr;
    const glib::TextPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!address)
        return std::unexpected(error_text(error));
    const glib::ObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection)
        return std::unexpected(error_text(error));
    const glib::VariantPtr reply(g_dbus_connection_call_sync(connection.get(), target.service, target.object_path,
        target.interface, target.method, arguments.get(), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(timeout.count()), nullptr, &error));
    (void)g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (!reply)
        return std::unexpected(error_text(error));
    return {};
}

const char* method_name(FileManagerRequest request)
{
    switch (request) {
    case FileManagerRequest::ShowItems: return "ShowItems";
    case FileManagerRequest::ShowFolders: return "ShowFolders";
    case FileManagerRequest::ShowItemProperties: return "ShowItemProperties";
    }
    return "ShowItems";
}

}  // namespace

// The percent-encoding of a trash entry's original path is the one a file URI's path takes.
std::string file_uri(std::string_view path) { return "file://" + encode_trash_path(path); }

std::expected<void, std::string> ask_file_manager(FileManagerRequest request, std::string_view path,
                                                  std::chrono::milliseconds timeout)
{
    const std::string uri = file_uri(path);
    const char* uris[] = {uri.c_str(), nullptr};
    // The second argument is the startup-notification id; an empty one lets the file manager
    // raise its window as it would for any other request.
    return call({file_manager_service, file_manager_path, file_manager_service, method_name(request)},
        g_variant_new("(^ass)", uris, ""), timeout);
}

std::expected<void, std::string> show_preview(std::string_view path, std::chrono::milliseconds timeout)
{
    // No parent window (0), and a second request for the same file keeps the window open
    // rather than toggling it shut.
    return call({previewer_service, previewer_path, previewer_service, "ShowFile"},
        g_variant_new("(sib)", file_uri(path).c_str(), 0, FALSE), timeout);
}

std::expected<void, std::string> close_preview(std::chrono::milliseconds timeout)
{
    return call({previewer_service, previewer_path, previewer_service, "Close"}, nullptr, timeout);
}

}  // namespace brisklane::platform
