/*
 * Feeds hand-made process tables to detect_agents and compares the sessions it finds with a
 * one-line text. Parent links in the rows form the trees, and the elapsed times decide whether a
 * link can be believed.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "monitor/agents.h"

namespace brisklane::monitor {
namespace {

// Rows share an elapsed time of 100 by default, so no parent looks younger than its child unless a
// case asks for it.
ProcessInfo row(std::uint32_t pid, std::uint32_t parent, std::string name, double cpu = 0,
    std::optional<std::uint64_t> elapsed = 100)
{
    return {pid, std::move(name), cpu, 0, parent, elapsed, "S"};
}

// "Name:count:children pids" per activity, so a table row states the whole result.
std::string summary(const std::vector<AgentActivity>& activities)
{
    std::string out;
    for (const auto& a : activities) {
        out += a.name + ":" + std::to_string(a.count);
        for (const auto& s : a.sessions) {
            out += " [" + std::to_string(s.process.pid);
            // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
            for (const auto& c : s.children)
                out += fmt::format(" {}", c.pid);
            out += "]";
        }
        out += ";";
    }
    return out;
}

struct AgentCase {
    const char* name;
    std::vector<ProcessInfo> processes;
    const char* expected;
};
void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }
class DetectAgents : public testing::TestWithParam<AgentCase> {};

constexpr std::uint32_t own_pid = 999;

TEST_P(DetectAgents, FindsSessionsAndTheirTrees)
{
    EXPECT_EQ(summary(detect_agents(GetParam().processes, own_pid)), GetParam().expected);
}

// In the nested case git belongs to codex, its nearest agent, and claude keeps no children. In the
// reused-pid case the parent has run for 50 seconds and the child for 80, so the link is false and
// both are sessions. Children sort by load: pid 11 at 9 comes first, then 12 and 13, tied at 5.
// The cycle of 10 and 11 must end with each listed once.
INSTANTIATE_TEST_SUITE_P(Cases, DetectAgents, testing::Values(
    AgentCase{"case_and_exact_names", {row(10, 1, "CLAUDE"), row(11, 1, "claudex"), row(12, 1, "Claude")},
        "Claude:2 [10] [12];"},
    AgentCase{"path_last_component", {row(10, 1, "/opt/tools/codex"), row(11, 1, "/opt/codex/")}, "Codex:1 [10];"},
    AgentCase{"own_process_never", {row(own_pid, 1, "claude")}, ""},
    AgentCase{"same_kind_nested_is_a_child", {row(10, 1, "claude"), row(11, 10, "node"), row(12, 11, "claude")},
        "Claude:1 [10 11 12];"},
    AgentCase{"other_kind_nested_is_its_own_session",
        {row(10, 1, "claude"), row(11, 10, "codex"), row(12, 11, "git")}, "Codex:1 [11 12];Claude:1 [10];"},
    AgentCase{"parent_started_later_means_reused_pid",
        {row(10, 1, "claude", 0, 50), row(12, 10, "claude", 0, 80)}, "Claude:2 [10] [12];"},
    AgentCase{"children_busiest_first_ties_by_pid",
        {row(10, 1, "aider"), row(13, 10, "b", 5), row(12, 10, "a", 5), row(11, 10, "c", 9)}, "Aider:1 [10 11 12 13];"},
    AgentCase{"parent_cycle_ends_the_walk", {row(10, 11, "gemini"), row(11, 10, "sh")}, "Gemini CLI:1 [10 11];"},
    AgentCase{"no_agent", {row(10, 1, "bash")}, ""}),
    [](const testing::TestParamInfo<AgentCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brisklane::monitor
