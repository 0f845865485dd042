/*
 * Checks how the text printed by sfltool dumpbtm turns into one user's list of login items.
 * dump_for builds a single text that serves both the parser test and the tests with a fake
 * sfltool, so a change to its records shifts the expectations in several places. local_path_of is
 * tested by itself as the step that turns an item's URL into a local path. The last test runs the
 * whole way, from the tool's output to an icon read out of the bundle that the URL names.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "apps/login_items.h"
#include "apps_fixture.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::apps {
namespace {

using testing_support::FakeToolSpec;
using testing_support::FakeTools;

// The shape of `sfltool dumpbtm` (hand-written after the real output): a section per user,
// records numbered "#n:", fields indented.
std::string dump_for(uid_t uid)
{
    // The wanted section sits between two foreign ones. For 501 the last header reads 5012, so
    // comparing only the beginning of the number would let Other User in. The record Early stands
    // before the first numbered line and ends its lines with a carriage return, yet it counts as a
    // full record.
    const std::string me = std::to_string(uid);
    return "========================\n"
           " Records for UID 0 : 00000000-0000-0000-0000-000000000000\n"
           "========================\n"
           " #1:\n"
           "                 UUID: 1\n"
           "                 Name: Root Thing\n"
           "                 Type: app (0x2)\n"
           "========================\n"
           " Records for UID " + me + " : 11111111-1111-1111-1111-111111111111\n"
           "========================\n"
           "                 Name: Early\r\n"
           "                 Type: login item (0x4)\r\n"
           " #1:\n"
           "                 Name: beta\n"
           "       Developer Name: (null)\n"
           "                 Type: agent (0x8)\n"
           "          Disposition: [disabled, allowed, visible, notified] (0xa)\n"
           "                  URL: (null)\n"
           " #2:\n"
           "                 Name: Alpha\n"
           "       Developer Name: Vendor Inc\n"
           "                 Type: app (0x2)\n"
           "          Disposition: [enabled, allowed, visible, notified] (0xb)\n"
           "                  URL: file:///Applications/Alpha%20Suite.app/\n"
           " #3:\n"
           "                 Name: Alpha\n"
           "                 Type: app (0x2)\n"
           " #4:\n"
           "                 Name: alpha\n"
           "                 Type: login item (0x4)\n"
           " #5:\n"
           "                 Name: Alpha\n"
           "                 Type: login item (0x4)\n"
           " #6:\n"
           "                 Name: Daemon\n"
           "                 Type: daemon (0x10)\n"
           " #7:\n"
           "                 Name: Dev\n"
           "                 Type: developer (0x20)\n"
           " #8:\n"
           "                 Type: app (0x2)\n"
           "========================\n"
           " Records for UID " + me + "2 : 22222222-2222-2222-2222-222222222222\n"
           "========================\n"
           " #1:\n"
           "                 Name: Other User\n"
           "                 Type: app (0x2)\n";
}

// Of the user's nine records five remain. Daemon and Dev have types that are not listed, #8 has no
// name, and #3 repeats the name and kind of #2. Sorting ignores case, but dropping repeats does
// not: alpha and Alpha both stay as login items.
TEST(ParseLoginItems, KeepsTheUsersSectionSortsAndDropsNeighbouringRepeats)
{
    const auto items = parse_login_items(dump_for(501), 501);
    std::vector<std::string> rows;
    for (const LoginItem& item : items)
        rows.push_back(item.name + " / " + item.kind + (item.enabled ? " / on" : ""));
    EXPECT_EQ(rows, (std::vector<std::string>{"Alpha / App / on", "alpha / Login Item", "Alpha / Login Item",
                        "beta / Background Agent", "Early / Login Item"}));
    // Of the two equal Alpha apps the first is kept, with the developer and URL that the second
    // lacks. The path is still the encoded URL as the tool printed it.
    EXPECT_EQ(core::Json(items.at(0)).dump(),
        R"({"name":"Alpha","developer":"Vendor Inc","kind":"App","enabled":true,"path":"file:///Applications/Alpha%20Suite.app/","icon_png":null})");
    // The tool writes (null) for a missing value, which has to become a JSON null and not a text
    // of that spelling.
    EXPECT_EQ(core::Json(items.at(3)).dump(),
        R"({"name":"beta","developer":null,"kind":"Background Agent","enabled":false,"path":null,"icon_png":null})");
    // A section header without records gives an empty list.
    EXPECT_TRUE(parse_login_items(" Records for UID 501 : x\n", 501).empty());
}

struct UrlCase {
    const char* url;
    const char* path;  // nullptr: no local file
};
// Prints the URL of a failing case.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }
class LocalPathOf : public testing::TestWithParam<UrlCase> {};

TEST_P(LocalPathOf, NamesOnlyThisMachine)
{
    const auto path = local_path_of(GetParam().url);
    // A null expectation is split off first because a null pointer cannot be compared as text.
    if (GetParam().path == nullptr)
        EXPECT_EQ(path, std::nullopt);
    else
        EXPECT_EQ(path, GetParam().path);
}

// An empty host and localhost both mean this machine, whereas a server name or another scheme
// gives no path. The scheme is compared without regard to case. %20 is decoded, but the broken
// escape %zz stays as it is and does not spoil the path. A relative name is refused, and a
// trailing slash is kept.
INSTANTIATE_TEST_SUITE_P(Urls, LocalPathOf, testing::Values(
    UrlCase{"/Applications/Foo.app", "/Applications/Foo.app"},
    UrlCase{"file:///Applications/Foo%20Bar.app/", "/Applications/Foo Bar.app/"},
    UrlCase{"FILE://localhost/Applications/Foo.app", "/Applications/Foo.app"},
    UrlCase{"file://server/share/Foo.app", nullptr},
    UrlCase{"https://example.com/Foo.app", nullptr},
    UrlCase{"file:///bad%zzescape", "/bad%zzescape"},
    UrlCase{"Foo.app", nullptr}));

class ReadLoginItems : public testing::Test, protected AppsFixture {};

TEST_F(ReadLoginItems, AFailingToolIsTheDeclinedPromptAndAMissingOneIsAnEmptyList)
{
    FakeTools fakes;
    // The fake prints a complete dump and still exits with 1, so the exit code must win over
    // usable output. The dump uses the real UID because read_login_items takes no user.
    fakes.install("sfltool", FakeToolSpec{.stdout_text = dump_for(::getuid()), .exit_code = 1});
    EXPECT_EQ(read_login_items().error(), "LOGIN_ITEMS_DECLINED");
    fakes.remove("sfltool");
    const auto none = read_login_items();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(ReadLoginItems, IconsComeFromTheApplicationTheUrlNames)
{
    // The property list names no icon file, so the icon has to be found as AppIcon.icns in the
    // bundle's resources.
    const auto bundle = testing_support::write_bundle(home.path() / "Applications/Alpha Suite.app",
        testing_support::plist_xml({{"CFBundleName", "Alpha"}}));
    testing_support::write_text_file(bundle / "Contents/Resources/AppIcon.icns", testing_support::solid_icns(1, 2, 3, 255));
    std::string dump = dump_for(::getuid());
    const std::string original = "file:///Applications/Alpha%20Suite.app/";
    // Points the URL at the bundle in the fake home and keeps the %20, so the path must be decoded
    // before the bundle can be found. If the dump no longer held the original URL, replace would
    // throw and the test would fail here.
    dump.replace(dump.find(original), original.size(), "file://" + home.path().string() + "/Applications/Alpha%20Suite.app/");
    FakeTools fakes;
    fakes.install("sfltool", FakeToolSpec{.stdout_text = dump});

    const auto items = read_login_items();
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(fakes.calls("sfltool").at(0).argv, std::vector<std::string>{"dumpbtm"});
    ASSERT_FALSE(items->empty());
    // After sorting, the first item is Alpha with the URL and the second is alpha without one,
    // which therefore has no icon.
    EXPECT_TRUE(items->at(0).icon_png);
    EXPECT_FALSE(items->at(1).icon_png);
}

}  // namespace
}  // namespace brisklane::apps
