#pragma once  // tests/app/registered_commands.h: command bodies reached the way the page reaches them

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_state.h"
#include "app/commands/command_areas.h"
#include "app/dispatcher.h"
#include "core/blocking_pool.h"
#include "support/fake_home.h"

namespace brisklane::app {

// Hands one request to `dispatcher` and waits for the one reply it gives, as (ok, reply text).
inline std::pair<bool, std::string> call_command(const Dispatcher& dispatcher, std::string command, std::string_view args)
{
    std::promise<std::pair<bool, std::string>> answer;
    auto reply = answer.get_future();
    EXPECT_TRUE(dispatcher.dispatch_command(make_invocation(std::move(command), args, "main",
        [&answer](bool ok, std::string text) { answer.set_value({ok, std::move(text)}); })));
    return reply.get();
}

// The real registry behind the real dispatcher, in a temporary home; `call` waits for the one
// reply a command gives, as (ok, reply text).
class RegisteredCommandsTest : public testing::Test {
protected:
    std::pair<bool, std::string> call(std::string command, std::string_view args = "{}")
    {
        return call_command(dispatcher_, std::move(command), args);
    }

    testing_support::FakeHome home_;
    AppState state_;
    core::BlockingPool pool_;
    Dispatcher dispatcher_{state_, nullptr, pool_, make_command_registry()};
};

}  // namespace brisklane::app
