/*
 * Records at most one sample per clock bucket. run() repeats pass(), which asks for the current
 * retention and bucket and hands a bucket that is due to record(). There the two application lists
 * are read on side threads while the calling thread takes the snapshot, then everything is joined,
 * formatted and stored. The recorder's mutex guards the retention, which is read before the
 * collection and compared again before the write.
 */
#include "monitor/history_recorder.h"

#include <future>
#include <mutex>

#include "core/time_text.h"
#include "monitor/history.h"
#include "monitor/sampler.h"

namespace brisklane::monitor {
namespace {

constexpr auto pass_interval = std::chrono::seconds(2);
constexpr std::size_t recorded_apps = 8;

// A side reading that could not start or failed contributes an empty value.
template <typename T>
std::future<T> start_side(const std::function<T()>& read)
{
    try {
        return std::async(std::launch::async, read);
    } catch (...) {
        // A future that is already fulfilled lets side_result() treat a failed start like any
        // finished reading.
        std::promise<T> empty;
        empty.set_value(T{});
        return empty.get_future();
    }
}

template <typename T>
T side_result(std::future<T>& reading)
{
    // get() rethrows whatever the reading threw on its own thread, so a failure costs that list
    // and not the sample.
    try {
        return reading.get();
    } catch (...) {
        return T{};
    }
}

std::optional<std::uint16_t> current_retention(HistoryRecorder& recorder)
{
    std::lock_guard lock(recorder.mutex);
    return recorder.retention_days;
}

}  // namespace

HistoryRecorderOptions system_history_recorder_options(std::shared_ptr<HistoryRecorder> recorder)
{
    HistoryRecorderOptions options;
    options.recorder = std::move(recorder);
    options.run_db = [recorder = options.recorder](const HistoryDbWork& work) {
        return with_app_history_db(recorder->file, work);
    };
    options.now_ms = core::unix_millis_now;
    options.take_snapshot = take_system_snapshot;
    options.top_apps = [] { return list_top_apps(recorded_apps); };
    options.network_apps = [] { return sample_network_apps(recorded_apps); };
    return options;
}

void HistoryRecorderLoop::pass()
{
    const auto days = current_retention(*options_.recorder);
    if (!days)
        return;
    const std::int64_t bucket = history_bucket_start(options_.now_ms());
    if (last_bucket_ == bucket)
        return;
    // Marked before recording, so an exception or early return in record() is not retried on the
    // next pass. With recording off the bucket stays unmarked, and switching it on in mid-bucket
    // still records that bucket.
    last_bucket_ = bucket;
    record(bucket, *days);
}

void HistoryRecorderLoop::record(std::int64_t bucket_start, std::uint16_t days)
{
    // Both futures are waited for before this returns, whatever happens to the snapshot.
    auto apps = start_side(options_.top_apps);
    auto network = start_side(options_.network_apps);
    std::optional<SystemSnapshot> snapshot;
    try {
        snapshot = options_.take_snapshot();
    } catch (...) {
    }
    TopApps top = side_result(apps);
    std::vector<NetworkApp> moving = side_result(network);
    if (!snapshot || !has_readings(*snapshot))
        return;
    const std::string payload = history_sample_text(bucket_start, *snapshot, top, moving);

    std::lock_guard lock(options_.recorder->mutex);
    // A sample taken under the old retention is never written after a change.
    if (options_.recorder->retention_days != days)
        return;
    (void)options_.run_db([&](sqlite3* db) { return store_history_sample(db, bucket_start, payload, days); });
}

void HistoryRecorderLoop::run(const StopSignal& stop)
{
    while (!stop.stop_requested()) {
        try {
            pass();
        } catch (...) {
            // A failed pass only loses its bucket; the recorder never stops on a failure.
        }
        if (!stop.sleep_for(pass_interval))
            return;
    }
}

}  // namespace brisklane::monitor
