/*
 * Checks finding brew and mas, listing packages, services and casks, switching a service on or
 * off, and estimating a cleanup. The tests build prefix folders under the fixture's roots, and
 * where brew has to answer they copy a scripted tool into the first prefix, which logs its
 * arguments to a file beside itself. Assertions then look at the parsed result and often at that
 * log, so the command line sent is pinned as well. Text parsers and the service name check are
 * also called directly, with no tool run.
 */
#include "apps/homebrew.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "apps_fixture.h"
#include "support/fake_home.h"
#include "update_kit.h"

namespace brisklane::apps {
namespace {
namespace fs = std::filesystem;

using testing_support::write_text_file;

class Homebrew : public testing::Test {
protected:
    fs::path prefix(std::size_t i) const { return fixture.roots.homebrew_prefixes.at(i); }
    fs::path brew() const { return prefix(0) / "bin/brew"; }
    // The stand-in Homebrew with the given service list.
    void install_brew(std::string_view services_json) const
    {
        // copy_file throws when the target already exists, so a test can call this only once and
        // only while bin/brew is absent.
        fs::create_directories(brew().parent_path());
        fs::copy_file(update_fixture("brew"), brew());
        write_text_file(brew().parent_path() / "services.json", services_json);
    }
    std::string brew_log() const
    {
        // A log that was never written leaves the stream unopened, and the iterators then yield an
        // empty string instead of an error.
        std::ifstream in(brew().parent_path() / "brew.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    AppsFixture fixture;
};

TEST_F(Homebrew, FindsTheFirstPrefixWhoseToolPassesTheProbe)
{
    EXPECT_FALSE(find_brew(fixture.roots));
    // AnyEntry settles for this folder in the first prefix, while RegularFile passes over it and
    // goes on to the script in the second prefix.
    fs::create_directories(prefix(0) / "bin/brew");  // a folder: something is there, not a program
    write_script(prefix(1) / "bin/brew", "exit 0\n");
    EXPECT_EQ(find_brew(fixture.roots, BrewProbe::AnyEntry), prefix(0) / "bin/brew");
    EXPECT_EQ(find_brew(fixture.roots, BrewProbe::RegularFile), prefix(1) / "bin/brew");
    write_script(prefix(1) / "bin/mas", "exit 0\n");
    EXPECT_EQ(find_mas(fixture.roots), prefix(1) / "bin/mas");
}

TEST_F(Homebrew, ListsRealPackageFoldersOnly)
{
    // git sits in both prefixes, and foo is a formula in one and a cask in the other. The name
    // list merges each to one entry, while the details keep a row for each prefix and kind.
    fs::create_directories(prefix(0) / "Cellar/git/2.44.0");
    fs::create_directories(prefix(1) / "Cellar/git/2.43.0");
    fs::create_directories(prefix(1) / "Cellar/foo/1.0");
    fs::create_directories(prefix(0) / "Caskroom/foo/2.0");
    fs::create_directories(prefix(0) / "Caskroom/tool/1.2.3");
    fs::create_directories(prefix(0) / "Caskroom/tool/.metadata");
    // Neither a link to a package folder nor a plain file counts as a package, so linked and
    // README must be absent from both results.
    fs::create_directory_symlink(prefix(0) / "Cellar/git", prefix(0) / "Cellar/linked");
    write_text_file(prefix(0) / "Cellar/README", "not a package");

    EXPECT_EQ(read_homebrew_packages(fixture.roots), (std::vector<std::string>{"foo", "git", "tool"}));
    const auto details = read_homebrew_details(fixture.roots);
    std::vector<std::string> shown;
    for (const HomebrewPackage& p : details)
        shown.push_back(p.name + " " + p.kind + " " + (p.versions.empty() ? "" : p.versions.front()) + " "
                        + std::to_string(p.versions.size()));
    // Rows go by name, then kind, so the foo cask precedes the foo formula. The git row of the
    // first prefix comes ahead of the second's, although its version is higher. Within tool,
    // .metadata counts as a version and sorts before 1.2.3 because '.' is a lower byte than '1'.
    EXPECT_EQ(shown, (std::vector<std::string>{"foo cask 2.0 1", "foo formula 1.0 1", "git formula 2.44.0 1",
                                               "git formula 2.43.0 1", "tool cask .metadata 2"}));
    EXPECT_EQ(core::dump_compact(core::Json(details.back())), R"({"name":"tool","versions":[".metadata","1.2.3"],"kind":"cask"})");
}

TEST_F(Homebrew, ReadsServicesAndSkipsElementsWithoutATextStatus)
{
    EXPECT_FALSE(read_brew_services(fixture.roots)) << "no Homebrew";
    // The null status drops redis, but "none" is ordinary text and keeps php-fpm. The user field
    // does not reach the output.
    install_brew(R"([{"name":"postgresql@16","status":"started","user":"me"},{"name":"redis","status":null},{"name":"php-fpm","status":"none"}])");
    const auto services = read_brew_services(fixture.roots);
    ASSERT_TRUE(services);
    ASSERT_EQ(services->size(), 2u);
    EXPECT_EQ(core::dump_compact(core::Json(*services)),
              R"([{"name":"postgresql@16","status":"started"},{"name":"php-fpm","status":"none"}])");
    EXPECT_EQ(brew_log(), "services list --json\n");

    // Blanks around the array are accepted and an empty array is a valid, empty answer. An object
    // at the top level or text after the array fails the whole parse.
    EXPECT_TRUE(parse_brew_services(" [] \n").value().empty());
    EXPECT_FALSE(parse_brew_services(R"({"name":"x"})"));
    EXPECT_FALSE(parse_brew_services("[] trailing"));
    EXPECT_FALSE(parse_brew_services("Error: not JSON"));
}

struct FormulaNameCase {
    const char* name;
    std::string service;
    bool valid;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct.
void PrintTo(const FormulaNameCase& c, std::ostream* os) { *os << c.name; }
class ServiceName : public testing::TestWithParam<FormulaNameCase> {};

TEST_P(ServiceName, PassesOnlyNamesTheToolCannotMisread)
{
    EXPECT_EQ(is_valid_service_name(GetParam().service), GetParam().valid);
}

// The length limit is pinned from both sides: 128 characters pass and 129 fail. A dash is fine
// inside a name, as in php-fpm, but not at its start, where the tool would take it for an option.
INSTANTIATE_TEST_SUITE_P(Names, ServiceName, testing::Values(
    FormulaNameCase{"versioned", "postgresql@16", true},
    FormulaNameCase{"dashed", "php-fpm", true},
    FormulaNameCase{"all_allowed_punctuation", "a+b-c.d@e_f", true},
    FormulaNameCase{"longest", std::string(128, 'a'), true},
    FormulaNameCase{"too_long", std::string(129, 'a'), false},
    FormulaNameCase{"option", "-x", false},
    FormulaNameCase{"blank", "a b", false},
    FormulaNameCase{"slash", "a/b", false},
    FormulaNameCase{"empty", "", false}),
    [](const testing::TestParamInfo<FormulaNameCase>& info) { return info.param.name; });

TEST_F(Homebrew, StartsAndStopsOnlyListedServices)
{
    // Without brew installed, the bad name still gets its own message, which shows that the name
    // is checked before the tool is looked for.
    EXPECT_EQ(run_brew_service_action(fixture.roots, "a b", true).error(), "Invalid service name.");
    EXPECT_EQ(run_brew_service_action(fixture.roots, "redis", true).error(), "Homebrew services are unavailable.");
    install_brew(R"([{"name":"redis","status":"none"}])");
    EXPECT_EQ(run_brew_service_action(fixture.roots, "postgresql", true).error(), "The service is no longer available.");
    EXPECT_TRUE(run_brew_service_action(fixture.roots, "redis", true));
    // The list is read afresh after each action, so the status comes from the tool's own state and
    // not from what the action returned.
    EXPECT_EQ(read_brew_services(fixture.roots)->front().status, "started");
    EXPECT_TRUE(run_brew_service_action(fixture.roots, "redis", false));
    EXPECT_EQ(read_brew_services(fixture.roots)->front().status, "none");
    EXPECT_NE(brew_log().find("services start redis\n"), std::string::npos);
    EXPECT_NE(brew_log().find("services stop redis\n"), std::string::npos);

    // This script answers the list request, where the second argument is "list", and exits with 1
    // for anything else. Redis is therefore still listed and the failure can only come from the
    // start command.
    write_script(brew(), "[ \"$2\" = list ] && echo '[{\"name\":\"redis\",\"status\":\"none\"}]' && exit 0\nexit 1\n");
    EXPECT_EQ(run_brew_service_action(fixture.roots, "redis", true).error(), "Could not change the service.");
}

TEST(CleanupEstimate, TakesTheFirstLineThatSaysWhatWouldBeFreed)
{
    EXPECT_EQ(cleanup_estimate_line("==> Pruning\r\n  ==> This operation would free approximately 1.2GB of disk space.  \n"),
              "==> This operation would free approximately 1.2GB of disk space.");
    // Both wordings match, and the earlier line wins even though a later one matches too. Matching
    // is case-sensitive, so "Would Free" below gives nothing.
    EXPECT_EQ(cleanup_estimate_line("a\n12 MB would be freed\nwould free 3 GB\n"), "12 MB would be freed");
    EXPECT_FALSE(cleanup_estimate_line("==> Nothing to do\nWould Free nothing\n"));
    // Cut by characters, not bytes: a multi-byte character is never split.
    const std::string kept = "would free " + std::string(288, 'x') + "\xC3\xA9";  // 300 characters, 301 bytes
    // The prefix has 11 characters, the run of x 288 and the accented letter 1, which makes 300.
    // Cutting at 300 bytes would leave half of that letter.
    EXPECT_EQ(cleanup_estimate_line(kept + "tail"), kept);
}

TEST_F(Homebrew, EstimatesThroughTheDryRun)
{
    EXPECT_FALSE(estimate_brew_cleanup(fixture.roots));
    install_brew("[]");
    EXPECT_EQ(estimate_brew_cleanup(fixture.roots), "==> This operation would free approximately 1.2GB of disk space.");
    // Comparing the whole log proves that the dry run was the only command, so an estimate never
    // starts a real cleanup.
    EXPECT_EQ(brew_log(), "cleanup --dry-run\n");
}

TEST_F(Homebrew, ReadsInstalledCasksWithTheirApps)
{
    install_brew("[]");
    // The element without a token is dropped, leaving two of three. Only strings under "app"
    // become app names, so the uninstall entry and the 7 are ignored, and "yes" is not a boolean,
    // so other counts as not outdated.
    write_text_file(brew().parent_path() / "casks.json", R"({"formulae":[],"casks":[
        {"token":"tool","version":"2.1","outdated":true,"artifacts":[{"uninstall":[{"quit":"x"}]},{"app":["Tool.app","Tool Helper.app",7]}]},
        {"version":"1.0"},
        {"token":"other","outdated":"yes","artifacts":[{"app":["Other.app"]}]}]})");
    const auto casks = read_brew_casks(fixture.roots);
    ASSERT_EQ(casks.size(), 2u);
    EXPECT_EQ(casks[0].token, "tool");
    EXPECT_EQ(casks[0].apps, (std::vector<std::string>{"Tool.app", "Tool Helper.app"}));
    EXPECT_EQ(casks[0].version, "2.1");
    EXPECT_TRUE(casks[0].outdated);
    EXPECT_FALSE(casks[1].outdated);
    EXPECT_FALSE(casks[1].version);
    EXPECT_EQ(brew_log(), "info --cask --json=v2 --installed\n");
    // Unreadable output gives an empty list here, unlike the services parser, which reports a
    // failure.
    EXPECT_TRUE(parse_brew_casks("not json").empty());
}

}  // namespace
}  // namespace brisklane::apps
