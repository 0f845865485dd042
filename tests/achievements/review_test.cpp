/*
 * Checks the rules for a review draft and then its way to the site. Drafts are first tested
 * without a network: each case changes a valid one and names the first rule that breaks. The
 * submit tests use a local HTTPS server to compare the posted JSON and to see how statuses and
 * connection failures become error words. A draft that breaks a rule must be refused before a
 * request is made.
 */
#include "achievements/review.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/error_of.h"
#include "support/https_server.h"

namespace brisklane::achievements {
namespace {

using testing_support::CannedReply;
using Posted = testing_support::LocalHttpsServer::Posted;
using testing_support::error_of;

ReviewDraft valid_draft()
{
    // The values are given by position, so a change in the order of the fields breaks this line,
    // perhaps silently where neighbours share a type. The draft meets every rule, and the tests
    // rely on that to blame a failure on their own change.
    return ReviewDraft{5, "A tidy and quick cleaner for my disk", "Ada", "Norway", "", true, false, 45'000};
}

struct CheckCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(ReviewDraft&);
    const char* answer;  // nullptr: accepted
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
class CheckReview : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckReview, GivesTheFirstBrokenRule)
{
    ReviewDraft d = valid_draft();
    GetParam().change(d);
    auto got = check_review(d);
    if (!GetParam().answer) {
        EXPECT_TRUE(got) << got.error();
        return;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), GetParam().answer);
}

// The first rating case also breaks the review and consent rules, which fixes the order: the
// rating is judged first. Text is trimmed before it is measured, so 19 letters with blanks around
// them stay one short of 20. A long country shares the word of the name rule. The last email has
// 115 letters plus the 6 of `@b.com`, 121 in all. A blank email counts as none given and is
// accepted.
INSTANTIATE_TEST_SUITE_P(Drafts, CheckReview, testing::Values(
    CheckCase{"valid", [](ReviewDraft&) {}, nullptr},
    CheckCase{"rating_0_first", [](ReviewDraft& d) { d.rating = 0; d.review = ""; d.consent = false; }, "invalid_rating"},
    CheckCase{"rating_6", [](ReviewDraft& d) { d.rating = 6; }, "invalid_rating"},
    CheckCase{"review_19_with_blanks", [](ReviewDraft& d) { d.review = "  " + std::string(19, 'a') + "\n "; }, "invalid_review"},
    CheckCase{"review_1500", [](ReviewDraft& d) { d.review = std::string(1500, 'a'); }, nullptr},
    CheckCase{"review_1501", [](ReviewDraft& d) { d.review = std::string(1501, 'a'); }, "invalid_review"},
    CheckCase{"review_20_accented", [](ReviewDraft& d) { d.review.clear(); for (int i = 0; i < 20; ++i) d.review += "\u00e9"; }, nullptr},
    CheckCase{"name_blank", [](ReviewDraft& d) { d.name = " \u3000 "; }, "invalid_name"},
    CheckCase{"name_61", [](ReviewDraft& d) { d.name = std::string(61, 'n'); }, "invalid_name"},
    CheckCase{"country_61", [](ReviewDraft& d) { d.country = std::string(61, 'c'); }, "invalid_name"},
    CheckCase{"country_empty", [](ReviewDraft& d) { d.country = ""; }, nullptr},
    CheckCase{"email_blank", [](ReviewDraft& d) { d.email = "   "; }, nullptr},
    CheckCase{"email_short", [](ReviewDraft& d) { d.email = "a@b.co"; }, nullptr},
    CheckCase{"email_one_after_dot", [](ReviewDraft& d) { d.email = "a@b.c"; }, "invalid_email"},
    CheckCase{"email_nothing_before_at", [](ReviewDraft& d) { d.email = "@b.co"; }, "invalid_email"},
    CheckCase{"email_dot_after_at", [](ReviewDraft& d) { d.email = "a@.co"; }, "invalid_email"},
    CheckCase{"email_second_at", [](ReviewDraft& d) { d.email = "a@b@c.co"; }, "invalid_email"},
    CheckCase{"email_blank_inside", [](ReviewDraft& d) { d.email = "a b@c.co"; }, "invalid_email"},
    CheckCase{"email_no_break_space_inside", [](ReviewDraft& d) { d.email = "a\u00a0b@c.co"; }, "invalid_email"},
    CheckCase{"email_without_at", [](ReviewDraft& d) { d.email = "ab.co"; }, "invalid_email"},
    // Formatted: g++ 12 warns of an out-of-bounds copy in `std::string + "literal"`, a false positive.
    CheckCase{"email_121", [](ReviewDraft& d) { d.email = fmt::format("{}@b.com", std::string(115, 'a')); }, "invalid_email"},
    CheckCase{"no_consent", [](ReviewDraft& d) { d.consent = false; }, "no_consent"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

struct SubmitWorld {
    testing_support::TestAuthority authority;
    // Takes its certificate from `authority`, which must therefore stay declared before it.
    testing_support::LocalHttpsServer server{authority};
    WebServiceSettings settings;
    SubmitWorld()
    {
        settings.site_base = server.origin();
        // Without this file the client would refuse the test certificate, and each submission
        // would end as "offline".
        settings.trust.ca_file = authority.ca_file();
    }
};

TEST(SubmitReview, PostsTheTrimmedDraft)
{
    SubmitWorld world;
    world.server.on_post("/api/submit-review", [](const Posted&) { return CannedReply{.status = 201}; });
    ReviewDraft d = valid_draft();
    d.review = "  " + d.review + "\n";
    // The leading no-break space must go as well, which a trim of ASCII blanks alone would miss.
    d.name = "\u00a0Ada ";
    d.email = " ada@example.org ";
    // Below the smallest value sent: 1200 ms goes out as 3000 in the body, while the valid draft's
    // 45,000 lies well above it.
    d.elapsed_ms = 1200;
    d.incentivized = true;
    auto got = submit_review(world.settings, d);
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(world.server.posts().size(), 1u);
    EXPECT_EQ(world.server.posts()[0].body,
              R"({"rating":5,"review":"A tidy and quick cleaner for my disk","name":"Ada","country":"Norway",)"
              R"("email":"ada@example.org","consent":true,"incentivized":true,"elapsedMs":3000,"appVersion":"1.3.3"})");
}

TEST(SubmitReview, MapsStatusesAndRefusesBeforeSending)
{
    SubmitWorld world;
    int status = 429;
    // Captures `status` by reference, so changing the variable between two calls changes the reply
    // of the same handler.
    world.server.on_post("/api/submit-review", [&](const Posted&) { return CannedReply{.status = status}; });
    EXPECT_EQ(error_of(submit_review(world.settings, valid_draft())), "rate_limited");
    status = 503;
    EXPECT_EQ(error_of(submit_review(world.settings, valid_draft())), "server");
    ReviewDraft no_consent = valid_draft();
    no_consent.consent = false;
    EXPECT_EQ(error_of(submit_review(world.settings, no_consent)), "no_consent");
    // Two requests for three calls: the draft without consent never reached the server.
    EXPECT_EQ(world.server.posts().size(), 2u);

    // A copy, so the trusted authority stays and only the address changes. A closed port over
    // HTTPS gives "offline", while a plain HTTP address is refused as "server" without a
    // connection, the same split as in the check-in.
    WebServiceSettings nowhere = world.settings;
    nowhere.site_base = "https://127.0.0.1:1";
    EXPECT_EQ(error_of(submit_review(nowhere, valid_draft())), "offline");
    nowhere.site_base = "http://127.0.0.1:1";
    EXPECT_EQ(error_of(submit_review(nowhere, valid_draft())), "server");
}

}  // namespace
}  // namespace brisklane::achievements
