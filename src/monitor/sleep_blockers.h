#pragma once  // src/monitor/sleep_blockers.h: the processes that keep the machine or its display awake

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace brisklane::monitor {

struct SleepBlocker {
    std::uint32_t pid = 0;
    std::string name;
    bool system = false;   // holds the system awake
    bool display = false;  // holds the display awake
    std::vector<std::string> reasons;  // distinct, in the order first seen
};
void to_json(core::Json& out, const SleepBlocker& v);

inline constexpr std::string_view kNoSleepAssertions = "macOS did not return its sleep assertions.";

// The "Listed by owning process:" section of `pmset -g assertions` output, merged per process
// and sorted by name (bytes), then pid. Fails with "macOS did not return its sleep assertions."
// when the marker is missing; lines that do not fit are skipped.
[[nodiscard]] std::expected<std::vector<SleepBlocker>, std::string> parse_sleep_assertions(std::string_view output);

// One inhibitor lock of the Linux login manager: the kinds it inhibits ("sleep:idle"), who
// took it and why, "block" or "delay", and the owner.
struct Inhibitor {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
};

// The blockers these locks make: a blocking "sleep" lock keeps the system awake, a blocking
// "idle" lock the display; delay locks and other kinds keep nothing awake. Sorted as above.
[[nodiscard]] std::vector<SleepBlocker> blockers_from_inhibitors(const std::vector<Inhibitor>& inhibitors);

// The login manager's locks (org.freedesktop.login1 ListInhibitors) on the bus at `bus_address`,
// the system bus when empty; nothing when there is no such bus or no login manager answers
// within 3 seconds. Blocks.
[[nodiscard]] std::optional<std::vector<Inhibitor>> read_logind_inhibitors(const std::string& bus_address = {});

// This machine's blockers: pmset (4-second limit) where the system has it, else the login
// manager's locks; the error above when neither answers. Blocks.
[[nodiscard]] std::expected<std::vector<SleepBlocker>, std::string> read_sleep_assertions();

}  // namespace brisklane::monitor
