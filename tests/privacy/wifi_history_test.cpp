/*
 * Covers how the list of saved Wi-Fi networks is put together, first piece by piece and then as a
 * whole. Some tests build property lists in memory and check the names, dates and order taken from
 * them; others feed in command output to check the fallback list and the network in use now. The
 * last group runs the complete reading against a temporary file and fake tools, which shows which
 * source is asked, in what order, and what is reported when none answers.
 */
#include "privacy/wifi_history.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/property_list.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/plist_builder.h"
#include "support/temp_dir.h"

namespace brisklane::privacy {
using core::PlistDocument;

namespace {

namespace fs = std::filesystem;
using testing_support::Plist;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;
using testing_support::TempDir;

// Keeps the order of the networks, so that comparing names also checks sorting.
std::vector<std::string> ssids(const std::vector<WifiNetwork>& networks)
{
    std::vector<std::string> out;
    for (const WifiNetwork& n : networks)
        out.push_back(n.ssid);
    return out;
}

// Sends the built list through the binary format and the real parser, so the tests start from what
// a file would hold. A failed lookup is recorded by the EXPECT and gives the caller an empty list.
std::vector<WifiNetwork> parse(const Plist& plist)
{
    const auto document = PlistDocument::parse(plist.binary());
    EXPECT_TRUE(document);
    auto networks = known_networks(document->root());
    EXPECT_TRUE(networks);
    return networks.value_or(std::vector<WifiNetwork>{});
}

// A name comes from SSID when that is usable, otherwise from the key after its prefix: the integer
// SSID falls back to Wrong. An SSID of empty data does not fall back, and that entry is dropped,
// as are the key with nothing after the prefix and the value that is not a dictionary. Ten entries
// thus give seven networks.
TEST(KnownNetworks, NamesDatesAndOrderComeFromTheList)
{
    const auto networks = parse(Plist::dict({
        {"wifi.network.ssid.Cafe", Plist::dict({{"AddedAt", Plist::date(1600000000)}, {"JoinedByUserAt", Plist::date(1700000000)}})},
        {"wifi.network.ssid.Home", Plist::dict({{"SSID", Plist::data("Home")}, {"SupportedSecurityTypes", Plist::string("WPA2 Personal")},
                                                {"JoinedByUserAt", Plist::date(1650000000)}, {"JoinedBySystemAt", Plist::date(1710000000)}})},
        {"wifi.network.ssid.Airport", Plist::dict({{"JoinedBySystemAt", Plist::date(1700000000)}})},
        {"wifi.network.ssid.Z", Plist::dict({})},
        {"wifi.network.ssid.Old", Plist::dict({{"AddedAt", Plist::date(-100000)}})},
        {"x", Plist::dict({{"SSID", Plist::data("caf\xE9")}})},
        {"wifi.network.ssid.EmptyData", Plist::dict({{"SSID", Plist::data("")}})},
        {"wifi.network.ssid.", Plist::dict({})},
        {"wifi.network.ssid.NotADict", Plist::string("ignored")},
        {"wifi.network.ssid.Wrong", Plist::dict({{"SSID", Plist::integer(5)}})},
    }));
    // Latest connection first: Home at 1710000000, then Airport and Cafe, which tie at 1700000000
    // and go by name. Networks without a connection time follow by name, upper case before lower.
    // The lone byte E9 is not valid UTF-8 and becomes the replacement character, EF BF BD.
    EXPECT_EQ(ssids(networks), (std::vector<std::string>{"Home", "Airport", "Cafe", "Old", "Wrong", "Z", "caf\xEF\xBF\xBD"}));
    EXPECT_EQ(networks[0].last_connected, 1710000000) << "the later of the two joins";
    EXPECT_EQ(networks[0].security, "WPA2 Personal");
    EXPECT_EQ(networks[2].added_at, 1600000000);
    EXPECT_EQ(networks[3].added_at, std::nullopt) << "a date before 1970";
    // Unknown values are written as null, and connected stays false because parsing the list does
    // not look at the current network.
    EXPECT_EQ(core::Json(networks[1]).dump(),
              R"({"ssid":"Airport","security":null,"added_at":null,"last_connected":1700000000,"connected":false})");
}

TEST(KnownNetworks, ReadsTheNestedDictionaryAndKeepsAnEmptyList)
{
    // When the nested dictionary is present, entries beside it are ignored, so Top does not
    // appear.
    EXPECT_EQ(ssids(parse(Plist::dict({{"KnownNetworks", Plist::dict({{"k", Plist::dict({{"SSID", Plist::string("Lab")}})}})},
                                       {"wifi.network.ssid.Top", Plist::dict({})}}))),
              std::vector<std::string>{"Lab"});
    // A dictionary without networks is a valid empty list, while a root that is an array gives no
    // list at all.
    EXPECT_TRUE(parse(Plist::dict({{"Version", Plist::integer(1)}})).empty());
    EXPECT_FALSE(known_networks(PlistDocument::parse(Plist::array({}).binary())->root()));
}

TEST(WifiFallback, FindsTheDeviceAndReadsTabIndentedNames)
{
    // Ethernet comes first and holds en0, which is also the default answer. Using en7 for Wi-Fi
    // shows that the device is taken from the right block and not by chance.
    const std::string ports =
        "\nHardware Port: Ethernet\nDevice: en0\nEthernet Address: a0:ce:c8:00:00:01\n\n"
        "Hardware Port: Wi-Fi\nDevice: en7\nEthernet Address: a0:ce:c8:00:00:02\n";
    EXPECT_EQ(wifi_device(ports), "en7");
    // A device that is not en followed by digits is not accepted, and the answer falls back to
    // en0.
    EXPECT_EQ(wifi_device("Hardware Port: AirPort\n  Device: bridge0\n"), "en0");
    EXPECT_EQ(wifi_device("Hardware Port: Wi-Fi\nDevice: en\n"), "en0");
    EXPECT_EQ(wifi_device("Hardware Port: Wi-Fi\n"), "en0");
    EXPECT_EQ(wifi_device(std::nullopt), "en0");

    // Exactly one leading tab is removed, so the spaces after it stay part of the name. A line
    // with a tab alone or without a tab gives no network, and the carriage return after Cafe is
    // stripped.
    const auto names = preferred_networks("Preferred networks on en7:\n\tHome\n\t  Spaced\n\t\n  NotTab\n\tCafe\r\n", "en7");
    ASSERT_TRUE(names);
    EXPECT_EQ(ssids(*names), (std::vector<std::string>{"Home", "  Spaced", "Cafe"}));
    // The header must name the device that was asked for; otherwise the result is no list, which
    // differs from an empty one.
    EXPECT_FALSE(preferred_networks("Preferred networks on en0:\n\tHome\n", "en7"));
    EXPECT_FALSE(preferred_networks("", "en0"));
    EXPECT_FALSE(preferred_networks("Error: en0 is not a Wi-Fi interface.\n", "en0"));
}

// The part of a real `system_profiler SPAirPortDataType` report that matters.
std::string airport_report(const std::string& name_line, const std::string& security_line)
{
    return "Wi-Fi:\n\n      Software Versions:\n          CoreWLAN: 16.0 (1657)\n      Interfaces:\n        en0:\n"
           "          Card Type: Wi-Fi  (0x14E4, 0x4387)\n          Status: Connected\n"
           "          Current Network Information:\n" + name_line + "\n              PHY Mode: 802.11ax\n"
           + security_line + "\n              Signal / Noise: -51 dBm / -94 dBm\n"
           "          Other Local Wi-Fi Networks:\n            Cafe:\n              Security: WPA3 Personal\n";
}

TEST(CurrentWifiNetwork, NameAndSecurityOfTheCurrentBlock)
{
    // The report indents the block's header by 10 spaces, the name by 12 and its details by 14,
    // and these depths decide what belongs to the current network.
    const auto current = current_network(airport_report("            Home:", "              Security: WPA2 Personal"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->ssid, "Home");
    EXPECT_EQ(current->security, "WPA2 Personal");

    // A redacted security value is treated as unknown without losing the network, whereas a
    // redacted name below means no network.
    EXPECT_EQ(current_network(airport_report("            Home:", "              Security: <redacted>"))->security, std::nullopt);
    EXPECT_EQ(current_network(airport_report("            Home:", "          Security: WPA2 Personal"))->security, std::nullopt)
        << "a line that is not deeper ends the block";
    EXPECT_FALSE(current_network(airport_report("            <redacted>:", "")));
    EXPECT_FALSE(current_network(airport_report("          Home:", ""))) << "not deeper than the header";
    EXPECT_FALSE(current_network(airport_report("            :", "")));
    EXPECT_FALSE(current_network(airport_report("            Home", "")));
    EXPECT_FALSE(current_network("Wi-Fi:\n  Status: Off\n"));
}

// The move is stable: the two Home entries keep their order, and so do A and B behind them. The
// current security fills a gap but does not replace a value already there, so Own survives.
TEST(CurrentWifiNetwork, MarksEveryMatchAndMovesThemFirst)
{
    std::vector<WifiNetwork> networks{{.ssid = "A"}, {.ssid = "Home", .security = "Own"}, {.ssid = "B"}, {.ssid = "Home"}};
    apply_current_network(networks, CurrentNetwork{"Home", "WPA2 Personal"});
    EXPECT_EQ(ssids(networks), (std::vector<std::string>{"Home", "Home", "A", "B"}));
    EXPECT_TRUE(networks[0].connected && networks[1].connected);
    EXPECT_EQ(networks[0].security, "Own");
    EXPECT_EQ(networks[1].security, "WPA2 Personal");
    EXPECT_FALSE(networks[2].connected);
}

// The path names a file that does not exist until a test writes it, so a test that skips this step
// exercises the fallback.
class WifiHistorySources : public ::testing::Test {
protected:
    fs::path plist() const { return dir_.path() / "known-networks.plist"; }

    TempDir dir_;
    FakeTools fakes_;
};

TEST_F(WifiHistorySources, KnownNetworksFileThenCurrentNetwork)
{
    // Written as XML, while the parsing tests above use the binary form, so both encodings are
    // covered.
    testing_support::write_text_file(
        plist(), Plist::dict({{"wifi.network.ssid.Cafe", Plist::dict({{"JoinedByUserAt", Plist::date(1700000000)}})},
                              {"wifi.network.ssid.Home", Plist::dict({})}})
                     .xml());
    fakes_.install("system_profiler", FakeToolSpec{.stdout_text = airport_report("            Home:", "              Security: WPA2 Personal")});
    const WifiHistory history = read_wifi_history(plist());
    // Home has no date and would sort after Cafe; being the current network puts it first.
    EXPECT_EQ(ssids(history.networks), (std::vector<std::string>{"Home", "Cafe"}));
    EXPECT_TRUE(history.networks[0].connected);
    EXPECT_FALSE(history.names_only);
    // A readable file is enough, so the fallback tool is not started.
    EXPECT_TRUE(fakes_.calls("networksetup").empty());
    EXPECT_EQ(fakes_.calls("system_profiler").at(0).argv, std::vector<std::string>{"SPAirPortDataType"});
}

TEST_F(WifiHistorySources, FallsBackToTheNamesNetworksetupLists)
{
    // The script echoes the device it is given into the header, because a header for another
    // device would be rejected. The list is therefore accepted only if en1 from the first answer
    // is passed on to the second call.
    fakes_.install_script("networksetup",
                          "case \"$1\" in -listallhardwareports) printf 'Hardware Port: Wi-Fi\\nDevice: en1\\n';;\n"
                          "*) printf 'Preferred networks on %s:\\n\\tHome\\n\\tCafe\\n' \"$2\";; esac\n");
    // Without this tool there is no current network to move forward, so the names stay in the
    // order listed.
    fakes_.remove("system_profiler");
    const WifiHistory history = read_wifi_history(plist());
    EXPECT_EQ(ssids(history.networks), (std::vector<std::string>{"Home", "Cafe"}));
    EXPECT_TRUE(history.names_only);
    EXPECT_EQ(history.message, std::nullopt);
    EXPECT_EQ(fakes_.calls("networksetup").at(1).argv, (std::vector<std::string>{"-listpreferredwirelessnetworks", "en1"}));
}

// macOS that answers nothing points to its Settings; a system without networksetup (Linux)
// has neither, and says only what it cannot do.
TEST_F(WifiHistorySources, NoSourceGivesTheMessageAndAsksForNoCurrentNetwork)
{
    struct Case {
        const char* name;
        std::optional<FakeToolSpec> networksetup;  // nullopt: the tool is absent
        const char* message;
    };
    const Case cases[] = {
        {"macos_without_an_answer", FakeToolSpec{.exit_code = 1},
         "macOS did not return the saved Wi-Fi list. You can view known networks in System Settings → Wi-Fi."},
        {"no_networksetup", std::nullopt, "Brisklane can't read the saved Wi-Fi networks on this system."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.networksetup)
            fakes_.install("networksetup", *c.networksetup);
        else
            fakes_.remove("networksetup");
        // Installed so that a call would be recorded; the empty log below then shows that the tool
        // was not asked.
        fakes_.install("system_profiler", FakeToolSpec{});
        const WifiHistory history = read_wifi_history(plist());
        // Comparing the whole text also pins the order of the keys. The message is pasted in
        // unescaped, so a case's message must not contain characters that JSON has to escape, such
        // as a double quote.
        EXPECT_EQ(core::Json(history).dump(),
                  std::string(R"({"networks":[],"names_only":false,"message":")") + c.message + "\"}");
        EXPECT_TRUE(fakes_.calls("system_profiler").empty());
    }
}

}  // namespace
}  // namespace brisklane::privacy
