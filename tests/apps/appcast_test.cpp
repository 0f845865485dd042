/*
 * Checks the two steps from a maker's feed to the update on offer. parse_appcast turns the feed's
 * text into items, compared field by field with a table of hand-written feeds. best_appcast_item
 * then picks one of the items for a given major system version, or none. The second step is tested
 * with items built directly, so a parsing error cannot show up as a wrong choice.
 */
#include "apps/appcast.h"

#include <gtest/gtest.h>

namespace brisklane::apps {
namespace {

// Hand-written feeds in the form makers publish.
std::string feed(std::string_view items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Tool</title>)" + std::string(items) + "</channel></rss>";
}

// `items` holds the expected result in AppcastItem's field order: short version, version, address,
// minimum system version. `name` also becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct ParseCase {
    const char* name;
    std::string body;
    std::vector<AppcastItem> items;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
class ParseAppcast : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAppcast, ReadsTheItems)
{
    const ParseCase& c = GetParam();
    const auto items = parse_appcast(c.body);
    // Stops the test on a differing count, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(items.size(), c.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].short_version, c.items[i].short_version);
        EXPECT_EQ(items[i].version, c.items[i].version);
        EXPECT_EQ(items[i].url, c.items[i].url);
        EXPECT_EQ(items[i].minimum_system_version, c.items[i].minimum_system_version);
    }
}

// Some rules the table fixes: an element beats the attribute of the same name, and blanks around
// its text are trimmed, so " 201 " gives 201 and not the enclosure's 1. References are decoded in
// decimal and hexadecimal, 46 to a dot and x26 to an ampersand. An item needs at least one of the
// two versions, and an item with a channel is skipped even though it has one. An item that breaks
// off inside its address does not cost the whole item before it.
INSTANTIATE_TEST_SUITE_P(Feeds, ParseAppcast, testing::Values(
    ParseCase{"attributes_on_the_enclosure",
        feed(R"(<item><enclosure url="https://dl.example/Tool-2.0.zip" sparkle:version="200" sparkle:shortVersionString="2.0" length="1"/></item>)"),
        {{"2.0", "200", "https://dl.example/Tool-2.0.zip", std::nullopt}}},
    ParseCase{"elements_win_over_attributes",
        feed(R"(<item><sparkle:version> 201 </sparkle:version><sparkle:shortVersionString>2.0.1</sparkle:shortVersionString>
              <sparkle:minimumSystemVersion>13.0</sparkle:minimumSystemVersion>
              <enclosure url="https://dl.example/a.zip" sparkle:version="1" sparkle:shortVersionString="0.1"/></item>)"),
        {{"2.0.1", "201", "https://dl.example/a.zip", "13.0"}}},
    ParseCase{"entities_and_numeric_references_decoded",
        feed(R"(<item><enclosure url="https://dl.example/get?id=7&amp;file=Tool&#46;zip&#x26;sig=1" sparkle:version="3"/></item>)"),
        {{std::nullopt, "3", "https://dl.example/get?id=7&file=Tool.zip&sig=1", std::nullopt}}},
    ParseCase{"cdata_gives_its_content",
        feed(R"(<item><sparkle:shortVersionString><![CDATA[4.1 <beta>]]></sparkle:shortVersionString><enclosure url="https://dl.example/b.zip"/></item>)"),
        {{"4.1 <beta>", std::nullopt, "https://dl.example/b.zip", std::nullopt}}},
    ParseCase{"first_of_several_enclosures",
        feed(R"(<item><enclosure url="https://dl.example/arm.zip" sparkle:version="5"/><enclosure url="https://dl.example/intel.zip" sparkle:version="4"/></item>)"),
        {{std::nullopt, "5", "https://dl.example/arm.zip", std::nullopt}}},
    ParseCase{"channel_items_and_versionless_items_skipped",
        feed(R"(<item><sparkle:channel>beta</sparkle:channel><enclosure url="https://dl.example/beta.zip" sparkle:version="9"/></item>
              <item><title>notes only</title></item>
              <item><enclosure url="https://dl.example/c.zip" sparkle:version="6"/></item>)"),
        {{std::nullopt, "6", "https://dl.example/c.zip", std::nullopt}}},
    ParseCase{"truncated_feed_keeps_whole_items",
        feed(R"(<item><enclosure url="https://dl.example/d.zip" sparkle:version="7"/></item><item><enclosure url="https://dl.ex)").substr(0, 300),
        {{std::nullopt, "7", "https://dl.example/d.zip", std::nullopt}}},
    ParseCase{"not_xml", "<html><body>Not found</body>", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// Leaves the version field empty, so the choice between these items rests on the short version and
// the minimum.
AppcastItem item(const char* short_version, const char* url, std::optional<std::string> minimum = std::nullopt)
{
    return {short_version, std::nullopt, url, std::move(minimum)};
}

// The system is given as a major version alone, so a minimum of 14.2 is met by 14. There 3.0 is
// ruled out by its 15.0 and 2.5 beats 2.0; on 15 all three can run and 3.0 wins.
TEST(BestAppcastItem, TakesTheNewestThisSystemRuns)
{
    const std::vector<AppcastItem> items{item("2.0", "https://a"), item("3.0", "https://b", "15.0"), item("2.5", "https://c", "14.2")};
    EXPECT_EQ(best_appcast_item(items, 14)->url, "https://c");
    EXPECT_EQ(best_appcast_item(items, 15)->url, "https://b");
}

// A later item takes over unless it is known to be older: 2.0.0 equals 2.0 and nightly cannot be
// ranked against it, so both win, while 1.0 is older and loses.
TEST(BestAppcastItem, LetsTheLaterOfEqualOrIncomparableItemsWin)
{
    EXPECT_EQ(best_appcast_item({item("2.0", "https://first"), item("2.0.0", "https://second")}, 14)->url, "https://second");
    EXPECT_EQ(best_appcast_item({item("2.0", "https://first"), item("nightly", "https://second")}, 14)->url, "https://second");
    EXPECT_EQ(best_appcast_item({item("2.0", "https://first"), item("1.0", "https://second")}, 14)->url, "https://first");
}

// A minimum without a number does not rule an item out, whereas 14 on system 13 does. With no item
// left, or none to begin with, the answer is empty.
TEST(BestAppcastItem, CountsAnUnreadableMinimumAsNoMinimum)
{
    EXPECT_EQ(best_appcast_item({item("2.0", "https://a", "Sonoma")}, 13)->url, "https://a");
    EXPECT_FALSE(best_appcast_item({item("2.0", "https://a", "14")}, 13));
    EXPECT_FALSE(best_appcast_item({}, 14));
}

}  // namespace
}  // namespace brisklane::apps
