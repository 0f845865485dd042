/*
 * Checks how cloud storage folders are recognised, grouped by service and reported. The scans run
 * on a fake home folder and a temporary applications folder, in which each test builds the
 * folders, links and settings it needs. A scan answers one entry for each of nine kinds in a fixed
 * order, so the tests address a service by its index. The last test runs under a scan identifier
 * and cancels itself from inside the walk.
 */
#include "storage/cloud_providers.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "storage/scan_registry.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;
using testing_support::write_file_of_size;

// One folder name and the text of the kind expected for it. The pointers refer to string literals,
// so they stay valid for the whole run.
struct KindCase {
    const char* folder;
    const char* kind;
};
class FileProviderFolderKind : public testing::TestWithParam<KindCase> {};

TEST_P(FileProviderFolderKind, FollowsTheFirstMatchingPrefix)
{
    // Comparing the text form checks the spelling used in replies along with the classification.
    EXPECT_EQ(cloud_provider_kind_text(file_provider_folder_kind(GetParam().folder)), GetParam().kind);
}

// The names cover a prefix followed by an account, a bare service name, and names that fit no
// service. "ab" and the empty string are shorter than the service names above, and must give
// "other" without a read past their end.
INSTANTIATE_TEST_SUITE_P(Names, FileProviderFolderKind, testing::Values(
    KindCase{"GoogleDrive-MyAccount", "google_drive"}, KindCase{"OneDrive-Personal", "one_drive"},
    KindCase{"Box-Box", "box"}, KindCase{"pCloudDrive", "p_cloud"}, KindCase{"ProtonDrive-MyAccount", "proton_drive"},
    KindCase{"Dropbox", "dropbox"}, KindCase{"MEGA", "mega"}, KindCase{"Nextcloud-me@host", "nextcloud"},
    KindCase{"SomeOtherCloud", "other"}, KindCase{"ab", "other"}, KindCase{"", "other"}));

// Folds each root's name and its file_provider flag into one string, in reply order. A single
// comparison then covers order, name and flag, and tells the two folders named "Dropbox" apart.
std::vector<std::string> root_names(const CloudProvider& provider)
{
    std::vector<std::string> names;
    for (const auto& root : provider.roots)
        names.push_back(root.name + (root.file_provider ? " (provider)" : ""));
    return names;
}

class CloudProviders : public testing::Test {
protected:
    // The temporary folder stands in for the system's applications, so what is installed on the
    // test machine cannot change app_installed.
    CloudProviderSources sources() const { return CloudProviderSources{.system_applications = applications_.path()}; }

    // Passes no scan identifier, so these scans cannot be cancelled by name. The cancellation test
    // calls scan_cloud_providers itself for that reason.
    std::expected<std::vector<CloudProvider>, std::string> scan() const { return scan_cloud_providers(std::nullopt, sources()); }

    const fs::path& home() const { return home_.path(); }

    testing_support::FakeHome home_;
    testing_support::TempDir applications_;
};

TEST_F(CloudProviders, GathersEachFolderOnceUnderTheFirstSourceThatNamesIt)
{
    const fs::path storage = home() / "Library/CloudStorage";
    write_file_of_size(storage / "OneDrive-Work/a.bin", 50'000);
    write_file_of_size(storage / "OneDrive-Personal/b.bin", 120'000);
    write_file_of_size(storage / "Dropbox/c.bin", 1000);
    write_file_of_size(storage / "SomeOtherCloud/d.bin", 1000);
    // At 80,000 bytes this folder falls between the 120,000 and the 50,000 of the two provider
    // folders. The expected order therefore mixes both sources and can only come from sorting by
    // size.
    write_file_of_size(home() / "OneDrive - Contoso/e.bin", 80'000);
    write_file_of_size(home() / "Dropbox/f.bin", 1000);
    write_file_of_size(home() / "Documents/g.bin", 1000);  // not a cloud folder's name
    // Both links lead to a folder that holds a file. If links were accepted, "Linked" would appear
    // under "other" and "Nextcloud" under its own service.
    fs::create_directory_symlink(home() / "Documents", storage / "Linked");
    fs::create_directory_symlink(home() / "Documents", home() / "Nextcloud");
    // The settings file names both Dropbox folders again, although one of them also lies in
    // CloudStorage. That one must appear once and keep its provider mark.
    testing_support::write_text_file(home() / ".dropbox/info.json",
        R"({"personal":{"path":")" + (home() / "Dropbox").string() + R"("},"business":{"path":")"
            + (storage / "Dropbox").string() + R"("}})");
    // One application in each of the two places searched, so a lookup that skipped either place
    // would fail one of the app_installed checks below.
    fs::create_directories(applications_.path() / "Box.app");
    fs::create_directories(home() / "Applications/MEGAsync.app");

    const auto providers = scan();
    ASSERT_TRUE(providers) << providers.error();
    ASSERT_EQ(providers->size(), 9u);
    std::vector<std::string> kinds;
    for (const auto& provider : *providers)
        kinds.emplace_back(cloud_provider_kind_text(provider.kind));
    EXPECT_EQ(kinds, (std::vector<std::string>{"dropbox", "google_drive", "one_drive", "box", "mega", "p_cloud",
                                               "proton_drive", "nextcloud", "other"}));
    // The index is the position in the kinds list above: 0 is dropbox, 2 one_drive, 3 box, 4 mega,
    // 7 nextcloud and 8 other.
    const auto& of = [&](std::size_t i) { return (*providers)[i]; };
    EXPECT_EQ(root_names(of(0)), (std::vector<std::string>{"Dropbox (provider)", "Dropbox"}))
        << "each Dropbox folder once, as its first source says";
    EXPECT_EQ(root_names(of(2)), (std::vector<std::string>{"OneDrive-Personal (provider)", "OneDrive - Contoso",
                                                           "OneDrive-Work (provider)"}))
        << "most local bytes first";
    EXPECT_TRUE(of(7).roots.empty()) << "a link in the home folder is no root";
    EXPECT_EQ(root_names(of(8)), (std::vector<std::string>{"SomeOtherCloud (provider)"})) << "a link in CloudStorage is no root";
    EXPECT_TRUE(of(3).app_installed);
    EXPECT_TRUE(of(4).app_installed) << "installed in the home folder's Applications";
    EXPECT_FALSE(of(0).app_installed);
    EXPECT_FALSE(of(8).app_installed);
}

TEST_F(CloudProviders, WithoutAnyServiceStillAnswersNineEntriesWithTheirGuidance)
{
    const auto providers = scan();
    ASSERT_TRUE(providers) << providers.error();
    ASSERT_EQ(providers->size(), 9u);
    for (const auto& provider : *providers) {
        EXPECT_TRUE(provider.roots.empty());
        EXPECT_FALSE(provider.can_evict);
    }
    // Comparing the whole text fixes the order of the keys as well as their values, and shows that
    // a service without folders gives an empty array, not null.
    EXPECT_EQ(core::Json((*providers)[2]).dump(),
              R"({"kind":"one_drive","label":"OneDrive","app_installed":false,"roots":[],"can_evict":false,)"
              R"("guidance":"To free space, right-click a file or folder in Finder and choose Free Up Space."})");
    EXPECT_EQ((*providers)[0].guidance,
              "To free space, right-click a file or folder in Finder and choose Make Online-Only (or Make available online-only).");
    EXPECT_EQ((*providers)[1].guidance,
              "To free space, right-click a file or folder in Finder and choose Remove Download, or set Google Drive to Stream files in its preferences.");
    for (std::size_t i = 3; i < 9; ++i)
        EXPECT_EQ((*providers)[i].guidance,
                  "To free space, use the service's own option in Finder (for example Free Up Space, Remove Download or Make Online-Only).");
    EXPECT_EQ((*providers)[8].label, "Other cloud services");
}

TEST_F(CloudProviders, FailsWithoutHome)
{
    // With HOME unset the scan fails as a whole; it does not answer nine empty entries.
    const testing_support::ScopedHome unset(std::nullopt);
    EXPECT_EQ(scan().error(), "HOME environment variable is not set");
}

TEST_F(CloudProviders, ACancellationBetweenTwoRootsStopsBeforeTheSecond)
{
    write_file_of_size(home() / "Library/CloudStorage/Box-Box/a.bin", 1000);
    write_file_of_size(home() / "Library/CloudStorage/Box-Work/b.bin", 1000);
    // The callback captures walked_files by reference, so the counter has to outlive the scan;
    // both are locals of this test.
    auto cancelling = sources();
    int walked_files = 0;
    // The first root's file raises the flag while its walk runs; the walk itself has no folder
    // left to check it for, so the next check is the one before the second root.
    cancelling.walk.is_dataless = [&](std::string_view, const walker::Status&) {
        ++walked_files;
        (void)cancel_scan("clouds-1");
        // False reports the file as downloaded, so the walk of the first root ends normally and
        // the flag is noticed afterwards.
        return false;
    };
    EXPECT_EQ(scan_cloud_providers("clouds-1", cancelling).error(), "SCAN_CANCELLED");
    // Each root holds one file, so a count of 1 shows that the second root was not entered.
    EXPECT_EQ(walked_files, 1);
    EXPECT_FALSE(cancel_scan("clouds-1")) << "unregistered after the scan";
}

}  // namespace
}  // namespace brisklane::storage
