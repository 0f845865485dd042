/*
 * Builds the pieces that the update tests work on: app bundles with chosen plist keys, signatures,
 * zip archives and executable scripts. Bundles are written first and signed last, through a
 * codesign script kept among the fixtures, and the same script is installed as a fake tool for the
 * code under test. Helpers throw when a command fails, so a broken setup stops the test at once.
 */
#include "update_kit.h"

#include <stdexcept>

#include "core/runner.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"
#include "support/source_fixture.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

void run_or_throw(const core::Command& command)
{
    // A run that gave no result and one that ended with a nonzero status are treated alike.
    const auto ran = core::run_with_timeout(command, 60);
    if (!ran || ran->wait_status != 0)
        throw std::runtime_error("could not run " + command.program);
}

}  // namespace

fs::path update_fixture(std::string_view name)
{
    return testing_support::source_fixture_path(fs::path("updates") / name);
}

fs::path write_app(const fs::path& bundle, const BundleSpec& spec)
{
    std::map<std::string, std::string> keys{{"CFBundleExecutable", "app"}};
    // An empty identifier or version leaves its key out altogether, which lets a test build a
    // bundle that lacks it.
    if (!spec.bundle_id.empty())
        keys.emplace("CFBundleIdentifier", spec.bundle_id);
    if (!spec.version.empty())
        keys.emplace("CFBundleShortVersionString", spec.version);
    if (spec.feed_url)
        keys.emplace("SUFeedURL", *spec.feed_url);
    testing_support::write_bundle(bundle, testing_support::plist_xml(keys));
    // The program prints its version, so running it tells which copy is in place.
    testing_support::write_text_file(bundle / "Contents/MacOS/app", "#!/bin/sh\necho " + spec.version + "\n");
    // Signing has to follow the writes above, so that it acts on the finished bundle.
    if (spec.team)
        sign_app(bundle, *spec.team);
    return bundle;
}

void sign_app(const fs::path& bundle, std::string_view team)
{
    run_or_throw({.program = update_fixture("codesign").string(), .args = {"--force", "--sign", std::string(team), bundle.string()}});
}

std::string zip_folder(const fs::path& folder, const fs::path& zip)
{
    // Zipping "." from inside the folder keeps the folder's own name out of the archive. The zip
    // path should be absolute, since a relative one would be resolved against that folder.
    run_or_throw({.program = "/usr/bin/zip", .args = {"-qr", zip.string(), "."}, .working_dir = folder});
    return testing_support::read_text_file(zip);
}

void install_update_tools(testing_support::FakeTools& fakes)
{
    for (const char* tool : {"codesign", "spctl", "ditto", "hdiutil"})
        fakes.install_script(tool, testing_support::read_text_file(update_fixture(tool)));
    // pgrep exits with 1 when nothing matches, so by default the app looks as if it is not
    // running.
    fakes.install("pgrep", {.exit_code = 1});
    fakes.install("open", {});
}

void write_script(const fs::path& path, std::string_view body)
{
    testing_support::write_text_file(path, "#!/bin/sh\n" + std::string(body));
    // Sets mode 0755, because a file written as plain text is not executable and could not be
    // started as a tool.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                              | fs::perms::others_exec);
}

}  // namespace brisklane::apps
