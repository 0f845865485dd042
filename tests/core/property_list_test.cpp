/*
 * Feeds PlistDocument::parse with binary lists made by the Plist builder and with XML written out
 * by hand, then reads members back through typed getters. A getter asked for another type gives
 * nothing rather than a converted value, and input that is no property list gives no document.
 */
#include "core/property_list.h"

#include <string>

#include <gtest/gtest.h>

#include "support/plist_builder.h"

namespace brisklane::core {
namespace {

using testing_support::Plist;

// The XML form spells a reference as a one-member dictionary; it must read as the binary form's.
TEST(PropertyList, ReferencesReadAlikeInBothForms)
{
    // `ref` is a true reference in the binary form. `plain` has a `CF$UID` key too, but its second
    // member `x` must keep it a dictionary in both forms.
    const Plist binary = Plist::dict({{"ref", Plist::uid(3)}, {"plain", Plist::dict({{"CF$UID", Plist::integer(4)}, {"x", Plist::integer(1)}})}});
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>ref</key><dict><key>CF$UID</key><integer>3</integer></dict>"
        "<key>plain</key><dict><key>CF$UID</key><integer>4</integer><key>x</key><integer>1</integer></dict>"
        "</dict></plist>\n";
    // The same checks run on both encodings, so a difference between the two readers shows up as a
    // failure in one pass.
    for (const std::string& bytes : {binary.binary(), xml}) {
        const auto document = PlistDocument::parse(bytes);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->root().member("ref")->uid(), 3U);
        EXPECT_EQ(document->root().member("ref")->kind(), PlistNode::Kind::Uid);
        EXPECT_EQ(document->root().member("plain")->kind(), PlistNode::Kind::Dictionary) << "two members: not a reference";
    }
}

TEST(PropertyList, DatesCountFrom1970AndStopBeforeIt)
{
    // One second either side of the limit is covered: 0 is still a date, while -1 reads as nothing
    // instead of a negative number.
    const auto document = PlistDocument::parse(
        Plist::dict({{"late", Plist::date(1'700'000'000)}, {"epoch", Plist::date(0)}, {"early", Plist::date(-1)}}).binary());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->root().member("late")->date_unix(), 1'700'000'000);
    EXPECT_EQ(document->root().member("epoch")->date_unix(), 0);
    EXPECT_EQ(document->root().member("early")->date_unix(), std::nullopt);
    EXPECT_FALSE(PlistDocument::parse(""));
    EXPECT_FALSE(PlistDocument::parse("not a property list"));
}

// Launch jobs, bundles and the disk tool ask for a flag, a number or a text by key; a value of
// another type is absent.
TEST(PropertyList, FlagsNumbersAndTextMembersReadOnlyTheirOwnType)
{
    const auto document = PlistDocument::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>on</key><true/><key>off</key><false/><key>name</key><string>Tool</string>"
        "<key>count</key><integer>3</integer></dict></plist>\n");
    ASSERT_TRUE(document);
    const PlistNode root = document->root();
    EXPECT_EQ(root.member("on")->boolean(), true);
    EXPECT_EQ(root.member("off")->boolean(), false);
    // The key exists here but holds text, so nothing comes back for the type, not for a missing
    // key. The absent key is checked separately below and gives the same answer.
    EXPECT_EQ(root.member("name")->boolean(), std::nullopt);
    EXPECT_EQ(root.string_member("name"), "Tool");
    EXPECT_EQ(root.string_member("count"), std::nullopt);
    EXPECT_EQ(root.member("count")->unsigned_integer(), 3u);
    EXPECT_EQ(root.member("name")->unsigned_integer(), std::nullopt);
    EXPECT_EQ(root.string_member("absent"), std::nullopt);
    EXPECT_EQ(root.member("name")->string_member("name"), std::nullopt) << "a text has no members";
}

}  // namespace
}  // namespace brisklane::core
