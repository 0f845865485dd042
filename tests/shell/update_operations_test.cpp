/*
 * Plays a whole self-update against a local HTTPS server: a manifest and a signed package are
 * served, and UpdateOperations is asked to check, install and restart as a page would. The order
 * of the calls matters, because installing relies on an update that an earlier check found.
 * Replies may arrive on another thread, so each request gets its own Answer to wait on. Success is
 * judged by the bytes of the installed file, the progress events and the state of the fake shell.
 */
#include "shell/update_operations.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "shell/fake_shell.h"
#include "support/https_server.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"

namespace brisklane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The one answer of a request that may come from another thread.
class Answer {
public:
    // The callback keeps a pointer to this object, so an Answer must stay alive until its request
    // has replied.
    shell::ReplyFn reply()
    {
        return [this](bool ok, std::string text) {
            const std::lock_guard lock(mutex_);
            result_ = {ok, std::move(text)};
            // Notifying under the lock keeps the waiter inside wait() until notify_all is done, so
            // the object cannot be destroyed in the middle of it.
            changed_.notify_all();
        };
    }
    std::pair<bool, std::string> wait()
    {
        std::unique_lock lock(mutex_);
        // The predicate covers a reply that came before the wait began as well as spurious
        // wakeups. After 60 seconds without one, the pair below matches none of the expected
        // answers, so the test fails instead of hanging.
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return result_.has_value(); });
        return result_.value_or(std::pair<bool, std::string>{false, "no answer"});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<bool, std::string>> result_;
};

TEST(UpdateOperations, ChecksInstallsWithProgressEventsAndRestarts)
{
    testing_support::TestAuthority authority;
    testing_support::LocalHttpsServer server(authority);
    const testing_support::MinisignKeys keys;
    testing_support::TempDir dir;
    const fs::path installed = dir.path() / "brisklane";
    std::ofstream(installed) << "old\n";
    const std::string package = "#!/bin/sh\necho new release\n";
    // The signature is made over the very bytes served below, and the size comes from the same
    // string; a package edited in one place would no longer fit its entry.
    const json entry = {{"url", server.url("/brisklane")}, {"signature", core::base64_encode(keys.sign(package, "timestamp:1 file:brisklane version:1.4.0"))}, {"size", package.size()}};
    server.serve("/latest.json", json{{"version", "1.4.0"}, {"notes", "Fixes"}, {"platforms", {{"linux-x86_64", entry}}}}.dump());
    server.serve("/brisklane", testing_support::CannedReply{.body = package, .content_type = "application/octet-stream"});

    selfupdate::SelfUpdateSettings settings;
    settings.endpoint = server.url("/latest.json");
    settings.pubkey = keys.configured_key();
    // Lower than the 1.4.0 in the manifest, so the check has something to offer.
    settings.current_version = "1.3.3";
    settings.platform_key = "linux-x86_64";
    settings.trust.ca_file = authority.ca_file();
    settings.temp_parent = dir.path();
    settings.install_target = installed;
    shell::FakeShell fake;
    shell::UpdateOperations operations(settings);

    // Asked before any check, the install must be refused, and the refusal must not spoil the
    // check and install that follow on the same object.
    Answer early;
    ASSERT_TRUE(operations.answer(fake, "updater_download_and_install", early.reply()));
    EXPECT_EQ(early.wait(), (std::pair<bool, std::string>{false, R"("No update has been found to install")"}));

    Answer check;
    ASSERT_TRUE(operations.answer(fake, "updater_check", check.reply()));
    // The reply is compared as text, which works because nlohmann::json writes object keys in
    // sorted order. The manifest's notes arrive as body, and its download details are not passed
    // on.
    EXPECT_EQ(check.wait(), (std::pair<bool, std::string>{true, R"({"body":"Fixes","version":"1.4.0"})"}));

    Answer install;
    ASSERT_TRUE(operations.answer(fake, "updater_download_and_install", install.reply()));
    EXPECT_EQ(install.wait(), (std::pair<bool, std::string>{true, "null"}));
    std::ifstream in(installed, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), package);
    std::vector<std::string> events;
    for (const auto& event : fake.emitted())
        if (event.name == shell::update_progress_event)
            events.push_back(json::parse(event.payload_json).at("event").get<std::string>());
    // Three events mean at least one between Started and Finished; how many there are is left
    // open.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "Started");
    EXPECT_EQ(events.back(), "Finished");

    // The pages may restart the application but not end it.
    Answer exit_request;
    // False means that the operation was not taken up here, so there is no wait on exit_request,
    // which would run into the timeout.
    EXPECT_FALSE(operations.answer(fake, "exit", exit_request.reply()));
    Answer restart;
    ASSERT_TRUE(operations.answer(fake, "restart", restart.reply()));
    EXPECT_EQ(restart.wait(), (std::pair<bool, std::string>{true, "null"}));
    EXPECT_TRUE(fake.restart_requested());
    EXPECT_EQ(fake.exit_code(), 0);
}

}  // namespace
}  // namespace brisklane
