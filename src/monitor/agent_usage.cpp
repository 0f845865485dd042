/*
 * Collects what is known about coding assistants on this machine: Codex usage, usage windows saved
 * for Claude, Copilot usage from GitHub's billing API, and which assistants are installed.
 * collect_agent_usage drives it all from an AgentUsageOptions, which system_agent_usage_options
 * fills from the running system. The account queries run only on request, while the detection and
 * the saved Claude windows are read on each call. Missing or malformed Claude and Copilot data
 * gives empty fields rather than an error, but an exception from the Codex reader reaches the
 * caller.
 */
#include "monitor/agent_usage.h"

#include <cmath>
#include <ctime>
#include <thread>

#include "core/app_paths.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/runner.h"
#include "core/text.h"
#include "core/time_text.h"
#include "platform/tool_table.h"

namespace brisklane::monitor {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t claude_file_cap_bytes = 524'288;
constexpr std::uint32_t gh_limit_secs = 5;
constexpr std::size_t max_login_bytes = 100;

// Places that give an assistant away; one hit is enough. The command is looked up in the search
// folders, absolute paths are taken below the options' root, and home_relative ones below the home
// folder.
struct AgentLocation {
    const char* name;
    const char* command;  // nullptr: none
    std::vector<const char*> absolute;
    std::vector<const char*> home_relative;
};

const std::vector<AgentLocation>& agent_locations()
{
    // The order here is the order of the detected list. detect_assistants compares against the
    // name GitHub Copilot, so that text must stay the same in both places.
    static const std::vector<AgentLocation> locations = {
        {"Claude", "claude", {"/Applications/Claude.app", "/opt/homebrew/bin/claude", "/usr/local/bin/claude"},
            {".claude", ".local/bin/claude", "Applications/Claude.app", "Library/Application Support/Claude"}},
        {"Codex", "codex", {"/Applications/Codex.app", "/opt/homebrew/bin/codex", "/usr/local/bin/codex"},
            {".codex", ".local/bin/codex", "Applications/Codex.app"}},
        {"GitHub Copilot", nullptr, {}, {".config/github-copilot"}},
        {"Cursor", "cursor", {"/Applications/Cursor.app", "/opt/homebrew/bin/cursor"}, {".cursor", "Applications/Cursor.app"}},
        {"Gemini CLI", "gemini", {"/opt/homebrew/bin/gemini", "/usr/local/bin/gemini"}, {".gemini", ".local/bin/gemini"}},
        {"Kiro", "kiro-cli", {"/Applications/Kiro.app", "/opt/homebrew/bin/kiro-cli", "/usr/local/bin/kiro-cli"},
            {".kiro", ".local/bin/kiro-cli", "Applications/Kiro.app", "Library/Application Support/Kiro"}},
        {"OpenCode", "opencode", {"/opt/homebrew/bin/opencode", "/usr/local/bin/opencode"},
            {".config/opencode", ".local/bin/opencode"}},
        {"Aider", "aider", {"/opt/homebrew/bin/aider", "/usr/local/bin/aider"}, {".local/bin/aider"}},
    };
    return locations;
}

bool path_exists(const fs::path& path)
{
    // With an error code the call does not throw on a file system error; a path that cannot be
    // examined counts as absent.
    std::error_code ec;
    return fs::exists(path, ec);
}

bool regular_file(const fs::path& path)
{
    // Links are followed, so a link to a program counts, while a folder with the command's name
    // does not.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// ---- claude.json ----

std::optional<std::optional<std::uint64_t>> optional_count(const core::Json& value)
{
    // The outer optional tells whether the value is acceptable, the inner one whether there is a
    // number. Null is therefore a success without a number, and std::nullopt at the end is a
    // refusal.
    if (value.is_null())
        return std::optional<std::uint64_t>();
    if (value.is_number_unsigned())
        return std::optional<std::uint64_t>(value.get<std::uint64_t>());
    // is_number_integer is true of negative numbers as well, hence the sign test before the cast.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    return std::nullopt;  // negative, fractional, beyond 64 bits (read as a float), or not a number
}

std::optional<UsageWindow> window_from(const core::Json& percent, const core::Json& duration, const core::Json& resets)
{
    // The percentage is required, but its range is not judged here; read_claude_usage does that
    // with usable_percent.
    if (!percent.is_number())
        return std::nullopt;
    auto minutes = optional_count(duration);
    auto at = optional_count(resets);
    // A null duration or reset time passes, but one of the wrong kind refuses the whole window.
    if (!minutes || !at)
        return std::nullopt;
    return UsageWindow{percent.get<double>(), *minutes, *at};
}

std::optional<UsageWindow> window_element(const core::Json& element)
{
    // member returns a reference, so the null for an absent key has to outlive the lambda call.
    static const core::Json null_value;
    // A window comes in two shapes. The list [42.5, 300, null] must have all three places, with
    // null for an unknown one; the object {"used_percent": 42.5} may leave the other two keys out.
    if (element.is_array()) {
        if (element.size() != 3)
            return std::nullopt;
        return window_from(element[0], element[1], element[2]);
    }
    if (!element.is_object() || !element.contains("used_percent"))
        return std::nullopt;
    const auto member = [&](const char* key) -> const core::Json& {
        const auto it = element.find(key);
        return it == element.end() ? null_value : *it;
    };
    return window_from(element["used_percent"], member("duration_minutes"), member("resets_at"));
}

// ---- Copilot ----

bool valid_login(std::string_view login)
{
    // The login becomes part of a request path in billing_path, so characters with a meaning
    // there, such as a slash or a question mark, must not get through. An empty login is refused
    // too.
    return !login.empty() && login.size() <= max_login_bytes && std::ranges::all_of(login, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<nlohmann::json> gh_api(const std::string& gh, const std::string& host, const std::string& path)
{
    // GH_PROMPT_DISABLED keeps gh from asking a question that nobody would answer, which would use
    // up the time limit.
    auto output = core::run_capture_ok(core::Command{.program = gh,
        .args = {"api", "--hostname", host, "--method", "GET", "-H", "X-GitHub-Api-Version: 2026-03-10", path},
        .env = {{"GH_PROMPT_DISABLED", "1"}}}, gh_limit_secs);
    if (!output)
        return std::nullopt;
    // With exceptions turned off, text that is not JSON comes back as a discarded value, tested
    // below.
    nlohmann::json parsed = nlohmann::json::parse(*output, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// The summed `grossQuantity` of the `usageItems`: nothing when the answer has no such array
// (try the other kind), an error when an item is malformed (give up).
enum class SumFailure { NoItems, Malformed };
std::expected<double, SumFailure> summed_items(const std::optional<nlohmann::json>& answer)
{
    // A failed request lands here as well, so the caller goes on to the other kind just as for an
    // answer without the list. An empty list is a valid answer and sums to 0.
    if (!answer || !answer->is_object() || !answer->contains("usageItems") || !(*answer)["usageItems"].is_array())
        return std::unexpected(SumFailure::NoItems);
    double sum = 0;
    for (const auto& item : (*answer)["usageItems"]) {
        if (!item.is_object() || !item.contains("grossQuantity") || !item["grossQuantity"].is_number())
            return std::unexpected(SumFailure::Malformed);
        const double quantity = item["grossQuantity"].get<double>();
        // One bad quantity spoils the whole sum. Finite quantities can still add up to infinity,
        // which is why read_copilot_usage tests the total again.
        if (!std::isfinite(quantity) || quantity < 0)
            return std::unexpected(SumFailure::Malformed);
        sum += quantity;
    }
    return sum;
}

std::string billing_path(const std::string& login, const char* kind, std::int64_t now_secs)
{
    const std::time_t now = static_cast<std::time_t>(now_secs);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 130 and 0 give year=2030&month=1. The month
    // is that of UTC, not of the local time zone.
    return "users/" + login + "/settings/billing/" + kind + "/usage?year=" + std::to_string(utc.tm_year + 1900)
        + "&month=" + std::to_string(utc.tm_mon + 1);
}

std::vector<std::string> gh_candidates(const fs::path& root)
{
    // The parts have no leading slash, because joining an absolute path would replace root instead
    // of extending it.
    return {(root / "opt/homebrew/bin/gh").string(), (root / "usr/local/bin/gh").string(), (root / "usr/bin/gh").string()};
}

}  // namespace

void to_json(core::Json& out, const CopilotUsage& v)
{
    out = {{"used", v.used}, {"unit", v.unit}};
}

void to_json(core::Json& out, const AgentUsage& v)
{
    // Absent values are written as null, so the keys are present in every answer.
    out = {{"codex", v.codex}, {"claude", v.claude},
        {"claude_command", v.claude_command ? core::Json(*v.claude_command) : core::Json()},
        {"github", v.github ? core::Json(*v.github) : core::Json()}, {"detected", v.detected}};
}

AgentUsageOptions system_agent_usage_options(std::string version)
{
    AgentUsageOptions options;
    options.home = core::home_dir();
    if (const char* path = std::getenv("PATH"))
        options.path_env = path;
    std::error_code ec;
    // If the link cannot be read, executable stays unset and collect_agent_usage leaves
    // claude_command empty.
    if (auto self = fs::read_symlink("/proc/self/exe", ec); !ec)
        options.executable = std::move(self);
    options.version = std::move(version);
    // The time is a function rather than a value, so it is read when a step needs it. A clock
    // before 1970 counts as 0.
    options.now_secs = [] { return std::max<std::int64_t>(core::unix_seconds_now(), 0); };
    return options;
}

CodexOptions codex_options(const AgentUsageOptions& options)
{
    return {.home = options.home, .root = options.root, .version = options.version, .deadline = options.codex_deadline};
}

fs::path claude_usage_path(const fs::path& home)
{
    return core::own_places(home).agent_usage / "claude.json";
}

std::optional<std::vector<UsageWindow>> parse_claude_usage(std::string_view text)
{
    // Text beyond the cap is cut off. A list that loses its closing bracket this way does not
    // parse, so the result is none rather than the first few windows.
    auto doc = core::parse_json_strict(text.substr(0, claude_file_cap_bytes));
    if (!doc || !doc->is_array())
        return std::nullopt;
    std::vector<UsageWindow> windows;
    for (const auto& element : *doc) {
        auto window = window_element(element);
        // One unacceptable element refuses the whole list, including the windows already read.
        if (!window)
            return std::nullopt;
        windows.push_back(*window);
    }
    return windows;
}

std::vector<UsageWindow> read_claude_usage(const fs::path& file, std::int64_t now_secs)
{
    // Anyone who can write to the folder can put a FIFO or a link to a device there; an open
    // that waits, or a read without end, would hold the usage view for good.
    const auto text = core::read_outside_file(file, claude_file_cap_bytes);
    if (!text)
        return {};
    auto windows = parse_claude_usage(*text);
    if (!windows)
        return {};
    // Windows without a reset time, or whose reset time has come, say nothing about current usage.
    // At time 1000 a window resetting at 1000 is dropped and one at 1001 stays. The clamp matters
    // because a negative time cast to unsigned would be huge and drop every window.
    std::erase_if(*windows, [now_secs](const UsageWindow& w) {
        return !usable_percent(w.used_percent) || !w.resets_at
            || *w.resets_at <= static_cast<std::uint64_t>(std::max<std::int64_t>(now_secs, 0));
    });
    return *windows;
}

std::optional<std::string> claude_command(const fs::path& executable)
{
    const std::string path = executable.string();
    // The command is sent out as a JSON string, which has to be valid UTF-8.
    if (!core::is_valid_utf8(path))
        return std::nullopt;
    std::string quoted = "'";
    // Inside single quotes a shell takes every character literally except the quote itself. Each
    // one is written as a closing quote, an escaped quote and an opening quote, so /a/it's becomes
    // '/a/it'\''s'.
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "' --capture-claude-usage";
}

std::vector<std::string> detect_assistants(const AgentUsageOptions& places)
{
    std::vector<fs::path> command_dirs;
    if (places.path_env) {
        std::string_view path = *places.path_env;
        // The bound includes the end of the text so that a trailing colon yields a last, empty
        // entry.
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t colon = std::min(path.find(':', start), path.size());
            const std::string_view dir = path.substr(start, colon - start);
            // An empty entry in PATH means the current folder, so a::b gives a, . and b.
            command_dirs.emplace_back(dir.empty() ? "." : std::string(dir));
            start = colon + 1;
        }
    }
    // These folders are searched even when PATH is unset or does not list them.
    if (places.home)
        for (const char* dir : {".local/bin", ".volta/bin", ".bun/bin"})
            command_dirs.push_back(*places.home / dir);

    const auto has_copilot_extension = [&] {
        if (!places.home)
            return false;
        for (const char* folder : {".vscode/extensions", ".vscode-insiders/extensions"}) {
            std::error_code ec;
            // A missing folder sets ec, which ends the loop at once and moves on to the next one.
            // Any entry whose name starts with github.copilot- is enough.
            for (fs::directory_iterator it(*places.home / folder, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().starts_with("github.copilot-"))
                    return true;
        }
        return false;
    };

    std::vector<std::string> detected;
    for (const auto& agent : agent_locations()) {
        // The tests below are chained with ||, so the first hit skips the remaining places, and
        // each assistant is listed at most once.
        bool found = agent.command != nullptr && std::ranges::any_of(command_dirs, [&](const fs::path& dir) {
            return regular_file(dir / agent.command);
        });
        found = found || std::ranges::any_of(agent.absolute, [&](const char* path) {
            // relative_path drops the leading slash; otherwise the absolute path would replace
            // root and the search would leave it.
            return path_exists(places.root / fs::path(path).relative_path());
        });
        found = found || (places.home && std::ranges::any_of(agent.home_relative, [&](const char* path) {
            return path_exists(*places.home / path);
        }));
        found = found || (std::string_view(agent.name) == "GitHub Copilot" && has_copilot_extension());
        if (found)
            detected.emplace_back(agent.name);
    }
    return detected;
}

std::optional<CopilotUsage> read_copilot_usage(const AgentUsageOptions& options)
{
    const auto candidates = gh_candidates(options.root);
    // Without a gh tool there is no Copilot figure. The login is asked for next, because the
    // billing paths contain it.
    const auto gh = platform::probe_tool("gh", candidates);
    if (!gh)
        return std::nullopt;
    const auto user = gh_api(*gh, options.github_host, "user");
    if (!user || !user->is_object() || !user->contains("login") || !(*user)["login"].is_string())
        return std::nullopt;
    const std::string login = (*user)["login"].get<std::string>();
    if (!valid_login(login))
        return std::nullopt;
    // The time is read once, so both billing requests ask about the same month even if it changes
    // between them.
    const std::int64_t now = options.now_secs();
    auto credits = summed_items(gh_api(*gh, options.github_host, billing_path(login, "ai_credit", now)));
    // Credits are preferred, and a sum of 0 also counts as an answer, so premium requests are not
    // asked for then.
    if (credits && std::isfinite(*credits))
        return CopilotUsage{*credits, "credits"};
    // A malformed list ends the attempt, while a missing one leads on to the premium requests
    // below.
    if (!credits && credits.error() == SumFailure::Malformed)
        return std::nullopt;
    auto requests = summed_items(gh_api(*gh, options.github_host, billing_path(login, "premium_request", now)));
    if (!requests || !std::isfinite(*requests))
        return std::nullopt;
    return CopilotUsage{*requests, "requests"};
}

AgentUsage collect_agent_usage(bool refresh_accounts, const AgentUsageOptions& options)
{
    AgentUsage usage;
    // Without a refresh, codex and github keep their initial values and no account is queried.
    if (refresh_accounts) {
        std::optional<CopilotUsage> copilot;
        // Copilot is queried on a second thread while this one reads Codex, so the two waits
        // overlap. Both threads read the same options, which must not change meanwhile.
        std::thread copilot_thread([&] {
            // An exception leaving a thread function would end the program. Swallowing it leaves
            // copilot empty, the same result as having no answer.
            try {
                copilot = read_copilot_usage(options);
            } catch (...) {
            }
        });
        try {
            usage.codex = read_codex_usage(codex_options(options));
        } catch (...) {
            // Destroying a thread that was not joined ends the program, and this one still writes
            // to the local copilot variable. It is therefore joined before the exception goes on.
            copilot_thread.join();
            throw;
        }
        // copilot may be read only after the join, which guarantees that the other thread has
        // finished writing it.
        copilot_thread.join();
        usage.github = std::move(copilot);
    }
    usage.detected = detect_assistants(options);
    // The saved windows lie below the home folder, so without one the list stays empty.
    if (options.home)
        usage.claude = read_claude_usage(claude_usage_path(*options.home), options.now_secs());
    if (options.executable)
        usage.claude_command = claude_command(*options.executable);
    return usage;
}

}  // namespace brisklane::monitor
