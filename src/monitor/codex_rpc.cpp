// The Codex app server's rate limits, over newline-delimited JSON-RPC on its standard input and
// output. Nothing read from or written to the server is logged: its replies concern the user's
// account.
#include "monitor/codex_rpc.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/runner.h"
#include "core/text.h"
#include "platform/fd_write.h"
#include "platform/tool_table.h"

namespace brisklane::monitor {
namespace {

constexpr std::size_t read_buffer_bytes = 8192;
constexpr std::size_t exchange_cap_bytes = 524'288;

// Lines of the server's output; after `exchange_cap_bytes` in all it behaves as at the end.
class LineReader {
public:
    explicit LineReader(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    // The next line with its line feed (and a carriage return before it) removed; nothing at
    // the end, on a read error or past the cap. A last line without a line feed still counts.
    std::optional<std::string> next()
    {
        for (;;) {
            if (const std::size_t feed = pending_.find('\n'); feed != std::string::npos) {
                std::string line = pending_.substr(0, feed);
                pending_.erase(0, feed + 1);
                if (line.ends_with('\r'))
                    line.pop_back();
                return line;
            }
            if (!fill()) {
                if (pending_.empty())
                    return std::nullopt;
                return std::exchange(pending_, {});
            }
        }
    }

private:
    bool fill()
    {
        if (total_ >= exchange_cap_bytes || !fd_)
            return false;
        char buffer[read_buffer_bytes];
        const std::size_t room = std::min(sizeof buffer, exchange_cap_bytes - total_);
        ssize_t n = 0;
        do
            n = ::read(fd_.get(), buffer, room);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        total_ += static_cast<std::size_t>(n);
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    platform::UniqueFd fd_;
    std::string pending_;
    std::size_t total_ = 0;
};

// The `result` of the reply with `id`; lines that are not JSON, notifications and other ids are
// skipped. A reply carrying an error instead, the end of the output or text that is not UTF-8
// gives nothing.
std::optional<nlohmann::json> read_rpc_result(LineReader& reader, std::uint64_t id)
{
    for (;;) {
        auto line = reader.next();
        if (!line || !core::is_valid_utf8(*line))
            return std::nullopt;
        const nlohmann::json value = nlohmann::json::parse(*line, nullptr, false);
        if (!value.is_object())
            continue;
        const auto found = value.find("id");
        if (found == value.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0
            || found->get<std::uint64_t>() != id)
            continue;
        const auto result = value.find("result");
        if (result == value.end())
            return std::nullopt;
        return *result;
    }
}

// nlohmann::json keeps object keys sorted, so every request goes out with its keys in order.
bool send(int fd, const nlohmann::json& message)
{
    const std::string line = message.dump() + "\n";
    // SIGPIPE is ignored process-wide, so a server that died gives EPIPE here.
    return platform::write_all(fd, line).has_value();
}

nlohmann::json chosen_limits(const nlohmann::json& result)
{
    const nlohmann::json::json_pointer codex("/rateLimitsByLimitId/codex");
    if (result.contains(codex) && result.at(codex).is_object())
        return result.at(codex);
    if (result.is_object() && result.contains("rateLimits"))
        return result["rateLimits"];
    return nullptr;
}

std::vector<std::string> codex_candidates(const std::optional<std::filesystem::path>& home, const std::filesystem::path& root)
{
    std::vector<std::string> candidates;
    for (const char* path : {"opt/homebrew/bin/codex", "usr/local/bin/codex", "Applications/Codex.app/Contents/Resources/codex",
             "usr/bin/codex"})
        candidates.push_back((root / path).string());
    if (home)
        candidates.push_back((*home / ".local/bin/codex").string());
    return candidates;
}

// What the exchange thread hands over; the waiting side may have given up long before.
struct Handoff {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<std::vector<UsageWindow>> windows;
};

}  // namespace

void to_json(core::Json& out, const UsageWindow& v)
{
    out = {{"used_percent", v.used_percent},
        {"duration_minutes", v.duration_minutes ? core::Json(*v.duration_minutes) : core::Json()},
        {"resets_at", v.resets_at ? core::Json(*v.resets_at) : core::Json()}};
}

bool usable_percent(double percent)
{
    return std::isfinite(percent) && percent >= 0 && percent <= 100;
}

std::optional<UsageWindow> parse_usage_window(const nlohmann::json& limits, std::string_view key)
{
    if (!limits.is_object())
        return std::nullopt;
    const auto found = limits.find(key);
    if (found == limits.end() || !found->is_object())
        return std::nullopt;
    const nlohmann::json& window = *found;
    const auto percent = window.find("usedPercent");
    if (percent == window.end() || !percent->is_number())
        return std::nullopt;
    const auto count = [&](const char* name) -> std::optional<std::uint64_t> {
        const auto it = window.find(name);
        if (it == window.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
            return std::nullopt;
        return it->get<std::uint64_t>();
    };
    UsageWindow usage{percent->get<double>(), count("windowDurationMins"), count("resetsAt")};
    if (usage.duration_minutes == 0u)
        usage.duration_minutes.reset();
    if (!usable_percent(usage.used_percent))
        return std::nullopt;
    return usage;
}

std::optional<std::vector<UsageWindow>> read_codex_rate_limits(platform::UniqueFd server_output,
    platform::UniqueFd server_input, const std::string& version)
{
    LineReader reader(std::move(server_output));
    const nlohmann::json initialize = {{"id", 1}, {"method", "initialize"},
        {"params", {{"clientInfo", {{"name", "brisklane"}, {"title", "Brisklane"}, {"version", version}}}}}};
    if (!send(server_input.get(), initialize) || !read_rpc_result(reader, 1))
        return std::nullopt;
    if (!send(server_input.get(), {{"method", "initialized"}})
        || !send(server_input.get(), {{"id", 2}, {"method", "account/rateLimits/read"}}))
        return std::nullopt;
    const auto result = read_rpc_result(reader, 2);
    if (!result)
        return std::nullopt;
    const nlohmann::json limits = chosen_limits(*result);
    std::vector<UsageWindow> windows;
    for (const char* key : {"primary", "secondary"})
        if (auto window = parse_usage_window(limits, key))
            windows.push_back(*window);
    return windows;
}

std::vector<UsageWindow> read_codex_usage(const CodexOptions& options)
{
    const auto candidates = codex_candidates(options.home, options.root);
    const auto executable = platform::probe_tool("codex", candidates);
    if (!executable)
        return {};
    auto server = core::start_conversation(core::Command{.program = *executable,
        .args = {"app-server", "--listen", "stdio://"},
        .env = {{"OPENAI_API_KEY", std::nullopt}},
        .working_dir = options.home.value_or("/")});
    if (!server)
        return {};
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    auto handoff = std::make_shared<Handoff>();
    std::thread([handoff, output = server->take_output(), input = server->take_input(), version = options.version]() mutable {
        std::optional<std::vector<UsageWindow>> windows;
        try {
            windows = read_codex_rate_limits(std::move(output), std::move(input), version);
        } catch (...) {
        }
        std::lock_guard lock(handoff->mutex);
        handoff->windows = std::move(windows);
        handoff->done = true;
        handoff->ready.notify_all();
    }).detach();

    std::vector<UsageWindow> windows;
    {
        std::unique_lock lock(handoff->mutex);
        if (handoff->ready.wait_until(lock, deadline, [&] { return handoff->done; }) && handoff->windows)
            windows = std::move(*handoff->windows);
    }
    // Ends the exchange thread too: its reads see the end of the output once the group is gone.
    server->end();
    return windows;
}

}  // namespace brisklane::monitor
