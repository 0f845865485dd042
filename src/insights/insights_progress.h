#pragma once  // src/insights/insights_progress.h: the "insights://progress" payloads and their throttle

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"

namespace brisklane::insights {

// The payload of one "insights://progress" event. Phase events carry sub_done and sub_total 0;
// sub-progress events of the duplicates phase carry the finder's (files done, files to do).
struct InsightsProgress {
    std::string phase;
    std::string label;
    std::uint32_t completed = 0;  // phases finished before this one
    std::uint32_t total = 5;
    std::uint64_t elapsed_ms = 0;  // since the run started, monotonic
    std::uint64_t sub_done = 0;
    std::uint64_t sub_total = 0;
};
void to_json(core::Json& out, const InsightsProgress& progress);

// One phase of the run: its word, its label and the phases finished before it.
struct InsightsPhase {
    std::string_view phase;
    std::string_view label;
    std::uint32_t completed = 0;
};
inline constexpr InsightsPhase kPhaseDuplicates{"duplicates", "Scanning files & finding duplicates\u2026", 0};
inline constexpr InsightsPhase kPhaseJunk{"junk", "Checking caches, logs & installers\u2026", 1};
inline constexpr InsightsPhase kPhaseLarge{"large", "Finding large files (\u2265 50 MB)\u2026", 2};
inline constexpr InsightsPhase kPhaseStale{"stale", "Locating stale files (\u2265 3 months)\u2026", 3};
inline constexpr InsightsPhase kPhaseAggregating{"aggregating", "Compiling results\u2026", 4};
inline constexpr InsightsPhase kPhaseDone{"done", "Done", 5};

using InsightsProgressSink = std::function<void(const InsightsProgress&)>;

// The events of one run. Phase events always go out; a sub-progress event goes out only when at
// least 125 ms have passed since the last event of either kind (the first counts from the run's
// start). Safe from any thread: one mutex covers the decision, the send and the bookkeeping.
class InsightsProgressEmitter {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr auto kSubProgressInterval = std::chrono::milliseconds(125);

    // `sink` may be empty (nothing is sent, as for the command-line tool).
    InsightsProgressEmitter(InsightsProgressSink sink, Clock::time_point run_start, Now now = Clock::now);

    void emit(InsightsProgress progress);
    void phase(const InsightsPhase& phase);
    // The duplicate finder's progress callback: a sub-progress event of the duplicates phase.
    void duplicates_progress(std::uint64_t sub_done, std::uint64_t sub_total);

private:
    std::uint64_t elapsed_ms(Clock::time_point at) const;

    InsightsProgressSink sink_;
    Clock::time_point run_start_;
    Now now_;
    std::mutex mutex_;
    Clock::time_point last_sent_;
};

}  // namespace brisklane::insights
