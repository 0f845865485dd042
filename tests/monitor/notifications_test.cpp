/*
 * Drives the permission and delivery functions against a FakeCentre whose status, answers and
 * silences each test sets. Posting looks at the permission first, asks for it if undecided, and
 * then delivers; waits on the centre are bounded by the limit in Notifications, kept to 20 or 50
 * ms here. Failures come back as text, which the tests compare word for word.
 */
#include <gtest/gtest.h>

#include "fake_centre.h"
#include "core/errcode.h"
#include "core/uuid.h"

namespace brisklane::monitor {
namespace {

// Success becomes an empty string, so one comparison catches both an unexpected success and a
// wrong message.
std::string failure_of(const std::expected<void, std::string>& done) { return done ? std::string() : done.error(); }

using namespace std::chrono_literals;
using testing_fakes::FakeCentre;

// As the cases show, status 0 is undecided, 1 denied, 2 granted and 3 provisional.
// `status_after_request` is set for the undecided cases, where asking the user settles the matter.
struct FlowCase {
    const char* name;
    std::int64_t status;
    std::optional<std::int64_t> status_after_request;
    bool grant;
    const char* post_error;  // nullptr: delivered
    NotificationPermission requested;
};
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }
class PermissionFlow : public testing::TestWithParam<FlowCase> {};

TEST_P(PermissionFlow, PostAndRequestFollowThePermission)
{
    const auto& c = GetParam();
    auto centre = std::make_shared<FakeCentre>();
    centre->status = c.status;
    centre->status_after_request = c.status_after_request;
    centre->grant = c.grant;
    const Notifications notifications{centre, 50ms};
    auto posted = post_notification(notifications, "Title", "Body");
    if (c.post_error == nullptr)
        EXPECT_TRUE(posted) << posted.error();
    else
        EXPECT_EQ(failure_of(posted), c.post_error);

    // Posting may already have asked and settled the status. Without this reset,
    // "undecided_then_refused" would enter the request as denied and not as undecided.
    centre->status = c.status;
    EXPECT_EQ(request_notification_permission(notifications), c.requested);
    // The count covers both calls, so for a denied status the post must not open the settings as
    // well.
    EXPECT_EQ(centre->settings_opened(), c.status == 1 ? 1 : 0) << "only a refusal opens the settings";
}

INSTANTIATE_TEST_SUITE_P(Statuses, PermissionFlow, testing::Values(
    FlowCase{"granted", 2, std::nullopt, true, nullptr, NotificationPermission::Granted},
    FlowCase{"provisional_counts_as_granted", 3, std::nullopt, true, nullptr, NotificationPermission::Granted},
    FlowCase{"undecided_then_accepted", 0, 2, true, nullptr, NotificationPermission::Granted},
    FlowCase{"undecided_then_refused", 0, 1, false, "notification permission not granted", NotificationPermission::Denied},
    FlowCase{"denied", 1, std::nullopt, true, "notification permission denied", NotificationPermission::Denied}),
    [](const testing::TestParamInfo<FlowCase>& info) { return info.param.name; });

TEST(Notifications, WithoutACentreNothingIsAvailable)
{
    const Notifications none;
    EXPECT_EQ(notification_permission(none), NotificationPermission::Unavailable);
    EXPECT_EQ(request_notification_permission(none), NotificationPermission::Unavailable);
    EXPECT_EQ(failure_of(post_notification(none, "t", "b")), "notifications unavailable outside the installed app");
    EXPECT_EQ(permission_name(NotificationPermission::Unavailable), "unavailable");
}

TEST(Notifications, WaitsEndAtTheLimitAndALateAnswerIsDropped)
{
    auto centre = std::make_shared<FakeCentre>();
    centre->silent_status = true;
    const Notifications notifications{centre, 20ms};
    // No answer within the limit is Unknown, which is kept apart from a refusal.
    EXPECT_EQ(notification_permission(notifications), NotificationPermission::Unknown);

    centre->silent_status = false;
    centre->silent_delivery = true;
    EXPECT_EQ(failure_of(post_notification(notifications, "t", "b")), "timed out delivering notification");
    // The post that this answers has already returned, so its callback must not touch that call's
    // locals, nor be taken as the result of the next post.
    centre->answer_late();  // must land nowhere harmful
    centre->silent_delivery = false;
    centre->delivery_error = "The operation couldn't be completed.";
    EXPECT_EQ(failure_of(post_notification(notifications, "t", "b")), "The operation couldn't be completed.");
}

TEST(Notifications, EachPostIsItsOwnRequestWithPlainText)
{
    auto centre = std::make_shared<FakeCentre>();
    const Notifications notifications{centre, 50ms};
    // The coded segment carries a code beside its English text; the delivered body must hold the
    // text alone.
    const std::string coded = "Could not clean: " + core::coded_segment({"protectedItem", "This item is protected.", {}, {}});
    ASSERT_TRUE(post_notification(notifications, "Same", coded));
    ASSERT_TRUE(post_notification(notifications, "Same", coded));
    const auto posted = centre->posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].body, "Could not clean: This item is protected.");
    EXPECT_NE(posted[0].id, posted[1].id);
    for (const auto& request : posted) {
        ASSERT_TRUE(request.id.starts_with("brisklane-"));
        // The prefix is 10 characters and a UUID's text 36, hence the 46 below.
        const auto uuid = core::parse_uuid(request.id.substr(10));
        ASSERT_TRUE(uuid) << request.id;
        EXPECT_EQ(request.id.size(), 46u);
        // In the 8-4-4-4-12 layout the version digit opens the third group: 8 + 1 + 4 + 1 = 14.
        EXPECT_EQ(request.id[10 + 14], '4') << "a version-4 identifier";
    }
}

}  // namespace
}  // namespace brisklane::monitor
