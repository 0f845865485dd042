#pragma once  // tests/monitor/fake_centre.h: a notification centre whose answers a test scripts

#include <atomic>
#include <mutex>
#include <vector>

#include "monitor/notifications.h"

namespace brisklane::monitor::testing_fakes {

// Answers at once with the scripted values; `silent` leaves a kind of call unanswered, as a
// system service that hangs would. Records every request.
class FakeCentre final : public NotificationCentre {
public:
    std::int64_t status = 2;               // authorised
    std::optional<std::int64_t> status_after_request;  // the status once the user answered
    bool grant = true;
    std::optional<std::string> delivery_error;
    bool silent_status = false;
    std::atomic<bool> silent_delivery{false};

    void authorization_status(std::function<void(std::int64_t)> done) override
    {
        if (!silent_status)
            done(status);
    }
    void request_authorization(std::function<void(bool)> done) override
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        if (status_after_request)
            status = *status_after_request;
        done(grant);
    }
    void add(NotificationRequest request, std::function<void(std::optional<std::string>)> done) override
    {
        {
            std::lock_guard lock(mutex_);
            posted_.push_back(request);
            pending_ = done;
        }
        if (!silent_delivery)
            done(delivery_error);
    }
    void open_settings() override { ++settings_opened_; }

    std::vector<NotificationRequest> posted() const
    {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    int requests() const { return requests_; }
    int settings_opened() const { return settings_opened_; }
    // Answers the last delivery now, after its caller may have stopped waiting.
    void answer_late() { pending_(std::nullopt); }

private:
    mutable std::mutex mutex_;
    std::vector<NotificationRequest> posted_;
    std::function<void(std::optional<std::string>)> pending_;
    int requests_ = 0;
    int settings_opened_ = 0;
};

}  // namespace brisklane::monitor::testing_fakes
