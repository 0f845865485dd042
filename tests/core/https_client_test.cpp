/*
 * Runs HTTPS requests against a local server whose certificate comes from an authority made for
 * the test. Each request names its limits and the trust to check against, so the tests can vary
 * one and keep the other. They cover GET, download into a file and JSON POST, which differ in how
 * they treat redirects and error statuses, and end with the percent encoding of text.
 */
#include "core/https_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/https_server.h"
#include "support/temp_dir.h"

namespace brisklane::core {
namespace {

using testing_support::CannedReply;
using testing_support::LocalHttpsServer;
using testing_support::TestAuthority;

// A stalled request fails after ten seconds instead of hanging the run. The size bound is
// inclusive, as the bodies of 1000 and 1001 bytes below show.
constexpr HttpsLimits kLimits{.timeout = std::chrono::seconds(10), .max_bytes = 1000};

// The order of the members matters: C++ builds them from top to bottom, and both the server and
// the trust need the authority.
class HttpsClient : public testing::Test {
protected:
    TestAuthority authority;
    LocalHttpsServer server{authority};
    HttpsTrust trust{authority.ca_file()};
};

TEST_F(HttpsClient, FetchesFromAServerTheTrustedAuthoritySigned)
{
    server.serve("/feed.xml", "<rss/>");
    auto body = https_get(server.url("/feed.xml"), kLimits, trust);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, "<rss/>");
}

// Without the test's authority the same server is a stranger: verification is never switched off.
TEST_F(HttpsClient, RefusesAServerNoTrustedAuthoritySigned)
{
    server.serve("/feed.xml", "<rss/>");
    // A valid authority that did not sign this server's certificate. The error must speak of the
    // certificate, so a refusal for some other reason does not pass.
    const TestAuthority other;
    auto body = https_get(server.url("/feed.xml"), kLimits, HttpsTrust{other.ca_file()});
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("certificate"), std::string::npos) << body.error();
    EXPECT_FALSE(https_get(server.url("/feed.xml"), kLimits, HttpsTrust{}));
}

TEST_F(HttpsClient, FollowsRedirectsOnlyToHttps)
{
    server.serve("/moved", CannedReply{.status = 302, .location = server.url("/feed.xml")});
    server.serve("/to-plain", CannedReply{.status = 302, .location = "http://127.0.0.1:1/feed.xml"});
    server.serve("/feed.xml", "<rss/>");
    // value_or turns an error into the text "failed", so the comparison fails cleanly instead of
    // reading a missing value.
    EXPECT_EQ(https_get(server.url("/moved"), kLimits, trust).value_or("failed"), "<rss/>");
    EXPECT_FALSE(https_get(server.url("/to-plain"), kLimits, trust));
    EXPECT_FALSE(https_get("http://127.0.0.1:1/feed.xml", kLimits, trust));
}

TEST_F(HttpsClient, FailsOnHttpErrorsAndOverlongBodies)
{
    server.serve("/big", std::string(1001, 'x'));
    server.serve("/exact", std::string(1000, 'x'));
    auto missing = https_get(server.url("/nothing-here"), kLimits, trust);
    ASSERT_FALSE(missing);
    // GET treats an error status as a failure and names it in the error text, unlike the POST
    // below, which hands the status back.
    EXPECT_NE(missing.error().find("404"), std::string::npos) << missing.error();
    EXPECT_FALSE(https_get(server.url("/big"), kLimits, trust));
    EXPECT_TRUE(https_get(server.url("/exact"), kLimits, trust));
}

TEST_F(HttpsClient, DownloadsIntoANewFileOnly)
{
    const testing_support::TempDir dir;
    server.serve("/Tool.zip", CannedReply{.body = "PK\x03\x04zip", .content_type = "application/zip"});
    // ASSERT, because the file must exist for the read that follows and for the second download,
    // which has to fail on it.
    ASSERT_TRUE(https_download(server.url("/Tool.zip"), dir.path() / "download.zip", kLimits, trust));
    std::ifstream in(dir.path() / "download.zip", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "PK\x03\x04zip");
    // An entry already there (another program's file, a planted link) is never written through.
    EXPECT_FALSE(https_download(server.url("/Tool.zip"), dir.path() / "download.zip", kLimits, trust));
}

// A POST sends its JSON as such, answers error statuses with their bodies (a service says why
// there), stays at its address and is held to the same limits as a GET.
TEST_F(HttpsClient, PostsJsonAndAnswersEveryStatusWithoutFollowingRedirects)
{
    server.on_post("/checkin", [](const LocalHttpsServer::Posted&) { return CannedReply{.status = 403, .body = R"({"error":"banned"})"}; });
    // Status 307 asks a client to repeat the POST at the new address, so a client that followed it
    // would post to /checkin again.
    server.on_post("/moved", [&](const LocalHttpsServer::Posted&) { return CannedReply{.status = 307, .location = server.url("/checkin")}; });
    server.on_post("/big", [](const LocalHttpsServer::Posted&) { return CannedReply{.body = std::string(1001, 'x')}; });

    auto refused = https_post_json(server.url("/checkin"), R"({"n":1})", "Brisklane/1.0", kLimits, trust);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, R"({"error":"banned"})");
    ASSERT_EQ(server.posts().size(), 1u);
    EXPECT_EQ(server.posts()[0].body, R"({"n":1})");
    EXPECT_EQ(server.posts()[0].content_type, "application/json");
    EXPECT_EQ(server.posts()[0].user_agent, "Brisklane/1.0");

    auto moved = https_post_json(server.url("/moved"), "{}", "Brisklane/1.0", kLimits, trust);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->status, 307);
    // One post to /checkin and one to /moved make two; a followed redirect would have made it
    // three.
    EXPECT_EQ(server.posts().size(), 2u);
    EXPECT_FALSE(https_post_json(server.url("/big"), "{}", "Brisklane/1.0", kLimits, trust));
    // The temporary authority lives until the end of the full expression, so it outlasts the
    // request.
    EXPECT_FALSE(https_post_json(server.url("/checkin"), "{}", "Brisklane/1.0", kLimits, HttpsTrust{TestAuthority().ca_file()}));
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
    // A space becomes %20 and not a plus sign, and a real plus becomes %2B, so the two cannot be
    // confused. The slash is encoded too, which makes this fit for a single value, not for a whole
    // address.
    EXPECT_EQ(percent_encode("a&b=c#d%e f/g?h+"), "a%26b%3Dc%23d%25e%20f%2Fg%3Fh%2B");
    // Works byte by byte with uppercase hex digits: the two UTF-8 bytes of one letter give two
    // escapes.
    EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
}

}  // namespace
}  // namespace brisklane::core
