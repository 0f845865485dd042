#pragma once  // src/cli/monitor_command.h: `jvq monitor`, one snapshot of the machine as text
#include <cstdint>
#include <functional>
#include <ostream>

#include "cli/cli_context.h"
#include "monitor/hardware_health.h"
#include "monitor/snapshot.h"

namespace brisklane::cli {

// The figures of one snapshot: the header, CPU, Memory, Network, Battery (with a battery) and
// the five busiest processes; then the health of the battery (with one) and of the boot disk.
// Pure; colours per `paint`.
void print_monitor_report(std::ostream& out, const monitor::SystemSnapshot& snapshot,
    const monitor::HardwareHealth& health);

// Takes one snapshot with `take` and then reads the hardware with `read_health`, both in one
// task on the runtime's pool, checks the snapshot's readings and prints the report. A failed task
// prints "Task error: …" and a snapshot without readings the readings sentence, both on standard
// error with status 1. Read-only.
[[nodiscard]] std::uint8_t run_monitor(const CliContext& context, const std::function<monitor::SystemSnapshot()>& take,
    const std::function<monitor::HardwareHealth()>& read_health);

}  // namespace brisklane::cli
