#pragma once  // src/monitor/agents.h: the AI coding agents among the processes, with their trees

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/snapshot.h"

namespace brisklane::monitor {

// The agents' process names (matched ignoring ASCII case against the last path component of a
// process name) and the names shown for them, in the order the result lists them.
struct AgentRow {
    std::string_view process_name;
    std::string_view display_name;
};
[[nodiscard]] std::span<const AgentRow> agent_table();

// One activity per agent with at least one session, in table order; empty when none runs.
// A session starts at an agent process that no agent process of the same kind started
// (directly or through others); its children are its descendants that are no session of
// their own, busiest first, equal use by ascending pid. `own_pid` never counts as an agent.
// Works only on `processes` (listing order); runs nothing.
[[nodiscard]] std::vector<AgentActivity> detect_agents(const std::vector<ProcessInfo>& processes, std::uint32_t own_pid);

}  // namespace brisklane::monitor
