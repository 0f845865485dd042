/*
 * Turns the steps of a run into progress events and holds back sub-progress that comes too fast.
 * Both phase and duplicates_progress build a complete payload and hand it to emit, which alone
 * decides whether it reaches the sink. A sub_total of zero marks an event that skips the throttle.
 */
#include "insights/insights_progress.h"

#include <utility>

namespace brisklane::insights {

void to_json(core::Json& out, const InsightsProgress& progress)
{
    out = core::Json{{"phase", progress.phase},         {"label", progress.label},
                     {"completed", progress.completed}, {"total", progress.total},
                     {"elapsed_ms", progress.elapsed_ms}, {"sub_done", progress.sub_done},
                     {"sub_total", progress.sub_total}};
}

InsightsProgressEmitter::InsightsProgressEmitter(InsightsProgressSink sink, Clock::time_point run_start, Now now)
    : sink_(std::move(sink)), run_start_(run_start), now_(std::move(now)), last_sent_(run_start)
{
}

// An instant before the start gives 0, since a negative difference would become a huge number in
// the unsigned result.
std::uint64_t InsightsProgressEmitter::elapsed_ms(Clock::time_point at) const
{
    if (at < run_start_)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - run_start_).count());
}

void InsightsProgressEmitter::emit(InsightsProgress progress)
{
    const auto now = now_();
    const std::lock_guard lock(mutex_);
    if (progress.sub_total != 0) {
        // The clock is read before the lock, so a thread that had to wait can hold an instant
        // older than last_sent_. That counts as no time passed, and its event is dropped.
        const auto since = now < last_sent_ ? Clock::duration::zero() : now - last_sent_;
        if (since < kSubProgressInterval)
            return;
    }
    // The sink runs with the mutex held, so events arrive one at a time; a sink must not call back
    // into this emitter.
    if (sink_) {
        try {
            sink_(progress);
        } catch (...) {
            // An event that cannot be delivered is dropped; the run goes on.
        }
    }
    // Also set when the sink is empty or threw, so a failed delivery delays the next sub-progress
    // event as a successful one does.
    last_sent_ = now;
}

void InsightsProgressEmitter::phase(const InsightsPhase& phase)
{
    emit(InsightsProgress{.phase = std::string(phase.phase),
                          .label = std::string(phase.label),
                          .completed = phase.completed,
                          .total = 5,
                          .elapsed_ms = elapsed_ms(now_()),
                          .sub_done = 0,
                          .sub_total = 0});
}

void InsightsProgressEmitter::duplicates_progress(std::uint64_t sub_done, std::uint64_t sub_total)
{
    emit(InsightsProgress{.phase = std::string(kPhaseDuplicates.phase),
                          .label = std::string(kPhaseDuplicates.label),
                          .completed = kPhaseDuplicates.completed,
                          .total = 5,
                          .elapsed_ms = elapsed_ms(now_()),
                          .sub_done = sub_done,
                          .sub_total = sub_total});
}

}  // namespace brisklane::insights
