/*
 * Checks how the output of system tools and the XProtect property lists turn into On, Off or
 * Unknown. Fake tools supply chosen text to collect_security_status, which returns seven items
 * whose positions the tests rely on. An empty folder is passed in as the place to look for
 * bundles, so nothing there can answer. The rules for combining the two update preferences and for
 * reading a single bundle are also tested directly.
 */
#include "privacy/security_status.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/plist_builder.h"
#include "support/temp_dir.h"

namespace brisklane::privacy {
namespace {

namespace fs = std::filesystem;
using testing_support::Plist;
using testing_support::FakeTools;
using testing_support::FakeToolSpec;
using testing_support::TempDir;

// Each test that loops over this list replaces or removes all these tools, so that the machine's
// real settings cannot reach the result.
constexpr const char* kProbeTools[] = {"csrutil", "spctl", "fdesetup", "socketfilterfw", "defaults"};

struct ProbeCase {
    const char* name;
    const char* tool;
    const char* output;  // in the tool's own wording
    std::size_t item;    // position in the reply
    SecurityState state;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
class SecurityProbes : public ::testing::TestWithParam<ProbeCase> {};

// The silent fakes go in first and the tool under test then takes the place of its own. Its exit
// code of 1 shows that the state is read from the text even when the tool reports failure.
TEST_P(SecurityProbes, ReadsTheStateFromTheToolsText)
{
    const TempDir none;
    FakeTools fakes;
    for (const char* tool : kProbeTools)
        fakes.install(tool, FakeToolSpec{});
    fakes.install(GetParam().tool, FakeToolSpec{.stdout_text = GetParam().output, .exit_code = 1});
    const auto items = collect_security_status(none.path());
    ASSERT_EQ(items.size(), 7U);
    EXPECT_EQ(items[GetParam().item].state, GetParam().state);
}

// Some texts hold two phrases, and the order of the checks decides. Encryption in progress counts
// as On although "FileVault is Off." follows, and "enabled" in the stealth mode line outweighs
// "Firewall is disabled." Empty output matches neither state and gives Unknown.
INSTANTIATE_TEST_SUITE_P(Texts, SecurityProbes, ::testing::Values(
    ProbeCase{"sip_enabled_in_capitals", "csrutil", "SYSTEM INTEGRITY PROTECTION STATUS: ENABLED.\n", 0, SecurityState::On},
    ProbeCase{"sip_disabled", "csrutil", "System Integrity Protection status: disabled.\n", 0, SecurityState::Off},
    ProbeCase{"sip_silent", "csrutil", "", 0, SecurityState::Unknown},
    ProbeCase{"gatekeeper_enabled", "spctl", "assessments enabled\n", 1, SecurityState::On},
    ProbeCase{"gatekeeper_disabled", "spctl", "assessments disabled\n", 1, SecurityState::Off},
    ProbeCase{"filevault_on", "fdesetup", "FileVault is On.\n", 2, SecurityState::On},
    ProbeCase{"filevault_encrypting", "fdesetup", "Encryption in progress: Percent completed = 42.1\nFileVault is Off.\n", 2, SecurityState::On},
    ProbeCase{"filevault_off", "fdesetup", "FileVault is Off.\n", 2, SecurityState::Off},
    ProbeCase{"firewall_enabled", "socketfilterfw", "Firewall is enabled. (State = 1)\n", 3, SecurityState::On},
    ProbeCase{"firewall_blocking_all", "socketfilterfw", "Firewall is blocking all non-essential incoming connections. (State = 2)\n", 3, SecurityState::On},
    ProbeCase{"firewall_both_phrases", "socketfilterfw", "Firewall is disabled.\nStealth mode is enabled.\n", 3, SecurityState::On},
    ProbeCase{"firewall_disabled", "socketfilterfw", "Firewall is disabled. (State = 0)\n", 3, SecurityState::Off}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// A missing tool makes its item Unknown but never drops it, so positions stay fixed. Security
// updates differ: an unanswered preference is not a refusal, so that item stays On.
TEST(SecurityStatus, AbsentToolsStillGiveSevenItemsInTheirOrder)
{
    const TempDir none;
    FakeTools fakes;
    for (const char* tool : kProbeTools)
        fakes.remove(tool);
    const auto items = collect_security_status(none.path());
    std::vector<std::string> ids;
    for (const auto& item : items) {
        ids.push_back(item.id);
        EXPECT_EQ(item.state, item.id == "security_updates" ? SecurityState::On : SecurityState::Unknown) << item.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"sip", "gatekeeper", "filevault", "firewall", "xprotect", "xprotect_remediator",
                                            "security_updates"}));
    // Absent values are written as null, so the keys are present in the reply either way.
    EXPECT_EQ(core::Json(items[0]).dump(), R"({"id":"sip","state":"unknown","version":null,"updated_secs":null})");
}

// One false is enough for Off, whatever the other read says; true and unanswered both leave the
// state On.
TEST(SecurityStatus, SecurityUpdatesAreOffWhenEitherReadSaysNo)
{
    const std::optional<bool> unanswered;
    EXPECT_EQ(security_updates_state(unanswered, unanswered), SecurityState::On);
    EXPECT_EQ(security_updates_state(false, true), SecurityState::Off);
    EXPECT_EQ(security_updates_state(false, unanswered), SecurityState::Off);
    EXPECT_EQ(security_updates_state(unanswered, true), SecurityState::On);
    EXPECT_EQ(security_updates_state(true, false), SecurityState::Off);

    // No output at all means no answer, while empty output is a "no". Surrounding space is trimmed
    // and the whole text must then be "1": " 1\n" passes, but "11\n" does not.
    EXPECT_EQ(preference_answer(std::nullopt), std::nullopt);
    EXPECT_EQ(preference_answer(" 1\n"), true);
    EXPECT_EQ(preference_answer(""), false);
    EXPECT_EQ(preference_answer("0\n"), false);
    EXPECT_EQ(preference_answer("11\n"), false);

    const TempDir none;
    FakeTools fakes;
    fakes.install("defaults", FakeToolSpec{.stdout_text = "1\n"});
    EXPECT_EQ(collect_security_status(none.path()).back().state, SecurityState::On);
    // Index 1 is the second read made by the collection above, and argv holds the arguments
    // without the tool's name.
    EXPECT_EQ(fakes.calls("defaults").at(1).argv,
              (std::vector<std::string>{"read", "/Library/Preferences/com.apple.SoftwareUpdate", "ConfigDataInstall"}));
    // A tool that runs but finds no such key prints nothing to standard output, which counts as
    // "no" and gives Off. That is unlike a missing tool, which leaves the item On.
    fakes.install("defaults", FakeToolSpec{.stderr_text = "The domain/default pair does not exist\n", .exit_code = 1});
    EXPECT_EQ(collect_security_status(none.path()).back().state, SecurityState::Off);
}

struct BundleCase {
    const char* name;
    std::string info_plist;  // file content; empty: no file
    // An empty string is a version that was found; nullopt means that none could be read.
    std::optional<std::string> version;
    SecurityState state;
};
void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.name; }
class XProtectBundle : public ::testing::TestWithParam<BundleCase> {};

// The two results are independent: the time comes from the file itself, so "garbage" still yields
// 1700000000 while its version is absent and its state Unknown.
TEST_P(XProtectBundle, VersionFromInfoPlistAndTimeFromTheFile)
{
    const TempDir bundle;
    const fs::path info = bundle.path() / "Contents/Info.plist";
    if (!GetParam().info_plist.empty()) {
        testing_support::write_text_file(info, GetParam().info_plist);
        testing_support::set_mtime(info, 1700000000);
    }
    const SecurityStatusItem item = read_bundle_status("xprotect", bundle.path());
    EXPECT_EQ(item.version, GetParam().version);
    EXPECT_EQ(item.state, GetParam().state);
    EXPECT_EQ(item.updated_secs, GetParam().info_plist.empty() ? std::nullopt : std::optional<std::int64_t>(1700000000));
}

// Binary and XML encodings are both accepted. The version must be a string: the integer 5285 is
// not converted and leaves the state Unknown, whereas an empty string is enough for On.
INSTANTIATE_TEST_SUITE_P(Files, XProtectBundle, ::testing::Values(
    BundleCase{"binary_plist", Plist::dict({{"CFBundleShortVersionString", Plist::string("5285")}}).binary(), "5285", SecurityState::On},
    BundleCase{"xml_plist", Plist::dict({{"CFBundleShortVersionString", Plist::string("146")}}).xml(), "146", SecurityState::On},
    BundleCase{"empty_version", Plist::dict({{"CFBundleShortVersionString", Plist::string("")}}).binary(), "", SecurityState::On},
    BundleCase{"number_version", Plist::dict({{"CFBundleShortVersionString", Plist::integer(5285)}}).binary(), std::nullopt, SecurityState::Unknown},
    BundleCase{"top_level_array", Plist::array({}).binary(), std::nullopt, SecurityState::Unknown},
    BundleCase{"not_a_plist", "garbage", std::nullopt, SecurityState::Unknown},
    BundleCase{"no_file", "", std::nullopt, SecurityState::Unknown}),
    [](const ::testing::TestParamInfo<BundleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brisklane::privacy
