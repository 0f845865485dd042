/*
 * Tests that PlistDocument gives the same view of a property list from its binary and XML forms,
 * and how it reads dates and unusable input. Documents are built or written out in the test,
 * parsed, then read through root() and member().
 */
#include "privacy/plist_value.h"

#include <string>

#include <gtest/gtest.h>

#include "privacy_fixtures.h"

namespace brisklane::privacy {
namespace {

using testing::Plist;

// The XML form spells a reference as a one-member dictionary; it must read as the binary form's.
TEST(PlistValue, ReferencesReadAlikeInBothForms)
{
    // Both forms carry the same content. The member plain has a CF$UID key as well, but its second
    // key x must keep it an ordinary dictionary.
    const Plist binary = Plist::dict({{"ref", Plist::uid(3)}, {"plain", Plist::dict({{"CF$UID", Plist::integer(4)}, {"x", Plist::integer(1)}})}});
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>ref</key><dict><key>CF$UID</key><integer>3</integer></dict>"
        "<key>plain</key><dict><key>CF$UID</key><integer>4</integer><key>x</key><integer>1</integer></dict>"
        "</dict></plist>\n";
    // One set of expectations runs over both encodings, so a difference between the two readers
    // fails here.
    for (const std::string& bytes : {binary.binary(), xml}) {
        const auto document = PlistDocument::parse(bytes);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->root().member("ref")->uid(), 3U);
        EXPECT_EQ(document->root().member("ref")->kind(), PlistNode::Kind::Uid);
        EXPECT_EQ(document->root().member("plain")->kind(), PlistNode::Kind::Dictionary) << "two members: not a reference";
    }
}

TEST(PlistValue, DatesCountFrom1970AndStopBeforeIt)
{
    const auto document = PlistDocument::parse(
        Plist::dict({{"late", Plist::date(1'700'000'000)}, {"epoch", Plist::date(0)}, {"early", Plist::date(-1)}}).binary());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->root().member("late")->date_unix(), 1'700'000'000);
    EXPECT_EQ(document->root().member("epoch")->date_unix(), 0);
    // One second before the epoch gives no date, while 0 itself is still valid.
    EXPECT_EQ(document->root().member("early")->date_unix(), std::nullopt);
    EXPECT_FALSE(PlistDocument::parse(""));
    EXPECT_FALSE(PlistDocument::parse("not a property list"));
}

}  // namespace
}  // namespace brisklane::privacy
