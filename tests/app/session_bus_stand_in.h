#pragma once  // tests/app/session_bus_stand_in.h: a session bus of the test's own, and desktop services on it that record their calls

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::testing_support {

// A private session bus: a dbus-daemon of its own, ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus();

    // Its address ("unix:abstract=…,guid=…"), or empty when the bus could not be started; `error()` says why.
    [[nodiscard]] const std::string& address() const;
    [[nodiscard]] const std::string& error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One method call as a stand-in received it.
struct ReceivedCall {
    std::string method;
    std::vector<std::string> strings;  // the string arguments, a string array's items in place
    // The local path of every "file://" string, decoded by GLib as a file manager decodes it:
    // the exact bytes the service would act on.
    std::vector<std::string> file_paths;
};

// The interface of a stand-in: its bus name, object path and interface name, the
// introspection XML of that one interface, and each method's reply in GVariant text form
// ("(uint32 1,)"); a method without one replies with no values.
struct StandInSpec {
    std::string bus_name;
    std::string object_path;
    std::string interface_xml;  // "<interface name='…'>…</interface>"
    std::map<std::string, std::string> replies;
};

// Told of each call as it arrives, on the service's own thread, before the call is answered.
using CallObserver = std::function<void(const ReceivedCall&)>;

// A service on `bus_address` that owns `spec.bus_name`, answers the interface's methods from
// its own thread and keeps every call, telling `observer` (when given) of each. Ends with the
// object.
class StandInService {
public:
    StandInService(const std::string& bus_address, StandInSpec spec, CallObserver observer = {});
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;
    ~StandInService();

    // Empty once the name is owned; otherwise why the service could not start.
    [[nodiscard]] const std::string& error() const;

    // The calls of `method` so far, after waiting (at most 30 s) until `count` of them have arrived.
    [[nodiscard]] std::vector<ReceivedCall> wait_for(std::string_view method, std::size_t count) const;
    // Every call so far, without waiting.
    [[nodiscard]] std::vector<ReceivedCall> calls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The local path a "file://" URI names, decoded by GLib as a file manager decodes it; nothing for
// any other text.
[[nodiscard]] std::optional<std::string> path_of_file_uri(const std::string& uri);

// The freedesktop file manager interface (ShowItems, ShowFolders, ShowItemProperties).
[[nodiscard]] StandInSpec file_manager_spec();
// GNOME's previewer (ShowFile, Close).
[[nodiscard]] StandInSpec previewer_spec();

}  // namespace brisklane::testing_support
