#pragma once  // src/maintenance/task_guard.h: a blocking step that died, reported as the runtime would

#include <exception>
#include <expected>
#include <string>

namespace brisklane::maintenance {

// `work()`, or the failure's text when it throws (what(), or "unknown failure"): the sequences
// report a step whose blocking work died, each in its own words, and go on with the next.
template <typename Work>
auto guarded(Work&& work) -> std::expected<decltype(work()), std::string>
{
    try {
        return work();
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    } catch (...) {
        return std::unexpected(std::string("unknown failure"));
    }
}

}  // namespace brisklane::maintenance
