/*
 * Tests what happens to crash reports after they are written: listing and reading the pending
 * ones, and sending one by mail. Sending parses the given JSON, sanitises it again, fills the
 * clipboard through pbcopy, opens a mailto link and only then deletes the pending file. The tests
 * replace both programs with fakes that record their calls, inside a temporary home that is also
 * the home to be sanitised. One test goes through the Dispatcher to check that a slow mail program
 * does not hold up the caller.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "app/app_state.h"
#include "app/crash_reports.h"
#include "app/dispatcher.h"
#include "core/blocking_pool.h"
#include "core/json.h"
#include "platform/unique_fd.h"
#include "support/fake_home.h"
#include "support/fake_tools.h"

namespace brisklane::app {
namespace {

using testing_support::FakeHome;
using testing_support::FakeTools;

TEST(PercentEncode, KeepsOnlyTheUnreservedSet)
{
    EXPECT_EQ(percent_encode("a-Z.0_~"), "a-Z.0_~");
    EXPECT_EQ(percent_encode("a b\n&=?%"), "a%20b%0A%26%3D%3F%25");
    // Encoding works on bytes: é is C3 A9 in UTF-8 and becomes two escapes.
    EXPECT_EQ(percent_encode("\u00e9"), "%C3%A9");
}

TEST(PendingCrashes, ListsValidReportsOldestFirst)
{
    FakeHome home;
    EXPECT_TRUE(list_pending_crashes().empty()) << "no folder yet";
    for (const char* name : {"pending_crash_300.json", "pending_crash_100.json", "report.json", "pending_crash_1.txt", "pending_crash_200.json"})
        home.write_text(std::filesystem::path(".local/share/brisklane/crashes") / name, "{}");
    // The files were written in the order 300, 100, 200, so the listing does not follow creation.
    // The two names that are no valid identifier are left out.
    EXPECT_EQ(list_pending_crashes(), (std::vector<std::string>{"pending_crash_100.json", "pending_crash_200.json", "pending_crash_300.json"}));
}

TEST(PendingCrashes, ReadsSavesAndBuildsReports)
{
    FakeHome home;
    EXPECT_EQ(read_pending_crash("pending_crash_1/../x.json").error(), "invalid report id");
    EXPECT_FALSE(read_pending_crash("pending_crash_1.json"));

    ASSERT_TRUE(save_js_crash("TypeError: x is undefined", ""));
    const auto ids = list_pending_crashes();
    ASSERT_EQ(ids.size(), 1u);
    auto text = read_pending_crash(ids[0]);
    ASSERT_TRUE(text) << text.error();
    auto report = parse_crash_report(*text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind, "js_error");
    EXPECT_EQ(report->backtrace, "");

    auto manual = parse_crash_report(create_manual_report());
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->kind, "manual");
    EXPECT_EQ(manual->message, "User-initiated problem report");
    EXPECT_EQ(list_pending_crashes().size(), 1u) << "a manual report is not written";
}

class SendCrashReport : public testing::Test {
protected:
    SendCrashReport()
    {
        set_report_home(home_.path().string());
        tools_.install("pbcopy", {});
    }
    ~SendCrashReport() override { set_report_home(""); }

    std::string report_json(std::string_view kind, std::string_view message)
    {
        auto report = new_crash_report(kind, "", "");
        // Set after construction because new_crash_report sanitises its message; this way the raw
        // home path reaches send_crash_report, which has to remove it itself.
        report.message = std::string(message);  // as a page could send it back
        return render_crash_report(report);
    }

    FakeHome home_;
    FakeTools tools_;
};

TEST_F(SendCrashReport, OpensOneMailWithTheSanitisedReport)
{
    tools_.install("open", {});
    const std::string secret = home_.path().string() + "/secret.txt";
    const auto json = report_json("manual", "failed on " + secret);
    ASSERT_TRUE(send_crash_report(std::nullopt, json, ""));

    const auto clipboard = tools_.calls("pbcopy");
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0].stdin_bytes.find(home_.path().string()), std::string::npos) << clipboard[0].stdin_bytes;
    EXPECT_NE(clipboard[0].stdin_bytes.find("failed on ~/secret.txt"), std::string::npos);

    const auto opened = tools_.calls("open");
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0].argv.size(), 1u);
    // The expected body is rebuilt from the same JSON with only the message replaced, so it also
    // fixes the layout: an empty note leaves blank lines under the heading.
    auto sent = parse_crash_report(json);
    ASSERT_TRUE(sent);
    sent->message = "failed on ~/secret.txt";
    const std::string body = "What I was doing:\n\n\n--- Report (sanitized) ---\n" + render_crash_report(*sent);
    // The subject follows the kind: a manual report is a Problem Report, the rust_panic in the
    // next test a Crash Report.
    EXPECT_EQ(opened[0].argv[0], "mailto:support@brisklane.app?subject=Brisklane%20Problem%20Report&body=" + percent_encode(body));
}

TEST_F(SendCrashReport, NoteIsSanitisedAndThePendingReportRemovedAfterwards)
{
    tools_.install("open", {});
    auto pending = new_crash_report("rust_panic", "boom", "");
    ASSERT_TRUE(save_pending_crash(pending));
    ASSERT_TRUE(send_crash_report(pending.id, render_crash_report(pending), "I was in " + home_.path().string() + "/Music"));
    EXPECT_TRUE(list_pending_crashes().empty());
    const auto link = tools_.calls("open").at(0).argv.at(0);
    EXPECT_NE(link.find("subject=Brisklane%20Crash%20Report"), std::string::npos);
    EXPECT_NE(link.find(percent_encode("What I was doing:\nI was in ~/Music\n\n")), std::string::npos) << link;
}

TEST_F(SendCrashReport, FailedMailKeepsTheReport)
{
    tools_.install("open", {.exit_code = 1});
    auto pending = new_crash_report("rust_panic", "boom", "");
    ASSERT_TRUE(save_pending_crash(pending));
    EXPECT_EQ(send_crash_report(pending.id, render_crash_report(pending), "").error(), "could not open mail client");
    EXPECT_EQ(list_pending_crashes().size(), 1u);
    EXPECT_EQ(tools_.calls("pbcopy").size(), 1u) << "the clipboard is filled first";

    // With neither program to be found the error gains a reason after a colon, whereas a failing
    // exit status gives the bare text.
    tools_.remove("open");
    tools_.remove("xdg-open");
    const auto missing = send_crash_report(pending.id, render_crash_report(pending), "");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("could not open mail client: ")) << missing.error();
}

// The mail program may take its time to come up; the window must not freeze meanwhile.
TEST_F(SendCrashReport, WaitsForTheMailProgramOffTheCallingThread)
{
    // A named pipe holds the fake program: its read does not return until the test writes a line,
    // so the send stays unfinished for as long as the test wants.
    const auto release = home_.path() / "release-open";
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    tools_.install_script("open", "read -r line < '" + release.string() + "'\n");
    AppState state;
    core::BlockingPool pool;
    Dispatcher dispatcher(state, nullptr, pool, make_command_registry());
    std::promise<std::pair<bool, std::string>> answered;
    core::Json args{{"id", nullptr}, {"reportJson", report_json("manual", "m")}, {"note", ""}};
    ASSERT_TRUE(dispatcher.dispatch_command(make_invocation("send_crash_report", args.dump(), "main",
        [&answered](bool ok, std::string text) { answered.set_value({ok, std::move(text)}); })));
    auto reply = answered.get_future();
    // A dispatcher that waited on this thread would not get this far, since the pipe's writer is
    // opened further down in the same thread.
    EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the dispatcher waited for the mail program";

    // Opening a pipe for writing blocks until a reader has it open, so getting past this line also
    // proves that the fake program was started.
    const platform::UniqueFd writer(::open(release.c_str(), O_WRONLY | O_CLOEXEC));  // once the fake listens
    ASSERT_TRUE(writer);
    ASSERT_EQ(::write(writer.get(), "go\n", 3), 3);
    ASSERT_EQ(reply.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(reply.get(), std::pair(true, std::string("null")));
}

TEST_F(SendCrashReport, RefusesABrokenReport)
{
    tools_.install("open", {});
    const auto sent = send_crash_report(std::nullopt, R"({"id":"x"})", "");
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().starts_with("bad report: ")) << sent.error();
    // The report is parsed before the mail program is started, so a broken one opens nothing.
    EXPECT_TRUE(tools_.calls("open").empty());
}

}  // namespace
}  // namespace brisklane::app
