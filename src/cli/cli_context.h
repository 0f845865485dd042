#pragma once  // src/cli/cli_context.h: what every subcommand runs with: its two output streams and the runtime
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/blocking_pool.h"
#include "junk/junk.h"

namespace brisklane::cli {

// The developer-junk scan the dev-junk and diff commands print. Blocking.
using DeveloperJunkFinder = std::function<std::expected<std::vector<junk::JunkCategory>, std::string>()>;

// One run's surroundings. Subcommands write results to `out` and failures to `err` as they go,
// so a long scan shows its header first; tests pass string streams and read both back.
struct CliContext {
    std::ostream& out;
    std::ostream& err;
    core::BlockingPool& pool;  // the runtime's pool for every blocking step
    std::filesystem::path applications_root;  // the system's applications folder, for the junk scan
    DeveloperJunkFinder find_developer_junk;
};

// The production surroundings: the system applications folder and the library's scans
// (find_developer_junk for dev-junk and diff).
[[nodiscard]] CliContext default_context(std::ostream& out, std::ostream& err, core::BlockingPool& pool);

// Runs `work` on `pool` and waits for its result. A job that throws has died: the exception's
// text comes back as the error, for the "Task error:" line.
template <typename Work>
[[nodiscard]] std::expected<std::invoke_result_t<Work&>, std::string> run_blocking(core::BlockingPool& pool, Work work)
{
    using Result = std::expected<std::invoke_result_t<Work&>, std::string>;
    // The job owns the promise too: the waiting thread may return, and drop its copy, while
    // set_value is still finishing on the worker.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    const bool queued = pool.submit([promise, &work]() {
        try {
            promise->set_value(Result(std::in_place, work()));
        } catch (const std::exception& failure) {
            promise->set_value(Result(std::unexpect, failure.what()));
        } catch (...) {
            promise->set_value(Result(std::unexpect, "unknown failure"));
        }
    });
    if (!queued)
        return Result(std::unexpect, "the runtime is shutting down");
    return future.get();
}

}  // namespace brisklane::cli
