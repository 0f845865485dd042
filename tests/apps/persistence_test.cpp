/*
 * Checks the rules that flag suspicious launch jobs and the exact reasons they give. Each row of
 * the table writes one job into the fixture's LaunchAgents folder, creates the programs it needs,
 * sets the output of a fake codesign, and compares the reasons in order together with the
 * severity. Separate tests cover a binary property list, programs that must not reach codesign,
 * and a scan over the home and system folders. The reason texts are spelled out here again, so new
 * wording in the rules has to be repeated in this place.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/persistence.h"
#include "apps_fixture.h"
#include "support/app_bundles.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::apps {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeToolSpec;
using testing_support::FakeTools;
using testing_support::plist_xml;

constexpr const char* kLookAlike = "Its name imitates an Apple service, but Apple does not install agents here.";
constexpr const char* kUnsigned = "Its program is not code-signed and runs automatically.";
constexpr const char* kAdHoc = "Its program has only an ad-hoc signature (no verified developer) and runs automatically.";

// This and the two helpers below insert the program as given. The table passes a placeholder such
// as {tmp}/updater, and fill() turns it into the real path later.
std::string shared_reason(const std::string& program)
{
    return "It launches a program from a temporary or shared folder (" + program + ").";
}
std::string hidden_reason(const std::string& program)
{
    return "It launches a program from a hidden folder in your home folder (" + program + ").";
}
std::string missing_reason(const std::string& program)
{
    return "It is set to run automatically but its program is missing (" + program + "). Often a leftover from removed software.";
}

struct RuleCase {
    // Becomes the name of the test through the generator at the end of the table, so it must be
    // unique and consist of letters, digits and underscores.
    const char* name;
    // Serves as both the item's label and the file name of its property list.
    const char* label;
    // Placeholders: {home} is HOME, {tmp} a fresh folder under /tmp. A program in `existing` is created.
    std::map<std::string, std::string> job;  // nothing: the file is not a property list
    std::vector<const char*> existing;
    // Handed to the fake unchanged: a {home} in this text is not filled in, unlike in the job, the
    // programs and the reasons.
    const char* codesign_stderr;  // what the fake codesign prints on standard error
    std::vector<std::string> reasons;  // placeholders allowed; empty: no finding
    // Chooses between Suspicious and Review. It has no effect when reasons is empty.
    bool suspicious;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PersistenceRules : public testing::TestWithParam<RuleCase>, protected AppsFixture {
protected:
    // Replaces each placeholder until none is left, for example {home}/bin/u by the same path
    // below home_. Every search starts again at the beginning, so the loop ends only because the
    // folder paths do not contain the placeholders themselves.
    std::string fill(std::string text) const
    {
        for (const auto& [key, value] : {std::pair{"{home}", home_.string()}, std::pair{"{tmp}", tmp_.string()}})
            for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
                text.replace(at, std::string_view(key).size(), value);
        return text;
    }
    // GoogleTest builds a new fixture for each row, so the folders, with the programs created in
    // them, are made and removed once per row.
    ~PersistenceRules() override
    {
        fs::remove_all(tmp_);
        fs::remove_all(home_);
    }

    // The home folder the rules see. It must not lie in a temporary folder, which a rule of its
    // own flags, so it is made in the working folder (the build tree under CTest), or in the
    // account's own home when the checkout itself lies in a temporary folder.
    fs::path home_ = made_folder((private_parent() / "persistence-home-XXXXXX").string());

private:
    // mkdtemp writes the final name over the XXXXXX in its argument, so the pattern is taken by
    // value to give it a buffer it may change. The six letters must stay at the end.
    static fs::path made_folder(std::string pattern) { return fs::path(::mkdtemp(pattern.data())); }
    static fs::path private_parent()
    {
        const fs::path here = fs::current_path();
        const bool shared = here.string().starts_with("/tmp/") || here.string().starts_with("/var/tmp/");
        // The account database is asked because HOME points to the fixture's fake home during the
        // test. A checkout in /tmp/build, for example, leads to the account's pw_dir. If there is
        // no entry for the user, the working folder is used after all.
        const passwd* account = shared ? ::getpwuid(::getuid()) : nullptr;
        return account != nullptr ? fs::path(account->pw_dir) : here;
    }
    // Under /tmp itself, whatever TMPDIR says: the rule is about that folder.
    fs::path tmp_ = made_folder("/tmp/brisklane-persistence-XXXXXX");
};

TEST_P(PersistenceRules, FlagsWhatTheRulesDescribe)
{
    const RuleCase& c = GetParam();
    std::map<std::string, std::string> job;
    for (const auto& [key, value] : c.job)
        job.emplace(key, fill(value));
    // An empty job stands for an unreadable file, so the rules have only the label to judge by.
    const fs::path plist = home.write_text(std::string("Library/LaunchAgents/") + c.label + ".plist",
        c.job.empty() ? "not a property list" : plist_xml(job));
    for (const char* program : c.existing)
        testing_support::write_text_file(fill(program), "#!/bin/sh\n");
    FakeTools fakes;
    // The text goes to standard error because that is where codesign prints its signature details.
    fakes.install("codesign", FakeToolSpec{.stderr_text = c.codesign_stderr});

    const StartupItem item{c.label, plist, true, false, false, true};
    // With home_ under /tmp the rule for shared folders would add its reason to rows that expect
    // another one or none.
    ASSERT_FALSE(home_.string().starts_with("/tmp/")) << "run the test from a folder outside /tmp";
    // The property list lies in the fixture's home, but the rules are given home_, the folder that
    // the programs in the table are placed in.
    const auto finding = score_persistence_item(item, home_);
    if (c.reasons.empty()) {
        // The message is evaluated only when the check fails, and then the finding exists, so
        // reading its first reason is valid.
        EXPECT_FALSE(finding) << finding->reasons.front();
        return;
    }
    ASSERT_TRUE(finding);
    std::vector<std::string> expected;
    for (const std::string& reason : c.reasons)
        expected.push_back(fill(reason));
    EXPECT_EQ(finding->reasons, expected);
    EXPECT_EQ(finding->severity, c.suspicious ? Severity::Suspicious : Severity::Review);
}

// A KeepAlive dictionary counts as running automatically, while the text true in RunAtLoad does
// not. A missing program is reported under /opt/tool and the home, but not under /Library or
// /usr/local/bin. The manual job is not reported although codesign calls its program unsigned,
// because it does not start by itself. A name that imitates Apple or matches an adware family
// makes a finding suspicious, while the other reasons shown here leave it at review. Where two
// reasons apply, the one for the Apple look-alike comes first.
INSTANTIATE_TEST_SUITE_P(Jobs, PersistenceRules, testing::Values(
    RuleCase{"apple_look_alike_in_a_shared_folder", "com.apple.updater", {{"Program", "{tmp}/updater"}, {"RunAtLoad", "<true/>"}},
        {"{tmp}/updater"}, "", {kLookAlike, shared_reason("{tmp}/updater")}, true},
    RuleCase{"adware_family_alone", "com.genieo.update", {{"Program", "/Applications/Genieo.app/x"}}, {}, "",
        {"Its name matches a long-documented Mac adware family (\"genieo\")."}, true},
    RuleCase{"hidden_home_folder", "com.tool.sync", {{"Program", "{home}/.config/x/sync"}, {"KeepAlive", "<true/>"}},
        {"{home}/.config/x/sync"}, "Signature=Developer ID", {hidden_reason("{home}/.config/x/sync")}, false},
    RuleCase{"local_bin_is_not_hidden", "com.tool.local", {{"Program", "{home}/.local/bin/tool"}, {"RunAtLoad", "<true/>"}},
        {"{home}/.local/bin/tool"}, "", {}, false},
    RuleCase{"keep_alive_dictionary_runs_automatically", "com.tool.kept", {{"Program", "{home}/bin/gone"},
        {"KeepAlive", "<dict><key>SuccessfulExit</key><false/></dict>"}}, {}, "", {missing_reason("{home}/bin/gone")}, false},
    RuleCase{"run_at_load_text_does_not", "com.tool.text", {{"Program", "{home}/bin/gone"}, {"RunAtLoad", "true"}}, {}, "", {}, false},
    RuleCase{"missing_under_system_folders_is_fine", "com.tool.sys", {{"Program", "/Library/Vendor/gone"}, {"RunAtLoad", "<true/>"}}, {}, "", {}, false},
    RuleCase{"missing_in_opt", "com.tool.opt", {{"Program", "/opt/tool/gone"}, {"RunAtLoad", "<true/>"}}, {}, "",
        {missing_reason("/opt/tool/gone")}, false},
    RuleCase{"homebrew_prefix_exempt", "com.tool.brew", {{"Program", "/usr/local/bin/gone"}, {"RunAtLoad", "<true/>"}}, {}, "", {}, false},
    RuleCase{"unsigned_program", "com.tool.unsigned", {{"Program", "{home}/bin/u"}, {"RunAtLoad", "<true/>"}},
        {"{home}/bin/u"}, "{home}/bin/u: code object is not signed at all\n", {kUnsigned}, false},
    RuleCase{"ad_hoc_program", "com.tool.adhoc", {{"ProgramArguments", "<array><string>{home}/bin/a</string><string>-v</string></array>"},
        {"RunAtLoad", "<true/>"}}, {"{home}/bin/a"}, "Executable={home}/bin/a\nSignature=adhoc\n", {kAdHoc}, false},
    RuleCase{"signature_only_for_jobs_that_run_by_themselves", "com.tool.manual", {{"Program", "{home}/bin/u"}},
        {"{home}/bin/u"}, "not signed at all", {}, false},
    RuleCase{"relative_program", "com.tool.relative", {{"Program", "tmp/gone"}, {"RunAtLoad", "<true/>"}}, {}, "", {}, false},
    RuleCase{"unreadable_job_still_judged_by_name", "com.apple.vsearch.helper", {}, {}, "",
        {kLookAlike, "Its name matches a long-documented Mac adware family (\"vsearch\")."}, true}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

class Persistence : public testing::Test, protected AppsFixture {};

TEST_F(Persistence, ProgramArgumentsOfABinaryJobGiveTheProgram)
{
    // The job is stored in the binary property list format, so the program has to be read without
    // relying on XML text.
    const fs::path plist = home.write_text("Library/LaunchAgents/com.example.binary.plist", testing_support::binary_launch_job());
    const auto finding = score_persistence_item({"com.example.binary", plist, true, false, false, true}, home.path());
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->program, "/tmp/a");
    // Only the first reason is compared, since others may follow depending on whether /tmp/a
    // exists on the machine.
    EXPECT_EQ(finding->reasons.front(), shared_reason("/tmp/a"));
}

// codesign takes a leading "-" for one of its options and a relative name for a file in our working
// folder, so it must never see either, even when a file of that name is right there.
TEST_F(Persistence, CodesignNeverSeesAnOptionOrARelativeProgram)
{
    testing_support::TempDir cwd;
    // Both files exist relative to the working folder set below, so a mere test for existence
    // would let them through to codesign.
    testing_support::write_text_file(cwd.path() / "-a", "x");
    testing_support::write_text_file(cwd.path() / "bin/tool", "x");
    // The working folder belongs to the whole process and has to be restored before the temporary
    // folder is deleted. The loop uses EXPECT and not ASSERT so that a failure still reaches the
    // line that restores it.
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path());
    FakeTools fakes;
    fakes.install("codesign", FakeToolSpec{.stderr_text = "not signed at all"});
    for (const char* program : {"-a", "bin/tool"}) {
        SCOPED_TRACE(program);
        const fs::path plist = home.write_text("Library/LaunchAgents/com.tool.odd.plist",
            plist_xml({{"Program", program}, {"RunAtLoad", "<true/>"}}));
        EXPECT_FALSE(score_persistence_item({"com.tool.odd", plist, true, false, false, true}, home.path()));
    }
    fs::current_path(before);
    EXPECT_TRUE(fakes.calls("codesign").empty());
    // The refusal also holds for a direct call. The fake would report an unsigned program if it
    // ran, so Other shows that its answer was not used.
    EXPECT_EQ(program_signature("-a"), Signature::Other);
}

// The files are written in neither label nor severity order. z.pirrit comes first because its name
// alone makes it suspicious, then a.missing and b.missing follow by label with the same severity.
// The job com.brisklane.scheduler has a missing program too, but it is the product's own and must
// not appear.
TEST_F(Persistence, ScanScoresTheListedItemsAndSortsBySeverity)
{
    const auto write = [&](const fs::path& path, const std::map<std::string, std::string>& job) {
        testing_support::write_text_file(path, plist_xml(job));
    };
    write(home.path() / "Library/LaunchAgents/b.missing.plist", {{"Program", "/opt/x/gone"}, {"RunAtLoad", "<true/>"}});
    // An empty dictionary is a valid property list without a program, which is why the JSON
    // checked at the end holds null there.
    write(roots.library / "LaunchDaemons/z.pirrit.plist", {});
    write(home.path() / "Library/LaunchAgents/a.missing.plist", {{"Program", "/opt/y/gone"}, {"RunAtLoad", "<true/>"}});
    write(home.path() / "Library/LaunchAgents/com.brisklane.scheduler.plist", {{"Program", "/opt/z/gone"}, {"RunAtLoad", "<true/>"}});

    const auto findings = scan_persistence(roots);
    std::vector<std::string> labels;
    for (const auto& finding : findings)
        labels.push_back(finding.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"z.pirrit", "a.missing", "b.missing"}));
    const core::Json expected{{"label", "a.missing"}, {"path", (home.path() / "Library/LaunchAgents/a.missing.plist").string()},
        {"program", "/opt/y/gone"}, {"severity", "review"}, {"reasons", {missing_reason("/opt/y/gone")}}};
    EXPECT_EQ(core::Json(findings.at(1)).dump(), expected.dump());
    EXPECT_TRUE(core::Json(findings.at(0)).at("program").is_null());
}

}  // namespace
}  // namespace brisklane::apps
