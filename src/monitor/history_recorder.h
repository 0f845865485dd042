#pragma once  // src/monitor/history_recorder.h: the thread that records one sample per five-minute bucket

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/background.h"
#include "monitor/history_db.h"
#include "monitor/monitor_settings.h"
#include "monitor/network_apps.h"
#include "monitor/processes.h"
#include "monitor/snapshot.h"

namespace brisklane::monitor {

// What the recorder reads and writes through; tests pass fakes of each.
struct HistoryRecorderOptions {
    std::shared_ptr<HistoryRecorder> recorder;
    HistoryDbRunner run_db;
    std::function<std::int64_t()> now_ms;  // wall clock, milliseconds since the epoch
    std::function<SystemSnapshot()> take_snapshot;
    std::function<TopApps()> top_apps;                       // run on a side thread
    std::function<std::vector<NetworkApp>()> network_apps;  // run on a second side thread
};

// The options of this machine: monitor-history.sqlite3 in the application data folder, a full
// snapshot, the top 8 applications by processor and memory, the 8 busiest on the network.
[[nodiscard]] HistoryRecorderOptions system_history_recorder_options(std::shared_ptr<HistoryRecorder> recorder);

// The recorder's loop. Each bucket is attempted once, whatever the outcome: a bucket in which
// recording was off, the snapshot had no readings, the retention changed during the collection
// or the database failed simply has no row. Every failure is silent.
class HistoryRecorderLoop {
public:
    explicit HistoryRecorderLoop(HistoryRecorderOptions options) : options_(std::move(options)) {}

    // One pass without its wait: when recording is on and the clock is in a bucket not yet
    // attempted, collects the snapshot and (on two side threads, both joined) the applications,
    // and stores the sample at the bucket's start unless the retention changed meanwhile; the
    // recorder's lock is held across the whole database write. Blocks for the collection.
    void pass();

    // Passes 2 s apart until `stop` is requested; a pass under way finishes first. Never throws.
    void run(const StopSignal& stop);

private:
    void record(std::int64_t bucket_start, std::uint16_t days);

    HistoryRecorderOptions options_;
    std::optional<std::int64_t> last_bucket_;
};

}  // namespace brisklane::monitor
