/*
 * Checks the rules for Homebrew names and App Store ids, and what an update does for sources other
 * than a direct download. Tests put small shell scripts in place of brew and mas inside the
 * fixture's Homebrew prefixes, and a fake open records the addresses it is given. Each call goes
 * through update, which passes on shared settings whose hosts are test names. The scripts write
 * what they received to files beside themselves, so a test can check the exact command line as
 * well as the message returned.
 */
#include "apps/update_install.h"

#include <gtest/gtest.h>

#include "apps_fixture.h"
#include "core/file_read.h"
#include "support/fake_tools.h"
#include "update_kit.h"

namespace brisklane::apps {
namespace {
namespace fs = std::filesystem;

struct TokenCase {
    const char* name;
    std::string token;
    bool valid;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }
class CaskToken : public testing::TestWithParam<TokenCase> {};

TEST_P(CaskToken, AllowsOnlyWhatHomebrewNamesCasks)
{
    EXPECT_EQ(is_valid_cask_token(GetParam().token), GetParam().valid);
}

// The limit is 100 characters, tested on both sides. "-force" must fail because brew would read a
// leading dash as an option, and "../tap/x" because of its slashes.
INSTANTIATE_TEST_SUITE_P(Tokens, CaskToken, testing::Values(
    TokenCase{"plain", "visual-studio-code", true},
    TokenCase{"punctuation", "font-x@1.2_b+c", true},
    TokenCase{"longest", std::string(100, 'a'), true},
    TokenCase{"too_long", std::string(101, 'a'), false},
    TokenCase{"upper_case", "Firefox", false},
    TokenCase{"option", "-force", false},
    TokenCase{"blank", "a b", false},
    TokenCase{"path", "../tap/x", false},
    TokenCase{"empty", "", false}),
    [](const testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

TEST(AppStoreId, IsOneToTwelveDigits)
{
    EXPECT_TRUE(is_valid_app_store_id("497799835"));
    EXPECT_TRUE(is_valid_app_store_id("123456789012"));
    EXPECT_FALSE(is_valid_app_store_id("1234567890123"));
    EXPECT_FALSE(is_valid_app_store_id("12a"));
    EXPECT_FALSE(is_valid_app_store_id(""));
}

class OtherSources : public testing::Test {
protected:
    OtherSources()
    {
        // Installed before any update, so addresses are recorded and no real page opens.
        fakes.install("open", {});
        settings.endpoints.app_store_web_host = "apps.test";
        settings.endpoints.github_web = "https://github.test/";
    }
    // Leaves the request's last field empty, as none of these sources needs it.
    std::expected<std::string, std::string> update(UpdateSource source, std::string target)
    {
        return install_app_update({source, std::move(target), std::nullopt}, fixture.roots, settings, locks);
    }
    // Tools are looked up under a prefix's bin folder; the number picks which prefix gets the
    // script.
    fs::path tool(std::size_t prefix, const char* name) const { return fixture.roots.homebrew_prefixes.at(prefix) / "bin" / name; }
    std::vector<std::string> opened() const
    {
        std::vector<std::string> urls;
        for (const auto& call : fakes.calls("open"))
            urls.push_back(call.argv.at(0));
        return urls;
    }

    AppsFixture fixture;
    testing_support::FakeTools fakes;
    UpdateSettings settings;
    UpdateLocks locks;
};

TEST_F(OtherSources, UpgradesACaskWithHomebrew)
{
    // The name is refused while brew is also missing, so the name check comes before the search
    // for brew.
    EXPECT_EQ(update(UpdateSource::Homebrew, "Tool").error(), "Invalid Homebrew package name.");
    EXPECT_EQ(update(UpdateSource::Homebrew, "tool").error(), "Homebrew isn't installed.");

    // Records the environment variable along with the arguments. The leading 1 in the expected
    // line proves that brew's own automatic update was switched off.
    write_script(tool(0, "brew"), "echo \"$HOMEBREW_NO_AUTO_UPDATE $*\" > \"$(dirname \"$0\")/ran\"\n");
    EXPECT_EQ(update(UpdateSource::Homebrew, "tool").value_or("failed"), "Updated tool with Homebrew.");
    EXPECT_EQ(core::read_file(tool(0, "ran")).value(), "1 upgrade --cask tool\n");

    // Of the two lines on stderr the message carries the error and not the progress line. A silent
    // failure, tested next, becomes "unknown error".
    write_script(tool(0, "brew"), "echo '==> Upgrading tool' >&2\necho 'Error: tool: checksum mismatch' >&2\nexit 1\n");
    EXPECT_EQ(update(UpdateSource::Homebrew, "tool").error(), "Homebrew couldn't update tool: Error: tool: checksum mismatch");
    write_script(tool(0, "brew"), "exit 1\n");
    EXPECT_EQ(update(UpdateSource::Homebrew, "tool").error(), "Homebrew couldn't update tool: unknown error");
}

TEST_F(OtherSources, UpdatesFromTheStoreOrOpensItsPage)
{
    constexpr std::string_view kOpened = "Opened the app's App Store page. Press Update there.";
    EXPECT_EQ(update(UpdateSource::AppStore, "497799835").value_or("failed"), kOpened) << "without mas";

    // Placed in the second prefix, so the search has to go on past the first. The log is appended
    // to, which means an unwanted extra call would show up as another line.
    write_script(tool(1, "mas"), "echo \"$*\" >> \"$(dirname \"$0\")/mas.log\"\n");
    EXPECT_EQ(update(UpdateSource::AppStore, "497799835").value_or("failed"), "Updated from the App Store.");
    // Thirteen digits and a letter are both invalid ids. They fall back to the store's general
    // updates page, as there is no id to build an app page from.
    for (const char* id : {"1234567890123", "12a"})
        EXPECT_EQ(update(UpdateSource::AppStore, id).value_or("failed"), kOpened) << id;
    EXPECT_EQ(core::read_file(tool(1, "mas.log")).value(), "upgrade 497799835\n") << "mas never sees an invalid id";

    write_script(tool(1, "mas"), "exit 1\n");
    EXPECT_EQ(update(UpdateSource::AppStore, "42").value_or("failed"), kOpened);
    // Four openings for five calls: the update that mas carried out opens nothing, while its later
    // failure opens the page of app 42.
    EXPECT_EQ(opened(), (std::vector<std::string>{"macappstore://apps.test/app/id497799835", "macappstore://showUpdatesPage",
                                                  "macappstore://showUpdatesPage", "macappstore://apps.test/app/id42"}));
}

TEST_F(OtherSources, OpensOnlyGithubReleasePages)
{
    EXPECT_EQ(update(UpdateSource::Github, "https://github.test/vendor/tool/releases/tag/v2").value_or("failed"),
              "Opened the release page on GitHub.");
    EXPECT_EQ(update(UpdateSource::Github, "https://evil.test/vendor/tool/releases").error(), "This isn't a GitHub release page.");
    EXPECT_EQ(update(UpdateSource::Unknown, "anything").error(), "No update source is known for this app.");
    // The foreign host and the unknown source were turned down before open was run.
    EXPECT_EQ(opened(), std::vector<std::string>{"https://github.test/vendor/tool/releases/tag/v2"});

    fakes.remove("open");
    // When the page cannot be opened there is nothing left to fall back on, so the system's error
    // is returned as it is.
    EXPECT_EQ(update(UpdateSource::AppStore, "1").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brisklane::apps
