/*
 * Runs the achievements service against a local HTTPS server and checks what it sends, what it
 * stores and which word it answers on failure. Most tests follow one path: write a store file,
 * record badges or scans, call the service, then compare the posted body with the store and the
 * credentials read back. The token has its own path, from the reply or an old store file into the
 * credential store and from there into the next request. Store and clock are shared between the
 * test and the service, so the store has to be written before the call that is meant to read it.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "achievements/device_fingerprint.h"
#include "service_fixture.h"
#include "support/error_of.h"

namespace brisklane::achievements {
namespace {

using fixtures::ServiceWorld;
using testing_support::CannedReply;
using testing_support::error_of;
using Posted = testing_support::LocalHttpsServer::Posted;

// Expected in each request body. It matches only because the fixture's machine-id file holds this
// same id, which the first test confirms.
const std::string kFingerprint = fingerprint_from_machine_id("0123456789abcdef0123456789abcdef");

// Holds the reply of one request until the test lets it go, so the test can act while the
// check-in waits for the network.
struct HeldReply {
    std::promise<void> arrived;
    std::promise<void> release;
    // Initialised from the promise above it, so it must stay declared after `release`. Being a
    // shared future, it can be waited on more than once.
    std::shared_future<void> released = release.get_future().share();
};

// `extra` is pasted inside the progress object right after `total_days`, so it must bring its own
// leading comma. With `,"scanned_today":true` the object becomes
// `{"total_days":1,"scanned_today":true}`.
std::string reply_body(std::string_view earned = "[]", std::string_view extra = "")
{
    return R"({"earned":)" + std::string(earned) + R"(,"progress":{"total_days":1)" + std::string(extra) +
           R"(},"token":"tok-1"})";
}

// No check-in day is set, so even an unforced check-in is due with this store.
Store opted_in_store()
{
    Store s;
    s.opted_in = true;
    return s;
}

TEST(Fingerprint, IsAKeyedHashOfTheMachineIdInUuidShape)
{
    ServiceWorld world;
    auto got = world.service->device_fingerprint();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, kFingerprint);
    EXPECT_TRUE(std::regex_match(*got, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << *got;
    EXPECT_EQ(got->find("0123456789abcdef"), std::string::npos) << "the machine id itself never leaves";
    // One changed hex digit at the end of the id must give another fingerprint.
    EXPECT_NE(fingerprint_from_machine_id("0123456789abcdef0123456789abcdee"), kFingerprint);

    ServiceWorld without;
    // Removed before the first request for a fingerprint. The check-in below is forced and opted
    // in, so the lacking id is the only thing left that can stop it.
    std::filesystem::remove(without.dir.path() / "root/etc/machine-id");
    without.store(opted_in_store());
    EXPECT_EQ(error_of(without.service->checkin(true)), "no_fingerprint");
    EXPECT_TRUE(without.server.posts().empty());
}

TEST(Checkin, SendsOnlyWhenDue)
{
    ServiceWorld world;
    world.server.on_post("/achievements/checkin", [](const Posted&) { return CannedReply{.body = reply_body()}; });
    Store s = opted_in_store();
    // Today's check-in is done and no scan is pending, which together make an unforced check-in
    // not due.
    s.last_checkin_day = world.today();
    world.store(s);
    const auto stored = std::filesystem::last_write_time(world.file());
    // Moves the file time back an hour, so that a rewrite shows even where it would land within
    // the same clock tick as the first write.
    std::filesystem::last_write_time(world.file(), stored - std::chrono::hours(1));
    ASSERT_TRUE(world.service->checkin(false));
    EXPECT_TRUE(world.server.posts().empty()) << "checked in today, nothing to report";
    EXPECT_EQ(std::filesystem::last_write_time(world.file()), stored - std::chrono::hours(1))
        << "a check-in that changes nothing leaves the file alone";

    // `true` forces the exchange although today's check-in is already done.
    ASSERT_TRUE(world.service->checkin(true));
    ASSERT_EQ(world.server.posts().size(), 1u);
    const Posted sent = world.server.posts()[0];
    // Compared as a whole string: with nothing to report the badge list is sent empty, while the
    // scan and the token are left out rather than sent as null.
    EXPECT_EQ(sent.body, R"({"fingerprint":")" + kFingerprint + R"(","badges":[]})");
    EXPECT_EQ(sent.content_type, "application/json");
    EXPECT_EQ(sent.user_agent, "Brisklane/1.3.3");

    // Forcing does not override the missing opt-in. The call still succeeds, so callers need not
    // check the flag first.
    ServiceWorld not_opted;
    ASSERT_TRUE(not_opted.service->checkin(true));
    EXPECT_TRUE(not_opted.server.posts().empty()) << "without opting in nothing leaves the machine";
}

TEST(Checkin, DropsAStalePendingScanUnreported)
{
    ServiceWorld world;
    world.server.on_post("/achievements/checkin", [](const Posted&) { return CannedReply{.body = reply_body()}; });
    Store s = opted_in_store();
    s.last_checkin_day = world.today();
    // The pending scan belongs to yesterday while the check-in day is today. The old scan must
    // neither make a check-in due nor wait to be sent as if it were today's, so it is erased even
    // though no request goes out.
    s.scans_day = world.today() - 1;
    s.scans_today = 4;
    s.pending_scan = ScanTotals{1, 2, 3};
    world.store(s);
    ASSERT_TRUE(world.service->checkin(false));
    EXPECT_TRUE(world.server.posts().empty());
    EXPECT_FALSE(world.stored().pending_scan);
}

TEST(Checkin, ReportsTheLatestScanAndMergesTheReply)
{
    ServiceWorld world;
    world.server.on_post("/achievements/checkin", [](const Posted&) {
        return CannedReply{.body = reply_body("[4,29]")};
    });
    Store s = opted_in_store();
    // Badge 4 is already known from the service with time 77. The reply names it again, and the
    // merge must keep 77 and give only the new badge 29 the current time.
    s.server_seen = {{4, 77}};
    world.store(s);
    ASSERT_TRUE(world.service->record_achievement(4));
    // The scans are {1,10,1}, {2,20,2} and {3,30,3}. The body below carries the last one, not the
    // sum of 6 files and 60 bytes, and its `count` of 3 is the number of scans today.
    for (std::uint64_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(world.service->record_achievement_scan({n, n * 10, std::uint32_t(n)}));

    auto summary = world.service->checkin(false);
    ASSERT_TRUE(summary) << summary.error();
    ASSERT_EQ(world.server.posts().size(), 1u);
    EXPECT_EQ(world.server.posts()[0].body, R"({"fingerprint":")" + kFingerprint +
                                                R"(","scan":{"files":3,"bytes":30,"secs":3,"count":3},"badges":[4]})");
    const Store after = world.stored();
    EXPECT_FALSE(after.pending_scan);
    // The reply says nothing about a scan today, so this day comes from the scan that was just
    // reported.
    EXPECT_EQ(after.scan_days, (std::vector<DayNumber>{world.today()}));
    EXPECT_TRUE(after.unsent.empty());
    EXPECT_EQ(after.server_seen, (std::map<BadgeId, std::int64_t>{{4, 77}, {29, world.clock->load()}}));
    EXPECT_EQ(after.last_checkin_day, world.today());
    EXPECT_TRUE(summary->streak.today);
    EXPECT_FALSE(summary->server->token) << "the page never sees the token";

    EXPECT_EQ(world.credentials->load().value(), "tok-1");
    // The key stays in the file with a null value, so the file alone cannot show that a token
    // exists. The credential store holds it.
    EXPECT_NE(core::read_file(world.file()).value().find(R"("token":null)"), std::string::npos);
    EXPECT_EQ(core::read_file(world.file()).value().find("tok-1"), std::string::npos) << "no token in clear";

    ASSERT_TRUE(world.service->checkin(true));
    // The second request picks the token up from the credential store, which closes the circle
    // from reply to request.
    EXPECT_NE(world.server.posts()[1].body.find(R"("token":"tok-1")"), std::string::npos);
}

TEST(Checkin, KeepsWhatWasRecordedDuringTheExchange)
{
    ServiceWorld world;
    HeldReply held;
    world.server.on_post("/achievements/checkin", [&](const Posted&) {
        // A promise can be set only once, so this handler serves exactly one request.
        held.arrived.set_value();
        held.released.wait();
        return CannedReply{.body = reply_body()};
    });
    world.store(opted_in_store());
    ASSERT_TRUE(world.service->record_achievement(4));
    ASSERT_TRUE(world.service->record_achievement_scan({1, 1, 1}));

    // Runs on its own thread because the handler blocks the exchange until `release` is set.
    auto checkin = std::async(std::launch::async, [&] { return world.service->checkin(false); });
    // Once the request has arrived its content is fixed: badge 4 and scan {1,1,1}. What is
    // recorded from here on cannot be part of it.
    held.arrived.get_future().wait();
    // The store lock is free while the check-in waits for the service.
    ASSERT_TRUE(world.service->record_achievement(9));
    // Differs from the scan in flight, so the service can tell that the pending scan is no longer
    // the one it sent.
    ASSERT_TRUE(world.service->record_achievement_scan({2, 2, 2}));
    held.release.set_value();
    auto summary = checkin.get();
    ASSERT_TRUE(summary) << summary.error();

    const Store after = world.stored();
    // Only what was sent may be taken off the list. Clearing the whole list after the reply, or
    // saving the store as it was before the request, would lose badge 9.
    EXPECT_EQ(after.unsent, (std::vector<BadgeId>{9}));
    EXPECT_EQ(after.pending_scan, (ScanTotals{2, 2, 2}));
    EXPECT_TRUE(summary->streak.waiting);
}

// No scan is recorded on this machine. The day is marked solely because the reply says so, for
// example after a scan made elsewhere under the same token.
TEST(Checkin, MarksTodayWhenTheServiceSaysScannedToday)
{
    ServiceWorld world;
    world.server.on_post("/achievements/checkin", [](const Posted&) {
        return CannedReply{.body = reply_body("[]", R"(,"scanned_today":true)")};
    });
    world.store(opted_in_store());
    ASSERT_TRUE(world.service->checkin(false));
    EXPECT_EQ(world.stored().scan_days, (std::vector<DayNumber>{world.today()}));
}

// Both calls find a check-in due if they look at the store at the same moment. They have to take
// turns over the whole exchange: the later one then sees today's check-in day and succeeds without
// sending.
TEST(Checkin, TwoSyncsAtOnceSendOnce)
{
    ServiceWorld world;
    world.server.on_post("/achievements/checkin", [](const Posted&) { return CannedReply{.body = reply_body()}; });
    world.store(opted_in_store());
    auto first = std::async(std::launch::async, [&] { return world.service->checkin(false); });
    auto second = std::async(std::launch::async, [&] { return world.service->checkin(false); });
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(world.server.posts().size(), 1u);
}

// One bad reply and the error word that the check-in must answer for it. The name doubles as the
// test name, so it may hold only letters, digits and underscores.
struct FailureCase {
    const char* name;
    CannedReply reply;
    const char* answer;
};
// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
class CheckinFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CheckinFailure, AnswersTheWordAndKeepsTheState)
{
    ServiceWorld world;
    // The reply is copied into the handler, so the server's thread does not have to ask for the
    // test parameter.
    world.server.on_post("/achievements/checkin", [reply = GetParam().reply](const Posted&) { return reply; });
    // A valid reply waits at the redirect target. If the client followed the redirect, the
    // check-in could succeed and the case would fail.
    world.server.serve("/elsewhere", reply_body());
    Store s = opted_in_store();
    // An older check-in day makes the request due and lets the comparison below show that a
    // failure does not advance it.
    s.last_checkin_day = world.today() - 3;
    world.store(s);
    ASSERT_TRUE(world.service->record_achievement(7));
    ASSERT_TRUE(world.service->record_achievement_scan({5, 6, 7}));
    // Taken after the badge and the scan were recorded, so equality proves that both are still
    // waiting for the next attempt.
    const Store before = world.stored();

    EXPECT_EQ(error_of(world.service->checkin(false)), GetParam().answer);
    EXPECT_EQ(world.stored(), before);
    EXPECT_EQ(world.server.targets().size(), 1u) << "a redirect is never followed";
}

// Status 429 decides without a look at the body. Otherwise a refusal passes on the `error` word of
// a body that is valid JSON as a whole, so text after the object turns the answer into "server",
// as does a 200 whose `earned` is not a list. A body of 16,385 bytes, one past the limit, counts
// as a broken transfer and gives "offline".
INSTANTIATE_TEST_SUITE_P(Replies, CheckinFailure, ::testing::Values(
    FailureCase{"rate_limited", {.status = 429, .body = "slow down"}, "rate_limited"},
    FailureCase{"error_word", {.status = 400, .body = R"({"error":"bad_token","x":1})"}, "bad_token"},
    FailureCase{"error_word_then_text", {.status = 400, .body = R"({"error":"w"} x)"}, "server"},
    FailureCase{"error_lacking", {.status = 400, .body = R"({"message":"no"})"}, "server"},
    FailureCase{"html_500", {.status = 500, .body = "<html>down</html>", .content_type = "text/html"}, "server"},
    FailureCase{"redirect", {.status = 302, .body = "", .location = "/elsewhere"}, "server"},
    FailureCase{"ok_not_a_status", {.status = 200, .body = R"({"earned":"all"})"}, "server"},
    FailureCase{"ok_body_too_long", {.status = 200, .body = std::string(16'385, ' ')}, "offline"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Checkin, AcceptsABodyOfExactlyTheLimit)
{
    ServiceWorld world;
    std::string body = reply_body();
    // Pads with blanks, which JSON permits after the value, so the length is the only unusual
    // thing about this reply.
    body.resize(16'384, ' ');
    world.server.on_post("/achievements/checkin", [body](const Posted&) { return CannedReply{.body = body}; });
    world.store(opted_in_store());
    // `error_of` gives "(succeeded)" for a result without an error, so a failure here prints its
    // word.
    EXPECT_EQ(error_of(world.service->checkin(true)), "(succeeded)");
}

TEST(Checkin, PlainHttpBaseSendsNothing)
{
    // Nothing is expected to listen on this port, so an attempt to connect would answer "offline".
    // The word "server" shows that the scheme was refused before that, and a blank base is treated
    // the same way.
    ServiceWorld world("http://127.0.0.1:1");
    world.store(opted_in_store());
    EXPECT_EQ(error_of(world.service->checkin(true)), "server");
    ServiceWorld blank("   ");
    blank.store(opted_in_store());
    EXPECT_EQ(error_of(blank.service->checkin(true)), "server");
    EXPECT_TRUE(world.server.targets().empty());
}

TEST(Checkin, UnreachableOrUntrustedServiceIsOffline)
{
    ServiceWorld closed("https://127.0.0.1:1");
    closed.store(opted_in_store());
    EXPECT_EQ(error_of(closed.service->checkin(true)), "offline");

    // A server whose certificate another authority signed is refused: verification is on.
    ServiceWorld world;
    // A second authority signs the certificate of `stranger`, while `pointed` trusts only the one
    // of its own fixture. The handshake fails before a request is written, so no post arrives.
    testing_support::TestAuthority other;
    testing_support::LocalHttpsServer stranger(other);
    stranger.on_post("/achievements/checkin", [](const Posted&) { return CannedReply{.body = reply_body()}; });
    ServiceWorld pointed(stranger.origin());
    pointed.store(opted_in_store());
    EXPECT_EQ(error_of(pointed.service->checkin(true)), "offline");
    EXPECT_TRUE(stranger.posts().empty());
}

TEST(Checkin, AReplyPastTheTimeLimitIsOffline)
{
    testing_support::TestAuthority authority;
    testing_support::LocalHttpsServer server(authority);
    HeldReply held;
    server.on_post("/achievements/checkin", [&](const Posted&) {
        held.released.wait();
        return CannedReply{.body = reply_body()};
    });
    ServiceWorld world(server.origin());
    // Built by hand to shorten the timeout to 200 ms. It uses the data folder and system root of
    // `world`, so the store written through the fixture is the one `quick` reads, and the machine
    // id is found.
    AchievementsEnvironment env;
    env.data_dir = [&] { return std::expected<std::filesystem::path, std::string>(world.dir.path() / "data"); };
    env.web.api_base = server.origin();
    env.web.trust.ca_file = authority.ca_file();
    env.web.request_timeout_ms = 200;
    env.system_root = world.dir.path() / "root";
    AchievementsService quick(std::move(env), std::make_unique<MemoryCredentialStore>());
    world.store(opted_in_store());
    EXPECT_EQ(error_of(quick.checkin(true)), "offline");
    // Frees the handler, which is still blocked in its wait after the client has given up.
    held.release.set_value();
}

// The choice is saved before the first check-in is tried, and the failure is reported without
// taking it back.
TEST(OptIn, StandsWhenTheFirstCheckinFails)
{
    ServiceWorld world("https://127.0.0.1:1");
    EXPECT_EQ(error_of(world.service->set_opt_in(true)), "offline");
    EXPECT_TRUE(world.service->get_achievements().opted_in);
}

// Opting out succeeds on this machine even when the service cannot be told. The failed request
// shows up only in `forget_failed`, so callers must look at that member and not just at the
// result.
TEST(OptOut, ReportsAForgetThatDidNotReachTheService)
{
    ServiceWorld world("https://127.0.0.1:1");
    world.store(opted_in_store());
    ASSERT_TRUE(world.credentials->save("tok-1"));
    auto got = world.service->set_opt_in(false);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["opted_in"], false);
    EXPECT_EQ((*got)["forget_failed"], true);
    EXPECT_EQ(world.credentials->load().value(), "tok-1") << "kept, so a later opt-out can ask again";
    EXPECT_FALSE(world.stored().opted_in);
}

TEST(OptOut, ConfirmedForgetClearsTheServiceState)
{
    ServiceWorld world;
    // A 204 has no body, so the status alone must count as the confirmation.
    world.server.on_post("/achievements/forget", [](const Posted&) { return CannedReply{.status = 204}; });
    Store s = opted_in_store();
    // Neither badge is in `unsent` here. After the forget both are, because the service no longer
    // knows them and a later opt-in has to report them again.
    s.badges = {{3, 1}, {12, 2}};
    s.server = ServerStatus{};
    s.last_checkin_day = 5;
    s.scan_days = {world.today()};
    s.pending_scan = ScanTotals{1, 1, 1};
    world.store(s);
    ASSERT_TRUE(world.credentials->save("tok-1"));

    auto got = world.service->set_opt_in(false);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["forget_failed"], false);
    ASSERT_EQ(world.server.posts().size(), 1u);
    EXPECT_EQ(world.server.posts()[0].body, R"({"fingerprint":")" + kFingerprint + R"(","token":"tok-1"})");
    const Store after = world.stored();
    EXPECT_FALSE(world.credentials->load().value());
    EXPECT_FALSE(after.server);
    EXPECT_FALSE(after.last_checkin_day);
    EXPECT_TRUE(after.scan_days.empty());
    EXPECT_EQ(after.unsent, (std::vector<BadgeId>{3, 12}));
    // The scan was never reported, so it is local data and outlives the forget.
    EXPECT_TRUE(after.pending_scan);
}

TEST(Checkin, MovesATokenKeptInClearToTheCredentialStore)
{
    ServiceWorld world;
    // The reply carries no token, which must not be read as an order to erase the stored one.
    world.server.on_post("/achievements/checkin", [](const Posted&) { return CannedReply{.body = R"({"earned":[]})"}; });
    std::filesystem::create_directories(world.file().parent_path());
    // Written as raw text to stand for a store that still has its token in the file. Members that
    // are left out take their defaults.
    std::ofstream(world.file()) << R"({"opted_in":true,"token":"old-clear"})";
    // Any badge would do: the point is that a local command which saves the store moves the token
    // too, without a check-in.
    ASSERT_TRUE(world.service->record_achievement(3));
    EXPECT_EQ(core::read_file(world.file()).value().find("old-clear"), std::string::npos);
    EXPECT_EQ(world.credentials->load().value(), "old-clear");
    ASSERT_TRUE(world.service->checkin(true));
    EXPECT_NE(world.server.posts().at(0).body.find(R"("token":"old-clear")"), std::string::npos)
        << "a reply without a token keeps the stored one";
    EXPECT_EQ(world.credentials->load().value(), "old-clear");
}

TEST(TokenKeeper, KeepsTheTokenInProcessWhenTheStoreFails)
{
    // Every operation fails, so whatever the keeper returns below can come only from its own
    // memory.
    struct BrokenStore final : CredentialStore {
        std::expected<std::optional<std::string>, std::string> load() override { return std::unexpected("no bus"); }
        std::expected<void, std::string> save(const std::string&) override { return std::unexpected("no bus"); }
        std::expected<void, std::string> erase() override { return std::unexpected("no bus"); }
    };
    TokenKeeper keeper(std::make_unique<BrokenStore>());
    EXPECT_FALSE(keeper.load());
    keeper.save("tok");
    EXPECT_EQ(keeper.load(), "tok");
    // Saving nothing must also drop the copy in memory, although the erase in the store fails.
    // Otherwise a forgotten token would come back on the next load.
    keeper.save(std::nullopt);
    EXPECT_FALSE(keeper.load());
}

}  // namespace
}  // namespace brisklane::achievements
