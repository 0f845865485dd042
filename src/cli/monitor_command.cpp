/*
 * Takes one reading of the system and of the hardware's health and prints both as a report. The
 * two readers are passed in as functions and run one after the other in a single task on the
 * context's pool, so printing starts only when both are done. A failed task or a snapshot without
 * readings goes to standard error with status 1, and standard output stays empty.
 */
#include "cli/monitor_command.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "cli/paint.h"
#include "cli/text_format.h"
#include "core/number_text.h"

namespace brisklane::cli {
namespace {

// Has the type of the list's size(), because std::min below needs both arguments to be of one
// type.
constexpr std::size_t listed_processes = 5;

// One decimal, right-aligned to `width`, whatever the process locale.
std::string percent_column(double value, std::size_t width) { return align_right(one_decimal(value), width); }

// Whole bytes of a rate: the fraction dropped, a negative or non-finite rate as 0.
std::uint64_t whole_bytes(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return 0;
    // The limit lies just under 2^64, about 1.845e19: converting a double beyond the integer's
    // range is undefined, so rates from there up become the largest value. A rate of 2048.7 gives
    // 2048.
    return rate >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(rate);
}

std::string status_word(monitor::HealthStatus status)
{
    // There is no default case: Unknown breaks out to the last return, which also serves a value
    // outside the enumeration, so a word always comes back.
    switch (status) {
    case monitor::HealthStatus::Healthy: return paint(code::green, "Healthy");
    case monitor::HealthStatus::Degraded: return paint(code::red, "Degraded");
    case monitor::HealthStatus::Unknown: break;
    }
    return paint(code::dim, "Unknown");
}

// A missing figure is shown as "?", so it cannot be mistaken for a measured 0.
std::string known_or_question(const std::optional<std::uint32_t>& value)
{
    return value ? core::integer_text(static_cast<std::uint64_t>(*value)) : std::string("?");
}

void print_hardware_health(std::ostream& out, const monitor::HardwareHealth& health)
{
    out << '\n' << "  " << paint(code::bold, "Hardware health") << '\n';
    // The battery line appears only when the reading holds a battery; the disk line below is
    // printed in either case.
    if (const auto& battery = health.battery)
        out << "    Battery  " << status_word(battery->status) << "  "
            << paint(code::dim, known_or_question(battery->cycle_count) + " cycles · "
                                    + known_or_question(battery->max_capacity_percent) + "% max capacity · "
                                    + terminal_safe(battery->condition))
            << '\n';
    out << "    Disk     " << status_word(health.disk.status) << "  "
        << paint(code::dim, terminal_safe(health.disk.model) + " · S.M.A.R.T. " + terminal_safe(health.disk.smart_status))
        << '\n';
}

// Carries both readings out of the pool task, which returns one value.
struct MonitorReading {
    monitor::SystemSnapshot snapshot;
    monitor::HardwareHealth health;
};

}  // namespace

void print_monitor_report(std::ostream& out, const monitor::SystemSnapshot& s, const monitor::HardwareHealth& health)
{
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    out << paint(code::bold, "System Monitor") << ' '
        << paint(code::dim, fmt::format("({}, {} cores)", terminal_safe(s.chip), static_cast<std::uint64_t>(s.cores)))
        << '\n';
    // Five places fit "100.0" exactly, and "12.5" gets one space before it, so the percent signs
    // of these rows stand in one column.
    out << "  CPU      " << percent_column(s.cpu.total, 5) << "%  "
        << paint(code::dim, "user " + one_decimal(s.cpu.user) + "% · system " + one_decimal(s.cpu.system) + "%") << '\n';
    out << "  Memory   " << percent_column(s.memory.used_percent, 5) << "%  "
        << paint(code::dim, format_size(s.memory.used) + " of " + format_size(s.memory.total) + " used") << '\n';
    // A network without a reading is named "Unavailable", so it does not look like an idle one
    // with rates of 0.
    out << "  Network  "
        << paint(code::dim, s.network.available ? "↓ " + format_size(whole_bytes(s.network.download_bps)) + "/s  ↑ "
                                                      + format_size(whole_bytes(s.network.upload_bps)) + "/s"
                                                : std::string("Unavailable"))
        << '\n';
    if (s.power.has_battery)
        out << "  Battery  " << align_right(core::integer_text(static_cast<std::uint64_t>(s.power.percent)), 4) << "%  "
            << paint(code::dim, s.power.state + " · " + s.power.source) << '\n';
    out << '\n' << "  " << paint(code::bold, "Top processes") << '\n';
    // With 3 processes in the snapshot 3 rows are printed, with 40 only 5. They keep the
    // snapshot's order; nothing is sorted here.
    const auto n = std::min(listed_processes, s.top_processes.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = s.top_processes[i];
        out << "    " << percent_column(p.cpu, 5) << "%  " << align_right(format_size(p.memory), 10) << "  "
            << terminal_safe(p.name) << '\n';
    }
    print_hardware_health(out, health);
}

std::uint8_t run_monitor(const CliContext& context, const std::function<monitor::SystemSnapshot()>& take,
    const std::function<monitor::HardwareHealth()>& read_health)
{
    auto reading = run_blocking(context.pool, [&] {
        // A statement of its own, so the snapshot is complete before the health reading starts.
        auto snapshot = take();
        return MonitorReading{std::move(snapshot), read_health()};
    });
    if (!reading) {
        context.err << paint(code::red, "Task error:") << ' ' << reading.error() << '\n';
        return 1;
    }
    // Tested before the report is begun, so a snapshot without readings is not printed as if its
    // figures were measured.
    if (!monitor::has_readings(reading->snapshot)) {
        context.err << monitor::no_readings_error << '\n';
        return 1;
    }
    print_monitor_report(context.out, reading->snapshot, reading->health);
    return 0;
}

}  // namespace brisklane::cli
