#pragma once  // tests/app/fake_notification_server.h: a desktop notification service on a session bus of the test's own

#include <cstddef>
#include <string>
#include <vector>

#include "session_bus_stand_in.h"

namespace brisklane::testing_support {

// One notification as the service received it.
struct ReceivedNotification {
    std::string app_name;
    std::string summary;
    std::string body;
};

// A private session bus with a stand-in for the freedesktop notification service on it,
// answering as a desktop's would and keeping what it is sent. Everything ends with the object:
// the service's thread, the bus and its folder.
class FakeNotificationServer {
public:
    FakeNotificationServer();

    // Empty when the bus or the service could not be started; `error()` says why.
    [[nodiscard]] const std::string& bus_address() const;
    [[nodiscard]] const std::string& error() const;

    // What arrived so far, after waiting (at most 30 s) until `count` notifications have.
    [[nodiscard]] std::vector<ReceivedNotification> wait_for(std::size_t count) const;

private:
    PrivateSessionBus bus_;
    StandInService service_;
    std::string address_;  // the bus's, once the service runs on it
};

}  // namespace brisklane::testing_support
