#pragma once  // src/cli/schedule_command.h: `jvq schedule`, the scheduled background cleanup shared with the application

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "cli/cli_context.h"
#include "cli/command_line.h"
#include "maintenance/scheduler_agent.h"

namespace brisklane::cli {

using ScheduleAction = std::variant<ScheduleShow, ScheduleOff, ScheduleSet>;

// The desktop executable the agent must start: `brisklane` in the folder of the tool's own
// executable (links resolved), where the application carries both. Fails with a sentence naming
// the path it expected.
[[nodiscard]] std::expected<std::filesystem::path, std::string> desktop_executable_beside(
    const std::expected<std::filesystem::path, std::string>& tool_executable);

// What saving needs when the tool saves: the data folder, the home folder and the desktop
// executable beside the tool.
[[nodiscard]] maintenance::AgentEnvironment cli_agent_environment();

// The text `schedule` prints, or the library's failure message. Blocking.
[[nodiscard]] std::expected<std::string, std::string> schedule_command(const ScheduleAction& action,
                                                                       const maintenance::AgentEnvironment& environment);

// Runs schedule_command on the pool, prints its text, or "Error:" / "Task error:" with the
// failure; gives 0 or 1.
[[nodiscard]] std::uint8_t run_schedule(const CliContext& context, const ScheduleAction& action,
                                        const maintenance::AgentEnvironment& environment);

}  // namespace brisklane::cli
