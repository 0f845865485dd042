#include "fake_notification_server.h"

#include <gio/gio.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace brisklane::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "</interface></node>";

}  // namespace

struct FakeNotificationServer::Impl {
    testing_support::TempDir folder;
    std::string address;
    std::string error;
    pid_t bus_pid = -1;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread service;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<ReceivedNotification> received;
    bool serving = false;  // the name is owned, or the attempt ended
    std::uint32_t next_id = 1;

    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        const std::string name = method;
        if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "brisklane-tests", "1", "1.2"));
        } else if (name == "GetCapabilities") {
            const char* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "Notify") {
            const char* app = nullptr;
            const char* summary = nullptr;
            const char* body = nullptr;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &summary, &body, nullptr, nullptr, nullptr);
            std::uint32_t id = 0;
            {
                const std::lock_guard lock(self->mutex);
                self->received.push_back({app, summary, body});
                id = self->next_id++;
            }
            self->arrived.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void serve()
    {
        g_main_context_push_thread_default(context);
        GError* failure = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &failure);
        GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(kIntrospection, &failure) : nullptr;
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        if (node != nullptr
            && g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable,
                   this, nullptr, &failure)
                != 0) {
            GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
            if (reply != nullptr)
                g_variant_unref(reply);
        }
        {
            const std::lock_guard lock(mutex);
            if (failure != nullptr)
                error = failure->message;
            serving = true;
        }
        arrived.notify_all();
        if (failure != nullptr)
            g_error_free(failure);
        else
            g_main_loop_run(loop);
        if (node != nullptr)
            g_dbus_node_info_unref(node);
        if (connection != nullptr)
            g_object_unref(connection);
        g_main_context_pop_thread_default(context);
    }
};

FakeNotificationServer::FakeNotificationServer() : impl_(std::make_unique<Impl>())
{
    const fs::path socket = impl_->folder.path() / "bus";
    const std::string listen = "--address=unix:path=" + socket.string();
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
        const_cast<char*>("--nopidfile"), const_cast<char*>(listen.c_str()), nullptr};
    if (::posix_spawn(&impl_->bus_pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        impl_->bus_pid = -1;
        impl_->error = "dbus-daemon could not start";
        return;
    }
    // The bus answers once its socket is there: wait for that, within a bound for a broken start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(socket)) {
        impl_->error = "the session bus did not come up";
        return;
    }
    impl_->address = "unix:path=" + socket.string();
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->service = std::thread([impl = impl_.get()] { impl->serve(); });
    std::unique_lock lock(impl_->mutex);
    impl_->arrived.wait(lock, [&] { return impl_->serving; });
    if (!impl_->error.empty())
        impl_->address.clear();
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (impl_->loop != nullptr) {
        g_main_loop_quit(impl_->loop);
        g_main_context_wakeup(impl_->context);
    }
    if (impl_->service.joinable())
        impl_->service.join();
    if (impl_->loop != nullptr)
        g_main_loop_unref(impl_->loop);
    if (impl_->context != nullptr)
        g_main_context_unref(impl_->context);
    if (impl_->bus_pid > 0) {
        ::kill(impl_->bus_pid, SIGTERM);
        int status = 0;
        while (::waitpid(impl_->bus_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

const std::string& FakeNotificationServer::bus_address() const
{
    return impl_->address;
}

const std::string& FakeNotificationServer::error() const
{
    return impl_->error;
}

std::vector<ReceivedNotification> FakeNotificationServer::wait_for(std::size_t count) const
{
    std::unique_lock lock(impl_->mutex);
    impl_->arrived.wait_for(lock, std::chrono::seconds(30), [&] { return impl_->received.size() >= count; });
    return impl_->received;
}

}  // namespace brisklane::testing_support
