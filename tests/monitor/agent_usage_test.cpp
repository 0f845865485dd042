/*
 * Checks how the usage figures of coding assistants are read from three kinds of source: a JSON
 * file for Claude, a child process spoken to line by line for Codex, and runs of gh for Copilot.
 * The later tests share the AccountsTest fixture, which builds a temporary home, a separate root
 * and options with a fixed clock. A test installs a fake command first, then calls the reader, and
 * last compares the result with what the fake recorded. Table-driven suites cover the parsing and
 * failure cases, where a refusal shows as an empty result.
 */
#include "monitor/agent_usage.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeTools;

// A moment in the middle of June 2025. The windows' reset times and the year and month in the
// Copilot paths are derived from it, so changing it means changing those paths too.
constexpr std::int64_t now_secs = 1'750'000'000;

struct ClaudeFileCase {
    const char* name;
    std::string text;
    std::optional<std::vector<UsageWindow>> windows;  // nothing: the whole file is refused
};
void PrintTo(const ClaudeFileCase& c, std::ostream* os) { *os << c.name; }
class ClaudeUsageFile : public testing::TestWithParam<ClaudeFileCase> {};

TEST_P(ClaudeUsageFile, ReadsStrictly)
{
    const ClaudeFileCase& c = GetParam();
    EXPECT_EQ(parse_claude_usage(c.text), c.windows);
}

// The array form is positional: used percent, duration, reset time, so [13,10080,null] is 13
// percent of a 10080-minute window with no reset time. Unknown keys and trailing white space are
// accepted, but one bad entry refuses the whole text. 18446744073709551615 is the largest unsigned
// 64-bit value and passes; one more is refused instead of wrapping to 0. The last case is valid
// JSON of 600,002 bytes, so only a size limit can refuse it.
INSTANTIATE_TEST_SUITE_P(Texts, ClaudeUsageFile, testing::Values(
    ClaudeFileCase{"objects_and_arrays",
        R"([{"resets_at":1750003600,"used_percent":42.5,"duration_minutes":300,"other":true},[13,10080,null]])" "\n  ",
        std::vector<UsageWindow>{{42.5, 300, 1750003600}, {13, 10080, std::nullopt}}},
    ClaudeFileCase{"absent_keys_are_null", R"([{"used_percent":1}])", std::vector<UsageWindow>{{1, {}, {}}}},
    ClaudeFileCase{"largest_count", R"([{"used_percent":1,"resets_at":18446744073709551615}])",
        std::vector<UsageWindow>{{1, {}, 18446744073709551615u}}},
    ClaudeFileCase{"duplicate_key", R"([{"used_percent":1,"used_percent":99}])", std::nullopt},
    ClaudeFileCase{"missing_used_percent", R"([{"resets_at":1}])", std::nullopt},
    ClaudeFileCase{"text_used_percent", R"([{"used_percent":"1"}])", std::nullopt},
    ClaudeFileCase{"negative_reset", R"([{"used_percent":1,"resets_at":-1}])", std::nullopt},
    ClaudeFileCase{"fractional_duration", R"([{"used_percent":1,"duration_minutes":1.5}])", std::nullopt},
    ClaudeFileCase{"beyond_64_bits", R"([{"used_percent":1,"resets_at":18446744073709551616}])", std::nullopt},
    ClaudeFileCase{"short_array", R"([[1,300]])", std::nullopt},
    ClaudeFileCase{"object_instead_of_array", R"({"used_percent":1})", std::nullopt},
    ClaudeFileCase{"trailing_garbage", R"([]x)", std::nullopt},
    ClaudeFileCase{"array_cut_by_the_cap", "[" + std::string(600'000, ' ') + "]", std::nullopt}),
    [](const testing::TestParamInfo<ClaudeFileCase>& info) { return info.param.name; });

// Unlike the parser, which takes or refuses the text as a whole, the reader also filters single
// windows by time and range.
TEST(ClaudeUsageFileRead, KeepsTheWindowsStillRunning)
{
    // The usage folder follows the XDG data folder, which LinuxHome puts below its home.
    testing_support::LinuxHome dir;
    const auto file = claude_usage_path(dir.path());
    fs::create_directories(file.parent_path());
    // Four windows, of which one may stay. The first resets at exactly now_secs and counts as
    // over, the second has one second left, the third still runs but is above 100 percent, and the
    // fourth has no reset time to prove that it is running.
    std::ofstream(file) << "[{\"used_percent\":10,\"resets_at\":" << now_secs << "},{\"used_percent\":20,\"resets_at\":"
                        << now_secs + 1 << "},{\"used_percent\":100.5,\"resets_at\":" << now_secs + 9
                        << "},{\"used_percent\":30,\"resets_at\":null}]";
    const auto windows = read_claude_usage(file, now_secs);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].used_percent, 20);
    EXPECT_TRUE(read_claude_usage(dir.path() / "missing.json", now_secs).empty());
}

// A FIFO in place of the file would keep an open for reading waiting until a writer came.
TEST(ClaudeUsageFileRead, AFifoOrADeviceIsNotRead)
{
    // The usage folder follows the XDG data folder, which LinuxHome puts below its home.
    testing_support::LinuxHome dir;
    const auto file = claude_usage_path(dir.path());
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(read_claude_usage(file, now_secs).empty());
    // The FIFO has to go first, because a symlink cannot be created over an existing name.
    // /dev/zero is the opposite trap: it opens at once but its data never ends.
    fs::remove(file);
    fs::create_symlink("/dev/zero", file);
    EXPECT_TRUE(read_claude_usage(file, now_secs).empty());
}

// The folder name holds both a space and an apostrophe. Within single quotes a shell cannot escape
// an apostrophe, so the expected text closes the quotes, adds \' and opens them again.
TEST(ClaudeCommand, QuotesThePathSoTheShellRunsThisProgram)
{
    testing_support::TempDir dir;
    const fs::path stub = dir.path() / "it's here" / "brisklane";
    fs::create_directories(stub.parent_path());
    const fs::path received = dir.path() / "received";
    // The stub writes each argument on a line of its own, so a path split at the space or a lost
    // option would show in the first line read back.
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << received.string() << "'\n";
    fs::permissions(stub, fs::perms::owner_all);
    const auto command = claude_command(stub);
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, "'" + dir.path().string() + "/it'\\''s here/brisklane' --capture-claude-usage");
    // The command passes through two shells: std::system starts one, which hands the double-quoted
    // text to the inner /bin/sh. The backslash survives the outer one, since within double quotes
    // it stays literal before an apostrophe.
    ASSERT_EQ(std::system(("/bin/sh -c \"" + std::string(*command) + "\"").c_str()), 0);
    std::ifstream in(received);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "--capture-claude-usage");
    // The byte 0xFF cannot occur in UTF-8, so such a path yields no command at all.
    EXPECT_FALSE(claude_command("/tmp/\xff"));
}

// A bad usedPercent loses the window, while a bad duration or reset time only empties that field.
// This is milder than the Claude file, where a negative reset time refuses everything.
TEST(RateLimitWindow, BoundsAndEmptyFields)
{
    const auto limits = nlohmann::json::parse(R"({
        "primary": {"usedPercent": 100, "windowDurationMins": 0, "resetsAt": -5},
        "secondary": {"usedPercent": 100.5, "windowDurationMins": 10080, "resetsAt": 1750000000},
        "third": {"windowDurationMins": 300}, "fourth": 7})");
    // 100 is still in range; the duration of 0 and the reset time of -5 both become empty. The
    // three entries after it fail for a value of 100.5, a missing usedPercent and a number in
    // place of an object.
    const auto primary = parse_usage_window(limits, "primary");
    ASSERT_TRUE(primary);
    EXPECT_EQ(*primary, (UsageWindow{100, std::nullopt, std::nullopt}));
    EXPECT_FALSE(parse_usage_window(limits, "secondary"));
    EXPECT_FALSE(parse_usage_window(limits, "third"));
    EXPECT_FALSE(parse_usage_window(limits, "fourth"));
    EXPECT_FALSE(parse_usage_window(nullptr, "primary"));
}

// Gives each test its own home, root and fake commands, so that nothing installed for the real
// user can change a result.
class AccountsTest : public testing::Test {
protected:
    AccountsTest()
    {
        fs::create_directories(home);
        options.home = home;
        // Stands in for the file system root: the detection test puts opt/homebrew/bin below it
        // instead of touching the real folder.
        options.root = dir.path() / "root";
        options.version = "9.8.7";
        options.codex_deadline = std::chrono::milliseconds(3000);
        options.now_secs = [] { return now_secs; };  // June 2025
    }

    // A fake Codex server: `script` runs with the requests it reads appended to `requests`.
    void install_codex(const std::string& script)
    {
        // The assignment goes in front of the script, which is why the scripts can write to
        // "$requests" without knowing the temporary path.
        tools.install_script("codex", "requests='" + requests.string() + "'\n" + script);
    }

    // Gives an empty string when the script never wrote a request, since nothing can be read from
    // a file that failed to open.
    std::string requests_text() const
    {
        std::ifstream in(requests);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Must stay ahead of home and requests: members are initialised in the order of declaration,
    // and both take their path from it.
    testing_support::TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path requests = dir.path() / "requests";
    FakeTools tools;
    AgentUsageOptions options;
};

// Carries the limits twice with different numbers, so the result tells which set was used: 1
// percent in the plain one, 42.5 and 7 in the one by id. The secondary window has no resetsAt and
// must come out with an empty reset time.
constexpr std::string_view limits_reply =
    R"({"id":2,"result":{"rateLimits":{"primary":{"usedPercent":1}},)"
    R"("rateLimitsByLimitId":{"codex":{"primary":{"usedPercent":42.5,"windowDurationMins":300,"resetsAt":1750003600},)"
    R"("secondary":{"usedPercent":7,"windowDurationMins":10080}}}}})";

TEST_F(AccountsTest, TheCodexExchangeLineByLine)
{
    ::setenv("OPENAI_API_KEY", "sk-secret", 1);
    // Before the real answer the fake sends a log line, a notification without an id and a reply
    // whose id is the text "1"; none of them may be taken for the reply to request 1. The last
    // reply ends in CR LF, and the sleep keeps the output open, so the end of a line has to be
    // enough to complete a message.
    install_codex("read -r line; echo \"$line\" >> \"$requests\"\n"
        "echo 'Starting app server (log text)'\n"
        "echo '{\"method\":\"session/started\",\"params\":{}}'\n"
        "echo '{\"id\":\"1\",\"result\":{}}'\n"
        "echo '{\"id\":1,\"result\":{\"serverInfo\":{}}}'\n"
        "read -r line; echo \"$line\" >> \"$requests\"\n"
        "read -r line; echo \"$line\" >> \"$requests\"\n"
        "printf '%s\\r\\n' '" + std::string(limits_reply) + "'\n"
        "sleep 30\n");
    const auto windows = read_codex_usage(codex_options(options));
    ::unsetenv("OPENAI_API_KEY");
    EXPECT_EQ(windows, (std::vector<UsageWindow>{{42.5, 300, 1750003600}, {7, 10080, std::nullopt}}))
        << "the limits by id win over the plain ones";
    // The exact text and order matter: the second line has no id because it is a notification, so
    // the client goes straight on to request 2 without a reply to wait for.
    EXPECT_EQ(requests_text(),
        R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"brisklane","title":"Brisklane","version":"9.8.7"}}})" "\n"
        R"({"method":"initialized"})" "\n"
        R"({"id":2,"method":"account/rateLimits/read"})" "\n");
    const auto calls = tools.calls("codex");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"app-server", "--listen", "stdio://"}));
    EXPECT_EQ(calls[0].env.count("OPENAI_API_KEY"), 0u) << "the server must not see the user's API key";
    EXPECT_EQ(calls[0].working_dir, home);
}

// One way in which the server lets the client down; the script runs as the body of the fake codex
// command.
struct CodexFailure {
    const char* name;
    const char* script;
};
void PrintTo(const CodexFailure& c, std::ostream* os) { *os << c.name; }
class CodexFailures : public AccountsTest, public testing::WithParamInterface<CodexFailure> {};

// Whatever goes wrong, the caller gets an empty list in bounded time and no child process remains.
TEST_P(CodexFailures, GiveNoWindowsAndLeaveNoServer)
{
    // Shorter than the fixture's 3 seconds, because the silent server uses up the whole deadline.
    options.codex_deadline = std::chrono::milliseconds(500);
    install_codex(GetParam().script);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(read_codex_usage(codex_options(options)).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the deadline ends the wait";
    // With WNOHANG, waitpid returns 0 for a child that still runs and its pid for one that ended
    // but was not collected. Only -1 means that this process has no children left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the server was reaped";
}

// The scripts ending in sleep 30 would outlast the 5-second bound, so passing means that the
// client stopped the wait itself. The flood sends 700,000 bytes of well-formed notifications but
// no reply.
INSTANTIATE_TEST_SUITE_P(Servers, CodexFailures, testing::Values(
    CodexFailure{"error_reply_to_initialize", "read -r line; echo '{\"id\":1,\"error\":{\"code\":-1}}'; sleep 30\n"},
    CodexFailure{"dies_mid_exchange", "read -r line; echo '{\"id\":1,\"result\":{}}'; read -r line; exit 3\n"},
    CodexFailure{"silent_past_the_deadline", "sleep 30\n"},
    CodexFailure{"floods_its_output", "read -r line; yes '{\"method\":\"noise\"}' | head -c 700000; sleep 30\n"}),
    [](const testing::TestParamInfo<CodexFailure>& info) { return info.param.name; });

// A fake gh answering each API path from the table `answers` (path=reply; a reply "fail" exits 1).
std::string gh_script(const std::vector<std::pair<std::string, std::string>>& answers)
{
    // The API path is the eighth argument, after the seven fixed ones from "api" to the version
    // header. Quoting it in the pattern keeps its question mark literal; an unlisted path fails
    // like a refused request.
    std::string script = "case \"$8\" in\n";
    for (const auto& [path, reply] : answers)
        script += "  '" + path + "') " + (reply == "fail" ? std::string("exit 1") : "echo '" + reply + "'") + " ;;\n";
    return script + "  *) exit 1 ;;\nesac\n";
}

// The count of calls shows where the reader stopped, which the result alone cannot tell. The unit
// is compared only when a usage is expected.
struct CopilotCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> answers;
    std::optional<double> used;
    const char* unit;
    std::size_t calls;
};
void PrintTo(const CopilotCase& c, std::ostream* os) { *os << c.name; }
class CopilotUsageCases : public AccountsTest, public testing::WithParamInterface<CopilotCase> {};

constexpr const char* credits_path = "users/octo-cat_1/settings/billing/ai_credit/usage?year=2025&month=6";
constexpr const char* requests_path = "users/octo-cat_1/settings/billing/premium_request/usage?year=2025&month=6";
constexpr const char* login = R"({"login":"octo-cat_1"})";

// The login comes first because the billing paths contain it. Requests are asked for only when the
// credits call itself fails.
TEST_P(CopilotUsageCases, LoginFirstThenCreditsOrRequests)
{
    const CopilotCase& c = GetParam();
    tools.install_script("gh", gh_script(c.answers));
    const auto usage = read_copilot_usage(options);
    // Comparing presence first makes it valid to read c.used inside the branch below.
    ASSERT_EQ(usage.has_value(), c.used.has_value());
    if (usage) {
        EXPECT_EQ(usage->used, *c.used);
        EXPECT_EQ(usage->unit, c.unit);
    }
    const auto calls = tools.calls("gh");
    ASSERT_EQ(calls.size(), c.calls);
    // Leaves out the last argument, the path, which the fake has already matched against its
    // table.
    EXPECT_EQ(std::vector<std::string>(calls[0].argv.begin(), calls[0].argv.end() - 1),
        (std::vector<std::string>{"api", "--hostname", "github.com", "--method", "GET", "-H", "X-GitHub-Api-Version: 2026-03-10"}));
    EXPECT_EQ(calls[0].env.at("GH_PROMPT_DISABLED"), "1");
}

// Item quantities are added up: 2 and 0.5 give 2.5, and no items give 0 rather than nothing. A
// negative quantity ends the search after two calls although a requests answer is ready. A login
// of 101 letters, or one with dots and slashes, stops after the first call and so never becomes
// part of a path.
INSTANTIATE_TEST_SUITE_P(Answers, CopilotUsageCases, testing::Values(
    CopilotCase{"credits", {{"user", login}, {credits_path, R"({"usageItems":[{"grossQuantity":2},{"grossQuantity":0.5}]})"}}, 2.5, "credits", 2},
    CopilotCase{"no_items_is_zero", {{"user", login}, {credits_path, R"({"usageItems":[]})"}}, 0.0, "credits", 2},
    CopilotCase{"requests_when_credits_fail", {{"user", login}, {credits_path, "fail"}, {requests_path, R"({"usageItems":[{"grossQuantity":12}]})"}}, 12.0, "requests", 3},
    CopilotCase{"a_negative_item_ends_it", {{"user", login}, {credits_path, R"({"usageItems":[{"grossQuantity":-1}]})"}, {requests_path, R"({"usageItems":[]})"}}, std::nullopt, "", 2},
    CopilotCase{"login_too_long", {{"user", R"({"login":")" + std::string(101, 'a') + R"("})"}}, std::nullopt, "", 1},
    CopilotCase{"login_with_a_dot", {{"user", R"({"login":"../../orgs"})"}}, std::nullopt, "", 1},
    CopilotCase{"not_signed_in", {{"user", "fail"}}, std::nullopt, "", 1}),
    [](const testing::TestParamInfo<CopilotCase>& info) { return info.param.name; });

// Each assistant leaves a different trace: a file on the search path, an extension folder, a
// settings folder in the home, or a file in a well-known place below the root.
TEST_F(AccountsTest, DetectionByCommandExtensionAndPlace)
{
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "gemini") << "#!/bin/sh\n";
    fs::create_directories(bin / "cursor");  // a folder is no command
    fs::create_directories(home / ".vscode/extensions/github.copilot-1.250.0");
    fs::create_directories(home / ".codex");
    fs::create_directories(options.root / "opt/homebrew/bin");
    std::ofstream(options.root / "opt/homebrew/bin/aider") << "";
    // The list has a folder that does not exist and an empty entry ahead of the useful one;
    // neither may end the search.
    options.path_env = "/nonexistent::" + bin.string();
    EXPECT_EQ(detect_assistants(options), (std::vector<std::string>{"Codex", "GitHub Copilot", "Gemini CLI", "Aider"}));
    // Without a home, the two assistants found only by folders below it disappear, while the
    // search path and the root still count.
    options.home.reset();
    EXPECT_EQ(detect_assistants(options), (std::vector<std::string>{"Gemini CLI", "Aider"}));
}

// Both fakes are ready to run, so empty call lists prove that the refresh flag held them back. The
// Claude command still appears, as building it needs only the path of the executable.
TEST_F(AccountsTest, WithoutRefreshNoProcessStarts)
{
    install_codex("echo started >> \"$requests\"\n");
    tools.install("gh", {.stdout_text = login});
    options.executable = "/opt/brisklane/brisklane";
    const auto usage = collect_agent_usage(false, options);
    EXPECT_TRUE(usage.codex.empty());
    EXPECT_FALSE(usage.github);
    EXPECT_EQ(usage.claude_command, "'/opt/brisklane/brisklane' --capture-claude-usage");
    EXPECT_TRUE(tools.calls("codex").empty());
    EXPECT_TRUE(tools.calls("gh").empty());
    // Pins the JSON shape: an absent Copilot usage is written as null, while empty lists stay as
    // [].
    EXPECT_EQ(core::Json(usage).dump(),
        R"({"codex":[],"claude":[],"claude_command":"'/opt/brisklane/brisklane' --capture-claude-usage","github":null,"detected":[]})");
}

}  // namespace
}  // namespace brisklane::monitor
