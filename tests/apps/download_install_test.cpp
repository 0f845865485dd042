#include "apps/download_install.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>

#include <fmt/format.h>

#include "apps/download_contents.h"
#include "apps/update_install.h"
#include "apps/update_tools.h"
#include "apps_fixture.h"
#include "core/file_names.h"
#include "core/file_read.h"
#include "core/runner.h"
#include "safety/cleanup_session.h"
#include "safety/history.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/https_server.h"
#include "update_kit.h"

namespace brisklane::apps {
namespace {
namespace fs = std::filesystem;

using testing_support::CannedReply;
using testing_support::write_text_file;

constexpr std::string_view kUpdated = "Updated to 2.0. The previous version is in the Trash.";
constexpr std::string_view kNotInDownload = "The download doesn't contain this app, so nothing was changed.";
constexpr std::string_view kBadSignature = "The downloaded app's signature is invalid, so nothing was changed.";
constexpr std::string_view kGatekeeper = "macOS Gatekeeper didn't accept the downloaded app, so nothing was changed.";
constexpr std::string_view kOtherDeveloper =
    "The downloaded app is signed by a different developer than the installed one, so nothing was changed.";
constexpr std::string_view kOpenedInBrowser = "This download can't be installed here, so it was opened in your browser.";
constexpr std::string_view kEscapingEntry = "The download holds files that would land outside its folder, so nothing was changed.";
constexpr std::string_view kLinkLeadingOut = "The download holds a link that leads outside it, so nothing was changed.";
constexpr std::string_view kStagedNotPlain = "The copy made for the update isn't a plain folder, so nothing was changed.";

const BundleSpec kNewVersion{.bundle_id = "com.vendor.tool", .version = "2.0", .team = "TEAM1"};

// A change made to a bundle after it was signed.
using BundleChange = std::function<void(const fs::path& bundle)>;

// Changes a file the signature covers, so the seal no longer matches the bundle.
void append_to_executable(const fs::path& bundle)
{
    std::ofstream(bundle / "Contents/MacOS/app", std::ios::app) << "# patched\n";
}

// Removes the notarization mark and leaves the signature itself valid, so the refusal has to come
// from Gatekeeper's check. The 14 is the length of the erased text including its line break. If
// the text were missing, erase would throw instead of leaving the bundle unchanged.
void drop_notarization(const fs::path& bundle)
{
    const fs::path resources = bundle / "Contents/_CodeSignature/CodeResources";
    std::string text = core::read_file(resources).value();
    text.erase(text.find("notarized=yes\n"), 14);
    write_text_file(resources, text);
}

// The stand-in ditto, except that its "copy" is a link to what it was asked to copy.
constexpr std::string_view kLinkingDitto = R"(
if [ "$1" = "-x" ]; then exec unzip -q "$3" -d "$4"; fi
exec ln -s "$1" "$2"
)";

// The stand-in ditto, except that it expands names with ".." as written, as an expander that
// trusts its archive does.
constexpr std::string_view kTrustingDitto = R"(
if [ "$1" = "-x" ]; then exec unzip -q -: "$3" -d "$4"; fi
exec cp -R "$1" "$2"
)";

// The stand-in ditto, except that its copies are altered once written: what lands beside the
// installed app is not what was verified in the download.
constexpr std::string_view kAlteringDitto = R"(
if [ "$1" = "-x" ]; then exec unzip -q "$3" -d "$4"; fi
cp -R "$1" "$2" && printf '# altered\n' >> "$2/Contents/MacOS/app"
)";

// The installed app is version 1.0 signed by TEAM1, and kNewVersion carries the same identifier
// and team, so a refusal comes from what a test changes. Downloads are unpacked under `temp`,
// which belongs to the test, so a leftover folder shows up there.
class DownloadUpdate : public testing::Test {
protected:
    DownloadUpdate()
    {
        install_update_tools(fakes);
        settings.trust.ca_file = authority.ca_file();
        settings.temp_parent = temp.path();
        installed = write_app(fixture.roots.applications / "Tool.app", {.bundle_id = "com.vendor.tool", .version = "1.0", .team = "TEAM1"});
    }

    // Packs `spec` as Tool.app `inside` the archive, changes it after signing, serves it as
    // `name` and answers its address.
    std::string serve_download(const BundleSpec& spec, const fs::path& inside = {}, const BundleChange& change = {},
                               const std::string& name = "Tool-2.0.zip")
    {
        const testing_support::TempDir build;
        const fs::path bundle = write_app(build.path() / "tree" / inside / "Tool.app", spec);
        // Runs after write_app has signed the bundle and before it is packed, so the archive
        // carries the changed files with the old signature.
        if (change)
            change(bundle);
        // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
        server.serve(fmt::format("/{}", name.substr(0, name.find('?'))),
                     CannedReply{.body = zip_folder(build.path() / "tree", build.path() / "a.zip"), .content_type = "application/zip"});
        return server.url("/" + name);
    }

    // Without a path the request names the installed app. The same locks and hooks go into each
    // call, so a test can hold a lock or set a hook first.
    std::expected<std::string, std::string> install(const std::string& url, std::optional<std::string> path = std::nullopt)
    {
        const UpdateRequest request{UpdateSource::Sparkle, url, path ? path : std::optional<std::string>(installed.string())};
        return install_app_update(request, fixture.roots, settings, locks, hooks);
    }

    static bool seal_intact(const fs::path& bundle)
    {
        const auto ran = core::run_with_timeout({.program = update_fixture("codesign").string(),
                                                 .args = {"--verify", "--deep", "--strict", bundle.string()}}, 60);
        return ran && ran->wait_status == 0;
    }

    std::vector<std::string> names_in(const fs::path& dir) const { return core::list_names(dir); }

    // Nothing outside the download changed, and the download left nothing behind.
    void expect_untouched()
    {
        EXPECT_EQ(app_short_version_at(installed), "1.0");
        EXPECT_TRUE(seal_intact(installed));
        EXPECT_EQ(names_in(fixture.roots.applications), std::vector<std::string>{"Tool.app"}) << "no staged copy left";
        EXPECT_TRUE(names_in(fixture.home.trash()).empty());
        EXPECT_TRUE(names_in(temp.path()).empty()) << "the temporary folder is removed";
    }

    // Keeps the arguments of each recorded call, in the order the calls were made, and drops the
    // rest of the record.
    std::vector<std::vector<std::string>> calls(std::string_view tool) const
    {
        std::vector<std::vector<std::string>> argvs;
        for (const auto& call : fakes.calls(tool))
            argvs.push_back(call.argv);
        return argvs;
    }

    AppsFixture fixture;
    testing_support::FakeTools fakes;
    testing_support::TestAuthority authority;
    // Needs `authority` to exist already, so it has to stay declared after it.
    testing_support::LocalHttpsServer server{authority};
    testing_support::TempDir temp;
    UpdateSettings settings;
    UpdateLocks locks;
    DownloadInstallHooks hooks;
    fs::path installed;
};

// The success path. The listing of Applications is compared as a whole, so a staged copy left
// behind would fail it just as a missing app would.
TEST_F(DownloadUpdate, InstallsAVerifiedDownloadAndKeepsTheOldVersionInTheTrash)
{
    const auto answer = install(serve_download(kNewVersion));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, kUpdated);
    EXPECT_EQ(app_short_version_at(installed), "2.0");
    EXPECT_TRUE(seal_intact(installed));
    EXPECT_EQ(names_in(fixture.roots.applications), std::vector<std::string>{"Tool.app"});
    EXPECT_EQ(app_short_version_at(fixture.home.trash() / "Tool.app"), "1.0");
    EXPECT_TRUE(names_in(temp.path()).empty());

    // The download was checked, and then the staged copy once more, just before the swap.
    std::vector<std::string> verified;
    for (const auto& argv : calls("codesign"))
        if (argv.at(0) == "--verify")
            verified.push_back(fs::path(argv.back()).filename().string());
    // The second check is what catches a copy that changed on its way out of the download. It has
    // to come before the rename, while the installed app is still untouched. spctl is likewise run
    // twice.
    EXPECT_EQ(verified, (std::vector<std::string>{"Tool.app", ".brisklane-staged-Tool.app"}));
    EXPECT_EQ(calls("spctl").size(), 2u);

    // The replaced version is a recorded cleanup, restorable from History.
    const auto sessions = safety::list_cleanup_history();
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 1u);
    // Restoring needs both the place the app came from and the name it has in the Trash, so the
    // session is checked for the two.
    const safety::CleanupSession* session = &sessions->front();
    EXPECT_EQ(session->cleanup_type, "app_update");
    ASSERT_EQ(session->deleted_files.size(), 1u);
    EXPECT_EQ(session->deleted_files[0].original_path, installed.string());
    EXPECT_EQ(session->deleted_files[0].trashed_name, "Tool.app");
}

// The bundle is signed and matches but names no version. That is no reason to refuse it; the
// message leaves the number out.
TEST_F(DownloadUpdate, SaysUpdatedWithoutAVersionTheNewCopyDoesNotName)
{
    EXPECT_EQ(install(serve_download({.bundle_id = "com.vendor.tool", .team = "TEAM1"})).value_or("failed"),
              "Updated. The previous version is in the Trash.");
}

struct RefusalCase {
    const char* name;
    BundleSpec spec;
    const char* inside;
    BundleChange change;
    std::string_view ditto_body;  // empty: the usual stand-in
    std::string_view message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// DownloadUpdate is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DownloadRefusal : public DownloadUpdate, public testing::WithParamInterface<RefusalCase> {};

TEST_P(DownloadRefusal, LeavesTheInstalledAppUntouched)
{
    const RefusalCase& c = GetParam();
    // Replaces the ditto that the fixture installed, so it has to happen before the update starts.
    if (!c.ditto_body.empty())
        fakes.install_script("ditto", c.ditto_body);
    const auto answer = install(serve_download(c.spec, c.inside, c.change));
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error(), c.message);
    expect_untouched();
    EXPECT_TRUE(names_in(fixture.home.app_data() / "history").empty()) << "no cleanup was recorded";
}

// The checks are told apart by their messages. Another team's bundle has a valid signature and
// fails on the developer, while an unsigned one fails on the signature. A foreign identifier means
// the app was not found, as does one that lies two folders down. In the last two cases the
// download itself passes and the staged copy is at fault: altered, it fails the second signature
// check, and as a link it fails the plain folder check.
INSTANTIATE_TEST_SUITE_P(Downloads, DownloadRefusal, testing::Values(
    RefusalCase{"tampered_download", kNewVersion, "", append_to_executable, {}, kBadSignature},
    RefusalCase{"unsigned_download", {.bundle_id = "com.vendor.tool", .version = "2.0"}, "", {}, {}, kBadSignature},
    RefusalCase{"other_team", {.bundle_id = "com.vendor.tool", .version = "2.0", .team = "TEAM2"}, "", {}, {}, kOtherDeveloper},
    RefusalCase{"other_bundle_id", {.bundle_id = "com.vendor.other", .version = "2.0", .team = "TEAM1"}, "", {}, {}, kNotInDownload},
    RefusalCase{"not_accepted_by_gatekeeper", kNewVersion, "", drop_notarization, {}, kGatekeeper},
    RefusalCase{"two_folders_deep", kNewVersion, "Tool 2.0/payload", {}, {}, kNotInDownload},
    RefusalCase{"staged_copy_altered", kNewVersion, "", {}, kAlteringDitto, kBadSignature},
    RefusalCase{"staged_copy_is_a_link", kNewVersion, "", {}, kLinkingDitto, kStagedNotPlain}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// What a hostile download holds, entry by entry; `new_app` is a signed Tool.app of the new version
// to pack beside it, `installed` the app it must not replace with anything else.
struct HostileArchive {
    // These are references to the test's own paths, good for the duration of the builder call; a
    // builder must not keep them.
    const fs::path& new_app;
    const fs::path& installed;
    const fs::path& applications;
    const fs::path& outside;  // a folder of the user's that nothing may reach
};
using ArchiveBuilder = std::function<void(testing_support::ZipBuilder& zip, const HostileArchive& at)>;

struct HostileCase {
    const char* name;
    const char* file_name;  // ".zip" is unpacked, ".dmg" mounted
    ArchiveBuilder build;
    std::string_view ditto_body;  // empty: the usual stand-in
    std::string_view message;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileDownload : public DownloadUpdate, public testing::WithParamInterface<HostileCase> {};

// Beyond the message, this looks at the places an archive could reach: Applications, the Trash,
// the temporary folder and the user's Documents. The installed app is also checked for being a
// real folder, because a link to a valid bundle could still show the right version and signature.
TEST_P(HostileDownload, IsRefusedBeforeAnyOfItIsUsed)
{
    const HostileCase& c = GetParam();
    if (!c.ditto_body.empty())
        fakes.install_script("ditto", c.ditto_body);
    const testing_support::TempDir build;
    const fs::path new_app = write_app(build.path() / "Tool.app", kNewVersion);
    const fs::path outside = fixture.home.make_dir("Documents");
    testing_support::ZipBuilder zip;
    c.build(zip, {new_app, installed, fixture.roots.applications, outside});
    server.serve(std::string("/") + c.file_name, CannedReply{.body = zip.bytes(), .content_type = "application/zip"});

    const auto answer = install(server.url(std::string("/") + c.file_name));
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error(), c.message);
    expect_untouched();
    EXPECT_TRUE(is_plain_folder(installed)) << "the installed app was replaced by a link";
    EXPECT_TRUE(names_in(outside).empty());
    EXPECT_TRUE(names_in(fixture.home.app_data() / "history").empty()) << "no cleanup was recorded";
}

// Zip archives and disk images are judged differently. In a zip, a link that leads out is refused
// wherever it lies, even beside the app. In an image, a link beside the app is passed over, so an
// image that holds nothing but links answers that the app was not found. Inside the app, a link
// that leads out is refused in both.
INSTANTIATE_TEST_SUITE_P(Downloads, HostileDownload, testing::Values(
    HostileCase{"zip_app_is_a_link_to_the_installed_app", "Tool-2.0.zip",
        [](auto& zip, const auto& at) { zip.add_link("Tool.app", at.installed.string()); }, {}, kLinkLeadingOut},
    HostileCase{"image_app_is_a_link_to_the_installed_app", "Tool-2.0.dmg",
        [](auto& zip, const auto& at) { zip.add_link("Tool.app", at.installed.string()); }, {}, kNotInDownload},
    HostileCase{"image_folder_link_to_the_applications_folder", "Tool-2.0.dmg",
        [](auto& zip, const auto& at) { zip.add_link("Applications", at.applications.string()); }, {}, kNotInDownload},
    HostileCase{"zip_entry_climbing_out", "Tool-2.0.zip",
        [](auto& zip, const auto& at) {
            zip.add_tree(at.new_app, "Tool.app/");
            // Climbs two levels above the folder the archive is unpacked in. The ditto of this
            // case would write the file there, so the entry names have to be checked before
            // unpacking starts.
            zip.add_file("../../escaped.txt", "written outside the download");
        }, kTrustingDitto, kEscapingEntry},
    HostileCase{"zip_entry_written_through_a_link", "Tool-2.0.zip",
        [](auto& zip, const auto& at) {
            // The link comes first, so an expander working in order would create it and then write
            // planted.txt through it into Documents. No name here contains two dots; the second
            // entry is refused for lying below a link.
            zip.add_link("payload", at.outside.string());
            zip.add_file("payload/planted.txt", "written through the link");
            zip.add_tree(at.new_app, "Tool.app/");
        }, kTrustingDitto, kEscapingEntry},
    HostileCase{"zip_link_in_the_app_leading_out", "Tool-2.0.zip",
        [](auto& zip, const auto& at) {
            zip.add_tree(at.new_app, "Tool.app/");
            // The first two steps up reach Contents and Tool.app, the third the folder that holds
            // the app, and the other three go above the download.
            zip.add_link("Tool.app/Contents/Resources/notes", "../../../../../../Documents");
        }, {}, kLinkLeadingOut},
    // Each link stays inside as written; resolved one through the other they reach past the download.
    HostileCase{"zip_links_leading_out_only_together", "Tool-2.0.zip",
        [](auto& zip, const auto& at) {
            zip.add_tree(at.new_app, "Tool.app/");
            // y stands for Tool.app and x for the folder it lies in; z and w go up one more level
            // each. The data link then climbs from Resources to Tool.app and enters w, which is
            // already outside.
            zip.add_link("Tool.app/y", ".");
            zip.add_link("Tool.app/x", "y/..");
            zip.add_link("Tool.app/z", "x/..");
            zip.add_link("Tool.app/w", "z/..");
            zip.add_link("Tool.app/Contents/Resources/data", "../../w/outside/secret");
        }, {}, kLinkLeadingOut},
    HostileCase{"zip_link_beside_the_app_leading_out", "Tool-2.0.zip",
        [](auto& zip, const auto& at) {
            zip.add_tree(at.new_app, "Tool.app/");
            // The app packed beside this link is the valid new version, so the refusal is due to
            // the link alone.
            zip.add_link("Read me", at.outside.string());
        }, {}, kLinkLeadingOut},
    HostileCase{"image_link_in_the_app_leading_out", "Tool-2.0.dmg",
        [](auto& zip, const auto& at) {
            zip.add_tree(at.new_app, "Tool.app/");
            zip.add_link("Tool.app/Contents/Resources/notes", at.outside.string());
        }, {}, kLinkLeadingOut}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// A disk image commonly holds a link to /Applications for dragging the app over: the link is
// never followed, and the app beside it installs.
TEST_F(DownloadUpdate, InstallsFromAnImageWithALinkToApplications)
{
    const testing_support::TempDir build;
    testing_support::ZipBuilder zip;
    zip.add_tree(write_app(build.path() / "Tool.app", kNewVersion), "Tool.app/");
    zip.add_link("Applications", fixture.roots.applications.string());
    server.serve("/Tool-2.0.dmg", CannedReply{.body = zip.bytes(), .content_type = "application/zip"});
    EXPECT_EQ(install(server.url("/Tool-2.0.dmg")).value_or("failed"), kUpdated);
    EXPECT_TRUE(is_plain_folder(installed));
}

// Many archives wrap the app in a folder. One such level is searched; the two_folders_deep case
// above marks the limit.
TEST_F(DownloadUpdate, FindsTheAppOneFolderDeep)
{
    EXPECT_EQ(install(serve_download(kNewVersion, "Tool 2.0")).value_or("failed"), kUpdated);
}

// The first download is refused after mounting, the second installs, and both have to end with a
// detach. A volume left mounted would also keep its mount point busy.
TEST_F(DownloadUpdate, MountsADiskImageAndAlwaysDetachesIt)
{
    const std::string other = serve_download({.bundle_id = "com.vendor.tool", .version = "2.0", .team = "TEAM2"}, {}, {}, "Other.dmg");
    EXPECT_EQ(install(other).error(), kOtherDeveloper);
    expect_untouched();
    auto hdiutil = calls("hdiutil");
    ASSERT_EQ(hdiutil.size(), 2u);
    // The first five arguments are fixed. The sixth is the mount point, which differs from run to
    // run, so it is compared with the one handed to detach.
    EXPECT_EQ(std::vector<std::string>(hdiutil[0].begin(), hdiutil[0].begin() + 5),
              (std::vector<std::string>{"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint"}));
    EXPECT_EQ(hdiutil[1], (std::vector<std::string>{"detach", "-force", hdiutil[0][5]}));

    // The kind is taken from the path in lower case, so neither DMG in capitals nor the query
    // keeps this from being mounted.
    EXPECT_EQ(install(serve_download(kNewVersion, {}, {}, "Tool.DMG?v=2")).value_or("failed"), kUpdated);
    EXPECT_EQ(calls("hdiutil").back().at(0), "detach");
}

// Three cases go to the browser: an image that does not mount, a package, and an app that is not
// directly in Applications. That counts as an answer and not as an error, and the browser gets the
// address as it was given.
TEST_F(DownloadUpdate, HandsWhatItCannotInstallToTheBrowser)
{
    fakes.install("hdiutil", {.stderr_text = "hdiutil: attach failed - image not recognized\n", .exit_code = 1});
    const std::string image = serve_download(kNewVersion, {}, {}, "Tool.dmg");
    const std::string package = server.url("/Tool-2.0.pkg");
    const std::string nested = (fixture.roots.applications / "Utilities/Tool.app").string();
    write_app(nested, {.bundle_id = "com.vendor.tool", .version = "1.0", .team = "TEAM1"});

    EXPECT_EQ(install(image).value_or("failed"), kOpenedInBrowser);
    EXPECT_EQ(install(package).value_or("failed"), kOpenedInBrowser);
    EXPECT_EQ(install(image, nested).value_or("failed"), kOpenedInBrowser);
    EXPECT_EQ(calls("open"), (std::vector<std::vector<std::string>>{{image}, {package}, {image}}));
    // The one call is the failed attach of the first image. The package and the nested app are
    // handed over without trying to mount anything.
    EXPECT_EQ(calls("hdiutil").size(), 1u) << "an image that did not mount is not detached";
    EXPECT_TRUE(names_in(temp.path()).empty());
    // expect_untouched does not fit here, because the Utilities folder made above is a second name
    // in Applications.
    EXPECT_EQ(app_short_version_at(installed), "1.0");
}

// Each step repairs what the step before was refused for, so the next check is reached: the
// address, the identifier, the signature, and whether the app is running. They all come before the
// first request to the server.
TEST_F(DownloadUpdate, RefusesBeforeDownloadingAnything)
{
    const std::string url = serve_download(kNewVersion);
    EXPECT_EQ(install("http://127.0.0.1/Tool.zip").error(),
              "This app doesn't publish a download link. Open it and use its own Check for Updates.");

    write_app(installed, {.version = "1.0", .team = "TEAM1"});
    EXPECT_EQ(install(url).error(), "This app has no bundle identifier, so it can't be matched to its update.");
    write_app(installed, {.bundle_id = "com.vendor.tool", .version = "1.0"});
    // The same path held a signed bundle before, so the signature folder is removed to be sure
    // that none is left.
    fs::remove_all(installed / "Contents/_CodeSignature");
    EXPECT_EQ(install(url).error(),
              "The installed app isn't signed by a known developer, so its update can't be verified. Use the app's own updater.");

    // With the signature back, the running check is what remains. pgrep exits with 0 when a
    // process matches.
    sign_app(installed, "TEAM1");
    fakes.install("pgrep", {.exit_code = 0});
    EXPECT_EQ(install(url).error(), "Quit the app first, then press Update again.");
    EXPECT_EQ(calls("pgrep").back(), (std::vector<std::string>{"-f", running_app_pattern(installed.string())}));

    EXPECT_TRUE(server.targets().empty()) << "nothing was downloaded";
    EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST_F(DownloadUpdate, RunsOneUpdateOfAnAppAtATime)
{
    const std::string url = serve_download(kNewVersion);
    {
        // The hold is taken with a trailing slash and the update asks without one; both have to
        // count as the same app. It ends with this block, which lets the last install through.
        const auto other_update = locks.try_hold(installed.string() + "/");
        ASSERT_TRUE(other_update);
        EXPECT_EQ(install(url).error(), "This app is already being updated.");
        EXPECT_TRUE(server.targets().empty());
    }
    EXPECT_EQ(install(url).value_or("failed"), kUpdated) << "the hold ends with the other update";
}

// By the time of the rename the old version is already in the Trash, so a failure there has to
// move it back. The hook returns an error number without renaming anything. EXDEV, 18, is what
// rename gives across volumes.
TEST_F(DownloadUpdate, PutsThePreviousVersionBackWhenTheSwapFails)
{
    hooks.rename_staged = [](const fs::path&, const fs::path&) { return EXDEV; };
    EXPECT_EQ(install(serve_download(kNewVersion)).error(),
              "Couldn't finish the update (Invalid cross-device link (os error 18)). The previous version was restored.");
    expect_untouched();
}

TEST_F(DownloadUpdate, NeverClaimsARestoreThatDidNotHappen)
{
    const fs::path elsewhere = fixture.home.path() / "Documents/moved.app";
    // The hook first takes the old version out of the Trash and then reports the failure, so there
    // is nothing left to put back. The rename in it works because the old version is moved to the
    // Trash before the staged copy is renamed.
    hooks.rename_staged = [&](const fs::path&, const fs::path&) {
        fs::rename(fixture.home.trash() / "Tool.app", elsewhere);  // someone emptied the Trash meanwhile
        return EXDEV;
    };
    const auto answer = install(serve_download(kNewVersion));
    ASSERT_FALSE(answer);
    // Looks for the claim and for the admission separately, leaving the rest of the wording open.
    EXPECT_EQ(answer.error().find("restored."), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find("could not be put back"), std::string::npos) << answer.error();
    EXPECT_EQ(names_in(fixture.roots.applications), std::vector<std::string>{}) << "the staged copy is removed";
}

// Unpacking still works, because exec ends the script there; a plain copy falls through to the
// error. So the failure comes while staging beside the installed app, and the message has to name
// that folder and not the temporary one.
TEST_F(DownloadUpdate, NamesTheFolderItCannotStageIn)
{
    fakes.install_script("ditto", "[ \"$1\" = \"-x\" ] && exec unzip -q \"$3\" -d \"$4\"\necho 'ditto: Permission denied' >&2\nexit 1\n");
    EXPECT_EQ(install(serve_download(kNewVersion)).error(),
              "Brisklane can't write to " + fixture.roots.applications.string() + ", so nothing was changed. Use the app's own updater.");
    expect_untouched();
}

// Query and fragment are cut off before the ending is read, in both directions: a.dmg in a query
// does not make a zip an image, and Tool.zip in a query does not make /download a zip.
TEST(DownloadKind, GoesByThePathInLowerCase)
{
    EXPECT_EQ(download_kind("https://dl.test/Tool.ZIP?token=a.dmg"), DownloadKind::Zip);
    EXPECT_EQ(download_kind("https://dl.test/Tool.dmg#x.zip"), DownloadKind::DiskImage);
    EXPECT_EQ(download_kind("https://dl.test/Tool.pkg"), DownloadKind::Unsupported);
    EXPECT_EQ(download_kind("https://dl.test/download?file=Tool.zip"), DownloadKind::Unsupported);
}

// pgrep reads its argument as a regular expression, where bare parentheses would form a group and
// a dot would match any character. The added Contents/MacOS/ ties the match to programs started
// from inside the bundle.
TEST(RunningAppPattern, EscapesEverythingButLettersDigitsSlashesAndBlanks)
{
    EXPECT_EQ(running_app_pattern("/Applications/My Tool (2).app"), "/Applications/My Tool \\(2\\)\\.app/Contents/MacOS/");
}

// Mode 0700 keeps other users out of the folder while an update works in it, and the mask drops
// the file type bits before comparing. A missing parent is reported and not created.
TEST(UpdateTempDir, IsPrivateAndNewEachTime)
{
    const testing_support::TempDir parent;
    const auto first = make_update_temp_dir(parent.path());
    const auto second = make_update_temp_dir(parent.path());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->filename().string().starts_with("brisklane-update-"));
    struct stat st {};
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(make_update_temp_dir(parent.path() / "missing").error(),
              "Couldn't create a temporary folder: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brisklane::apps
