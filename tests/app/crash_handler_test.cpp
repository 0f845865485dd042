/*
 * Tests the crash record from its text cleaning to the file a dying process leaves behind. The
 * first tests take the steps one by one: sanitising, truncating, filtering a backtrace, building
 * and rendering a report. The next ones save and delete records in a temporary home. The last
 * group runs the same test again in a child process, crashes there, and reads the record from the
 * parent's home. The home used for sanitising is set through set_report_home and outlives a call,
 * so ScopedReportHome resets it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/crash_handler.h"
#include "core/file_read.h"
#include "platform/tool_table.h"
#include "support/child_test.h"
#include "support/fake_home.h"

namespace brisklane::app {
namespace {

using testing_support::FakeHome;

class ScopedReportHome {
public:
    explicit ScopedReportHome(std::string home) { set_report_home(std::move(home)); }
    // Resets to the empty string, not to the value before, so two of these must not be nested.
    ~ScopedReportHome() { set_report_home(""); }
};

struct SanitizeCase {
    const char* name;
    const char* home;
    const char* text;
    const char* sanitized;
};
void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }
class SanitizeReport : public testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeReport, RemovesTheUsersIdentity)
{
    const auto& c = GetParam();
    ScopedReportHome home(c.home);
    EXPECT_EQ(sanitize_report(c.text), c.sanitized);
}

// Besides the set home, the name after /Users/ is replaced for other people too. Shared stays only
// as a whole name: /Users/Sharedstuff/a becomes ~/a. A home of one byte is ignored, since
// replacing "/" would break up the paths in the text.
INSTANTIATE_TEST_SUITE_P(Texts, SanitizeReport, testing::Values(
    SanitizeCase{"home_and_other_users", "/Users/alice", "/Users/alice/x, /Users/bob/y and /Users/Shared/z", "~/x, ~/y and /Users/Shared/z"},
    SanitizeCase{"linux_home", "/home/alice", "open /home/alice/.config failed", "open ~/.config failed"},
    SanitizeCase{"quoted_path", "", "\"/Users/bob\" missing", "\"~\" missing"},
    SanitizeCase{"name_ends_at_unicode_blank", "", "/Users/bob\u00a0rest", "~\u00a0rest"},
    SanitizeCase{"users_at_the_end", "", "path /Users/", "path ~"},
    SanitizeCase{"shared_prefix_is_a_user", "", "/Users/Sharedstuff/a", "~/a"},
    SanitizeCase{"root_home_not_replaced", "/", "/var/log", "/var/log"},
    SanitizeCase{"one_byte_home_not_replaced", "x", "xyz", "xyz"}),
    [](const testing::TestParamInfo<SanitizeCase>& info) { return info.param.name; });

TEST(TruncateChars, CountsCharactersNotBytes)
{
    EXPECT_EQ(truncate_chars("h\u00e9llo", 5), "h\u00e9llo");
    // The é takes two bytes in UTF-8 yet counts as one character, so a limit of 2 keeps h and é
    // whole. The marker comes on top of the limit.
    EXPECT_EQ(truncate_chars("h\u00e9llo", 2), "h\u00e9\u2026 [truncated]");
    EXPECT_EQ(truncate_chars("\U0001F600\U0001F600", 1), "\U0001F600\u2026 [truncated]");
    EXPECT_EQ(truncate_chars("", 0), "");
}

TEST(ReportId, AcceptsOnlyPlainFileNames)
{
    for (const char* id : {"pending_crash_1765720800123.json", "pending_crash_.json"})
        EXPECT_TRUE(is_valid_report_id(id)) << id;
    for (const char* id : {"pending_crash_1/../x.json", "pending_crash_1.txt", "report.json", "pending_crash_1 .json", ""})
        EXPECT_FALSE(is_valid_report_id(id)) << id;
}

TEST(FilterBacktrace, KeepsTheProgramsOwnFramesOnly)
{
    const std::string text = "  0: brisklane::app::(anonymous namespace)::crash_handler::write_record (x+0x1)\r\n"
                             "  1: brisklane::storage::scan (brisklane+0x2)\n"
                             "  2: start_thread (libc.so.6+0x3)\n"
                             "    3: brisklane::app::run (brisklane+0x4)";
    // Frame 0 goes although its symbol lies in the brisklane namespace, and start_thread goes as a
    // library frame. Kept lines retain their indentation and are joined by newlines, with none
    // after the last.
    EXPECT_EQ(filter_backtrace(text), "  1: brisklane::storage::scan (brisklane+0x2)\n    3: brisklane::app::run (brisklane+0x4)");
    EXPECT_EQ(filter_backtrace("  0: start_thread (libc.so.6+0x3)\n"), "");
}

TEST(NewCrashReport, StampsCutsAndSanitises)
{
    ScopedReportHome home("/Users/alice");
    const std::string long_message = "/Users/alice/" + std::string(4987, 'm');  // 5000 characters
    const auto report = new_crash_report("js_error", long_message, "");
    EXPECT_TRUE(is_valid_report_id(report.id)) << report.id;
    EXPECT_EQ(report.kind, "js_error");
    EXPECT_TRUE(report.timestamp.find("+00:00") != std::string::npos) << report.timestamp;
    // Shows that cutting comes before sanitising: the first 4000 characters are the 13 of
    // /Users/alice/ and 3987 times m, and then the home shrinks to ~. Done the other way round,
    // 3998 times m would remain.
    EXPECT_EQ(report.message, "~/" + std::string(3987, 'm') + "\u2026 [truncated]");
    EXPECT_EQ(report.app_version, "1.3.3");
    EXPECT_EQ(report.arch, "Apple Silicon (arm64)");
    EXPECT_FALSE(report.macos_version.empty());
    EXPECT_EQ(report.user_note, "");
}

// Only sw_vers answers a bare version number; a distribution's name is said as it stands.
TEST(SystemName, NamesMacOSOnlyWhereSwVersAnswered)
{
    ASSERT_FALSE(platform::tool_path("sw_vers")) << "this test runs where macOS's tools are absent";
    EXPECT_EQ(system_name(), macos_version());
    EXPECT_FALSE(system_name().starts_with("macOS")) << system_name();
}

TEST(CrashRecordJson, RoundTripsAndRejectsBrokenRecords)
{
    const auto report = new_crash_report("manual", "m", "b");
    const std::string text = render_crash_report(report);
    EXPECT_TRUE(text.starts_with("{\n  \"id\": \"pending_crash_")) << text;
    EXPECT_TRUE(text.ends_with("\"user_note\": \"\"\n}")) << text;
    auto back = parse_crash_report(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(render_crash_report(*back), text);

    // An unknown key such as extra is ignored and a missing user_note reads as empty, whereas kind
    // is required.
    auto without_note = parse_crash_report(R"({"id":"i","kind":"k","timestamp":"t","message":"m","backtrace":"b",
        "app_version":"a","macos_version":"v","arch":"r","extra":1})");
    ASSERT_TRUE(without_note) << without_note.error();
    EXPECT_EQ(without_note->user_note, "");

    auto without_kind = parse_crash_report(R"({"id":"i","timestamp":"t","message":"m","backtrace":"b","app_version":"a","macos_version":"v","arch":"r"})");
    ASSERT_FALSE(without_kind);
    EXPECT_EQ(without_kind.error(), "missing field `kind`");
    EXPECT_FALSE(parse_crash_report(R"({"id":"i","id":"j"})"));
    EXPECT_FALSE(parse_crash_report("{"));
}

TEST(SavePendingCrash, WritesPrivateRecordsThatNeverReplaceEachOther)
{
    FakeHome home;
    auto first = new_crash_report("rust_panic", "first", "");
    auto second = first;  // the same millisecond, so the same identifier
    second.message = "second";
    ASSERT_TRUE(save_pending_crash(first));
    ASSERT_TRUE(save_pending_crash(second));
    // save_pending_crash takes its argument by reference and gives it a new identifier when the
    // file exists, so the caller's copy still names the right file.
    ASSERT_NE(first.id, second.id);
    EXPECT_TRUE(is_valid_report_id(second.id)) << second.id;

    const auto dir = home.app_data() / "crashes";
    EXPECT_EQ(core::read_file(dir / first.id).value_or("?"), render_crash_report(first));
    EXPECT_EQ(core::read_file(dir / second.id).value_or("?"), render_crash_report(second));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2) << "no staging file is left";
    struct stat status {};
    ASSERT_EQ(::stat((dir / first.id).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(DeletePendingCrash, ChecksTheIdAndAcceptsAMissingFile)
{
    FakeHome home;
    EXPECT_EQ(delete_pending_crash("pending_crash_1/../x.json").error(), "invalid report id");
    // A record that is already gone counts as deleted, so deleting twice is no error.
    EXPECT_TRUE(delete_pending_crash("pending_crash_1.json"));
    auto report = new_crash_report("js_error", "m", "");
    ASSERT_TRUE(save_pending_crash(report));
    EXPECT_TRUE(delete_pending_crash(report.id));
    EXPECT_FALSE(std::filesystem::exists(home.app_data() / "crashes" / report.id));
}

// The one record in `home`'s crashes folder, read back; fails the test when there is not exactly one.
std::optional<CrashReport> only_record(const FakeHome& home)
{
    const auto dir = home.app_data() / "crashes";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    // EXPECT and an early return instead of ASSERT, which GoogleTest allows only in functions
    // returning void.
    EXPECT_EQ(files.size(), 1u) << "records and leftovers in " << dir;
    if (files.size() != 1)
        return std::nullopt;
    auto text = core::read_file(files[0]);
    EXPECT_TRUE(text);
    auto report = parse_crash_report(text.value_or(""));
    EXPECT_TRUE(report) << report.error() << "\n" << text.value_or("");
    if (!report)
        return std::nullopt;
    EXPECT_EQ(report->id, files[0].filename().string());
    EXPECT_TRUE(is_valid_report_id(report->id)) << report->id;
    EXPECT_TRUE(report->timestamp.ends_with("+00:00")) << report->timestamp;
    EXPECT_EQ(report->kind, "rust_panic");
    EXPECT_EQ(report->app_version, crash_app_version);
    return *report;
}

TEST(RecordFailure, WritesOnePanicRecordNamingWhereItWasRaised)
{
    FakeHome home;
    record_failure("boom");
    // Must stay on the line right after the call, as the - 1 points back to it; the record names
    // the place of that call.
    const int line = __LINE__ - 1;
    const auto report = only_record(home);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "boom at tests/app/crash_handler_test.cpp:" + std::to_string(line));
    EXPECT_EQ(report->backtrace.find("crash_handler::"), std::string::npos) << report->backtrace;
}

constexpr const char* child_home_variable = "BRISKLANE_CRASH_TEST_HOME";

// The volatile access obliges the compiler to perform the store, and noinline keeps the function
// out of its caller. Address 16 lies in the lowest page, which Linux normally leaves unmapped, so
// the store raises SIGSEGV.
[[gnu::noinline]] void write_through_a_wild_pointer()
{
    // The bad address is the point: g++ rightly sees a write out of any object's bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    *reinterpret_cast<volatile int*>(16) = 1;
#pragma GCC diagnostic pop
}

// An exception that leaves a thread's function ends in std::terminate and does not pass through
// join. Thrown directly in the test body, it would be caught by GoogleTest and the process would
// live on.
[[gnu::noinline]] void throw_out_of_a_thread()
{
    std::thread([] { throw std::runtime_error("boom"); }).join();
}

struct FatalCase {
    const char* name;
    void (*crash)();
    int signal;                  // the signal the process ends with
    const char* message_prefix;  // the record's message begins so
};
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }
class FatalCrash : public testing::TestWithParam<FatalCase> {};

// The process ends as it would have, and leaves exactly one record: a failed write through a
// pointer or an abort never reaches any exception hook, and the abort after an uncaught
// exception must not add a second record to the first.
TEST_P(FatalCrash, LeavesOneRecordAndEndsWithItsSignal)
{
    const FatalCase& c = GetParam();
    // The test body runs twice. The parent skips this branch, starts the same test in a child and
    // waits; the child comes here, points its home at the parent's folder, installs the hook and
    // crashes.
    if (testing_support::in_test_child()) {
        // The data folder follows HOME, as under the parent's FakeHome, not this process's
        // scratch XDG_DATA_HOME.
        ::setenv("HOME", std::getenv(child_home_variable), 1);
        ::unsetenv("XDG_DATA_HOME");
        install_panic_hook();
        c.crash();
        // Reached only if the crash did not end the process; the child then exits normally and the
        // parent's WIFSIGNALED check fails.
        return;
    }
    FakeHome home;
    const auto ran = testing_support::rerun_in_child({}, {{child_home_variable, home.path().string()}}, 120);
    ASSERT_TRUE(ran) << "the child did not end";
    ASSERT_TRUE(WIFSIGNALED(ran->wait_status)) << core::wait_status_text(ran->wait_status) << "\n" << ran->stdout_bytes;
    EXPECT_EQ(WTERMSIG(ran->wait_status), c.signal);
    const auto report = only_record(home);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->message.starts_with(c.message_prefix)) << report->message;
    EXPECT_NE(report->backtrace.find("brisklane"), std::string::npos) << "no frame of our own: " << report->backtrace;
}

// Only the wild pointer faults in the test program's own code, so its prefix names that module and
// an offset; raise and abort send the signal from inside the C library. The uncaught exception
// ends by SIGABRT as well, yet its record carries the exception's text, boom, and not the signal.
INSTANTIATE_TEST_SUITE_P(Crashes, FatalCrash, testing::Values(
    FatalCase{"wild_pointer", write_through_a_wild_pointer, SIGSEGV, "Fatal signal SIGSEGV at brisklane_app_tests+0x"},
    FatalCase{"bus_error", [] { ::raise(SIGBUS); }, SIGBUS, "Fatal signal SIGBUS at "},
    FatalCase{"abort", [] { std::abort(); }, SIGABRT, "Fatal signal SIGABRT at "},
    FatalCase{"uncaught_exception", throw_out_of_a_thread, SIGABRT, "boom at "}),
    [](const testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::app
