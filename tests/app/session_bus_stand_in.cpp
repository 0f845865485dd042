/*
 * Runs a real dbus-daemon for a test and puts fake D-Bus services on it that log the method calls
 * they get. The bus object spawns the daemon, reads the address it prints and ends it on
 * destruction; a service given that address connects from a thread with its own GLib main loop. An
 * incoming call is reduced to its strings, shown to the observer, stored under a mutex and then
 * answered, while the test thread can wait on a condition variable for it. Errors met while
 * starting are kept as text for error() rather than thrown.
 */
#include "session_bus_stand_in.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>


namespace brisklane::testing_support {
namespace {

// Everything dbus-daemon prints up to its first line feed: the address, once it listens.
std::string read_line(int fd)
{
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file and a read error also end the line, so the result may be partial, or empty
        // when the daemon exits before printing anything.
        if (got <= 0 || c == '\n')
            return line;
        line.push_back(c);
    }
}

void record_strings(GVariant* value, ReceivedCall& call)
{
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        call.strings.emplace_back(g_variant_get_string(value, nullptr));
        if (auto path = path_of_file_uri(call.strings.back()))
            call.file_paths.push_back(std::move(*path));
        return;
    }
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_TUPLE) && !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
        return;
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
        // Each child comes back with a reference of its own, which has to be dropped after the
        // recursion.
        GVariant* child = g_variant_get_child_value(value, i);
        record_strings(child, call);
        g_variant_unref(child);
    }
}

}  // namespace

struct PrivateSessionBus::Impl {
    std::string address;
    std::string error;
    // Stays -1 unless a daemon was spawned; the destructor relies on that to know whether there is
    // a process to end.
    pid_t pid = -1;
};

PrivateSessionBus::PrivateSessionBus() : impl_(std::make_unique<Impl>())
{
    int out[2];
    // Close-on-exec keeps both pipe ends out of the daemon; only the copy that dup2 places on its
    // standard output survives the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        impl_->error = "no pipe for dbus-daemon";
        return;
    }
    // A socket the daemon names itself: a path in the test's folder can pass the 108 bytes a
    // socket name may hold.
    const std::string listen = "--address=unix:tmpdir=/tmp";
    // The last entry points into `listen`, which therefore has to live until the spawn call
    // returns.
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>("--session"),
        const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), const_cast<char*>("--print-address"),
        const_cast<char*>(listen.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // As root it warns that it cannot raise its descriptor limit, which says nothing about the test.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = ::posix_spawn(&impl_->pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns its error number instead of setting errno, and after a failure the pid
    // it was given holds nothing usable, so it is reset.
    if (failed != 0) {
        impl_->pid = -1;
        ::close(out[0]);
        impl_->error = "dbus-daemon could not start";
        return;
    }
    // Blocks until the daemon has printed its address. The parent's copy of the write end is
    // closed by now, so a daemon that dies early produces end of file here instead of an endless
    // wait.
    impl_->address = read_line(out[0]);
    ::close(out[0]);
    if (impl_->address.empty())
        impl_->error = "the session bus did not come up";
}

PrivateSessionBus::~PrivateSessionBus()
{
    // A pid of 0 or -1 would make kill() signal a whole group of processes instead of one daemon.
    if (impl_->pid <= 0)
        return;
    ::kill(impl_->pid, SIGTERM);
    int status = 0;
    // Waiting reaps the child so that no zombie is left, and the loop resumes when a signal
    // interrupts the wait.
    while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
    }
}

const std::string& PrivateSessionBus::address() const { return impl_->address; }
const std::string& PrivateSessionBus::error() const { return impl_->error; }

// Shared between the test thread and the service thread. The spec, observer, address, context and
// loop are set before the thread starts; `received` and `started` are touched only with `mutex`
// held.
struct StandInService::Impl {
    StandInSpec spec;
    CallObserver observer;
    std::string address;
    std::string error;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread service;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<ReceivedCall> received;
    bool started = false;  // the name is owned, or the attempt ended

    // Runs on the service thread, from the main loop, since the object is registered while
    // `context` is that thread's default.
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        ReceivedCall call{method, {}, {}};
        record_strings(parameters, call);
        // Called without the mutex held, so an observer can itself use calls() without
        // deadlocking.
        if (self->observer)
            self->observer(call);
        {
            // Stored before the reply goes out: a client that already has its answer can count on
            // finding the call in calls().
            const std::lock_guard lock(self->mutex);
            self->received.push_back(std::move(call));
        }
        self->arrived.notify_all();
        const auto reply = self->spec.replies.find(method);
        GVariant* value = reply == self->spec.replies.end()
                              ? nullptr
                              : g_variant_parse(nullptr, reply->second.c_str(), nullptr, nullptr, nullptr);
        // A null value is sent as an empty tuple, which is how a method without an entry in
        // `replies` gets its answer.
        g_dbus_method_invocation_return_value(invocation, value);
    }

    void serve()
    {
        // Has to come before the object is registered, because GDBus delivers method calls to the
        // context that is the thread's default at registration.
        g_main_context_push_thread_default(context);
        GError* failure = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &failure);
        // GLib's parser expects a <node> root around the interface; only the first interface in it
        // is registered below.
        const std::string xml = "<node>" + spec.interface_xml + "</node>";
        GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(xml.c_str(), &failure) : nullptr;
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so no client can find the name
        // and then miss the object. Each step runs only if the one before succeeded, so `failure`
        // holds at most one error.
        if (node != nullptr
            && g_dbus_connection_register_object(connection, spec.object_path.c_str(), node->interfaces[0], &vtable, this,
                   nullptr, &failure)
                != 0) {
            // 4: fail rather than queue behind another owner of the name.
            GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", spec.bus_name.c_str(), 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
            if (reply != nullptr)
                g_variant_unref(reply);
        }
        {
            // The error is written under the same lock as `started`, so the constructor sees both
            // once its wait ends.
            const std::lock_guard lock(mutex);
            if (failure != nullptr)
                error = failure->message;
            started = true;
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

StandInService::StandInService(const std::string& bus_address, StandInSpec spec, CallObserver observer)
    : impl_(std::make_unique<Impl>())
{
    impl_->spec = std::move(spec);
    impl_->observer = std::move(observer);
    impl_->address = bus_address;
    // Without an address there is no thread, loop or context. The object stays usable: calls() is
    // empty, and waiting for one call returns nothing after the 30 s limit.
    if (bus_address.empty()) {
        impl_->error = "no bus";
        return;
    }
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    // The thread keeps a bare pointer to the Impl, which stays valid because the destructor joins
    // before the Impl is freed.
    impl_->service = std::thread([impl = impl_.get()] { impl->serve(); });
    std::unique_lock lock(impl_->mutex);
    // Holds the constructor back until the start attempt has finished, so error() can be read
    // without a lock afterwards.
    impl_->arrived.wait(lock, [&] { return impl_->started; });
}

StandInService::~StandInService()
{
    if (impl_->loop != nullptr) {
        g_main_loop_quit(impl_->loop);
        g_main_context_wakeup(impl_->context);
    }
    // The thread still uses the loop and context, so it must end before either is released. A
    // thread that stopped early on an error needs the join too, as destroying a joinable
    // std::thread terminates the program.
    if (impl_->service.joinable())
        impl_->service.join();
    if (impl_->loop != nullptr)
        g_main_loop_unref(impl_->loop);
    if (impl_->context != nullptr)
        g_main_context_unref(impl_->context);
}

const std::string& StandInService::error() const { return impl_->error; }

std::vector<ReceivedCall> StandInService::wait_for(std::string_view method, std::size_t count) const
{
    // Reads `received`, so it may run only with the mutex held, as it is in the wait's predicate
    // and in the return below.
    const auto of_method = [&] {
        std::vector<ReceivedCall> matching;
        for (const ReceivedCall& call : impl_->received)
            if (call.method == method)
                matching.push_back(call);
        return matching;
    };
    std::unique_lock lock(impl_->mutex);
    // Calls of other methods wake the wait but do not satisfy it. On a timeout the shorter list is
    // returned, and more than `count` calls may come back, so callers should check the size.
    impl_->arrived.wait_for(lock, std::chrono::seconds(30), [&] { return of_method().size() >= count; });
    return of_method();
}

std::vector<ReceivedCall> StandInService::calls() const
{
    const std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::optional<std::string> path_of_file_uri(const std::string& uri)
{
    if (!uri.starts_with("file://"))
        return std::nullopt;
    char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path == nullptr)
        return std::nullopt;
    std::string bytes(path);
    g_free(path);
    return bytes;
}

StandInSpec file_manager_spec()
{
    // All three methods take the same arguments, so a recorded call lists its URIs first and the
    // startup id last.
    const std::string method_args = "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>";
    return {"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "<interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowFolders'>" + method_args + "</method>"
        "<method name='ShowItems'>" + method_args + "</method>"
        "<method name='ShowItemProperties'>" + method_args + "</method>"
        "</interface>",
        {}};
}

StandInSpec previewer_spec()
{
    // Of ShowFile's three arguments only the uri reaches the record; the integer and the boolean
    // are skipped by record_strings.
    return {"org.gnome.NautilusPreviewer", "/org/gnome/NautilusPreviewer",
        "<interface name='org.gnome.NautilusPreviewer'>"
        "<method name='ShowFile'><arg type='s' name='uri' direction='in'/><arg type='i' name='xid' direction='in'/>"
        "<arg type='b' name='closeIfAlreadyShown' direction='in'/></method>"
        "<method name='Close'/>"
        "</interface>",
        {}};
}

}  // namespace brisklane::testing_support
