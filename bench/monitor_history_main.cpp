// A year of monitor history: fills a fresh database with one sample per five minutes (105,120
// rows of realistic size), then pages through the last 30 days and the whole year the way the
// page's sync does, each page on a connection of its own as get_monitor_history opens it.
//
//   monitor_history_main [FOLDER]   (default: a fresh folder under /tmp, removed afterwards)

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "monitor/history.h"
#include "monitor/history_db.h"

namespace {

using namespace brisklane;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t year_rows = 365 * 288;
constexpr std::int64_t start_ms = 1'704'067'200'000;  // 2024-01-01, a bucket boundary

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A machine with eight busy processes, applications and network users, as the recorder sees it.
std::string sample_text(std::int64_t time_ms, int n)
{
    monitor::SystemSnapshot s;
    s.cpu = {12.5 + n % 7, 6.25, 81.25 - n % 7, 18.75 + n % 7};
    s.memory = {17'179'869'184, 6'442'450'944, 1'610'612'736, 536'870'912, 4'294'967'296, 2'147'483'648,
        8'589'934'592, 50.0 + n % 10};
    s.network = {true, 125'000.5 + n, 12'000.25};
    s.power = {true, 87, "discharging", "Battery Power", 212, 91, "87% · 5:12 remaining", 7.25, 31.5};
    s.disk_io.available = true;
    s.disk_io.read_bps = 1'048'576;
    s.disk_io.write_bps = 524'288;
    s.disk_io.devices = {{"disk0", "APPLE SSD AP0512Z", 1'048'576, 524'288}};
    monitor::TopApps apps;
    std::vector<monitor::NetworkApp> network;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "Application Helper " + std::to_string(i);
        s.top_processes.push_back({static_cast<std::uint32_t>(1000 + i), name, 25.0 - i, 268'435'456u - i * 1'000'000u,
            1, static_cast<std::uint64_t>(3600 + i), "S"});
        s.disk_io.apps.push_back({"/Applications/App" + std::to_string(i) + ".app", name, 4096.0 * i, 2048.0 * i});
        s.app_cpu_power.push_back({"/Applications/App" + std::to_string(i) + ".app", name, 1.5 - 0.1 * i});
        apps.by_cpu.push_back({static_cast<std::uint32_t>(1000 + i), name, 25.0 - i, 268'435'456u, true});
        apps.by_memory.push_back({static_cast<std::uint32_t>(2000 + i), name, 5.0, 536'870'912u - i * 1'000'000u, true});
        network.push_back({"process:" + name, name, 50'000.0 - i * 1000, 5'000.0});
    }
    return monitor::history_sample_text(time_ms, s, apps, network);
}

struct PagingFigures {
    std::size_t pages = 0;
    std::size_t bytes = 0;
    double seconds = 0;
};

PagingFigures page_from(const std::filesystem::path& dir, std::int64_t after)
{
    PagingFigures figures;
    const auto start = Clock::now();
    for (;;) {
        auto db = monitor::open_history_db(dir);
        auto page = monitor::read_history_page(db->get(), after);
        if (!page) {
            std::fprintf(stderr, "paging failed: %s\n", page.error().c_str());
            std::exit(1);
        }
        ++figures.pages;
        figures.bytes += page->size();
        if (*page == "[]")
            break;
        // Keys are sorted, so each sample ends with its "time": the next cursor ends the page.
        const std::size_t at = page->rfind("\"time\":");
        after = std::stoll(page->substr(at + 7));

    }
    figures.seconds = seconds_since(start);
    return figures;
}

void report(const char* what, const PagingFigures& f)
{
    std::printf("%-24s %4zu pages  %8.1f MB of JSON  %7.3f s  (%.2f ms a page)\n", what, f.pages,
        static_cast<double>(f.bytes) / 1e6, f.seconds, f.seconds * 1000.0 / static_cast<double>(f.pages));
}

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path();
    const bool scratch = dir.empty();
    if (scratch)
        dir = std::filesystem::temp_directory_path() / ("brisklane-history-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);

    auto db = monitor::open_history_db(dir);
    if (!db) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return 1;
    }
    const std::string example = sample_text(start_ms, 0);
    std::printf("one sample: %zu bytes of JSON\n", example.size());

    // As the recorder writes: one insert and one prune per sample, each its own transaction.
    auto start = Clock::now();
    const std::int64_t recorder_rows = 2'000;
    for (std::int64_t i = 0; i < recorder_rows; ++i) {
        const std::int64_t t = start_ms + i * monitor::kHistoryBucketMs;
        (void)monitor::store_history_sample(db->get(), t, sample_text(t, static_cast<int>(i)), 365);
    }
    const double recorder_seconds = seconds_since(start);
    std::printf("recorder writes (insert + prune): %.3f ms each\n", recorder_seconds * 1000.0 / recorder_rows);

    // The rest of the year in one transaction, to keep the set-up short.
    start = Clock::now();
    (void)core::sqlite::exec(db->get(), "BEGIN");
    for (std::int64_t i = recorder_rows; i < year_rows; ++i) {
        const std::int64_t t = start_ms + i * monitor::kHistoryBucketMs;
        (void)monitor::store_history_sample(db->get(), t, sample_text(t, static_cast<int>(i)), 365);
    }
    (void)core::sqlite::exec(db->get(), "COMMIT");
    std::printf("filled %lld rows in %.1f s\n", static_cast<long long>(year_rows), seconds_since(start));
    db->reset();

    struct stat st{};
    ::stat((dir / monitor::kHistoryDbFileName).c_str(), &st);
    std::printf("database file: %.1f MB (%lld bytes)\n", static_cast<double>(st.st_size) / 1e6,
        static_cast<long long>(st.st_size));

    const std::int64_t newest = start_ms + (year_rows - 1) * monitor::kHistoryBucketMs;
    report("last 30 days", page_from(dir, newest - 30 * monitor::kDayMs));
    report("whole year (cursor -1)", page_from(dir, -1));

    if (scratch)
        std::filesystem::remove_all(dir);
    return 0;
}
