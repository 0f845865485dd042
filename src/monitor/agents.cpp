/*
 * Turns a flat process listing into one group per known agent, each holding its sessions with
 * their descendants. detect_agents labels the pids whose names match the table, builds the pid and
 * parent lookups, picks the session roots and only then collects each tree. That order matters:
 * choosing a root reads the labels and lookups, and collecting a tree reads the complete set of
 * roots. Both tree walks compare elapsed times, so a reused pid does not join unrelated processes.
 */
#include "monitor/agents.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "core/text.h"
#include "monitor/tool_text.h"

namespace brisklane::monitor {
namespace {

constexpr std::array<AgentRow, 8> agents = {{
    {"codex", "Codex"},
    {"claude", "Claude"},
    {"copilot-language-server", "GitHub Copilot"},
    {"cursor", "Cursor"},
    {"gemini", "Gemini CLI"},
    {"kiro-cli", "Kiro"},
    {"opencode", "OpenCode"},
    {"aider", "Aider"},
}};

// The whole last component must match: "/usr/local/bin/Codex" gives "Codex", while "codex-helper"
// gives nothing. A name ending in a slash leaves an empty component and is refused.
std::optional<std::string_view> agent_display_name(std::string_view process_name)
{
    const auto slash = process_name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? process_name : process_name.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || !core::is_valid_utf8(last))
        return std::nullopt;
    for (const auto& row : agents)
        if (core::equals_ascii_ci(last, row.process_name))
            return row.display_name;
    return std::nullopt;
}

// The pointers refer to rows of the caller's vector, so these lookups are valid only while that
// vector stays unchanged.
struct Indexes {
    std::unordered_map<std::uint32_t, const ProcessInfo*> by_pid;
    std::unordered_map<std::uint32_t, std::vector<const ProcessInfo*>> children;
    std::unordered_map<std::uint32_t, std::string_view> agent_of;
    std::unordered_map<std::uint32_t, std::string_view> roots;
};

// False when either time is unknown or both are equal, so a parent link is kept unless the times
// disprove it.
bool started_before(const ProcessInfo& a, const ProcessInfo& b)
{
    // A larger elapsed time means an earlier start.
    return a.elapsed_secs && b.elapsed_secs && *a.elapsed_secs > *b.elapsed_secs;
}

// Climbs the parent chain until the nearest agent decides. For codex > shell > codex the inner one
// is no root; for codex > claude > codex it is, because the first agent met above it is of another
// kind.
bool is_session_root(const ProcessInfo& agent, std::string_view display, const Indexes& index)
{
    std::unordered_set<std::uint32_t> visited{agent.pid};
    std::uint32_t current = agent.parent_pid;
    for (;;) {
        // A pid met twice means the parent links form a loop, such as a process listed as its own
        // parent; without this check the climb would not end.
        if (!visited.insert(current).second)
            return true;
        const auto found = index.by_pid.find(current);
        if (found == index.by_pid.end())
            return true;
        const ProcessInfo& ancestor = *found->second;
        if (started_before(agent, ancestor))
            return true;  // the ancestor started after the agent: its pid was reused
        if (const auto kind = index.agent_of.find(current); kind != index.agent_of.end())
            return kind->second != display;
        current = ancestor.parent_pid;
    }
}

// Walks down from the root with an explicit stack, so a deep tree costs no recursion.
AgentSession collect_session(const ProcessInfo& root, const Indexes& index)
{
    AgentSession session{root, {}};
    std::unordered_set<std::uint32_t> visited{root.pid};
    std::vector<const ProcessInfo*> stack{&root};
    while (!stack.empty()) {
        const ProcessInfo* node = stack.back();
        stack.pop_back();
        const auto kids = index.children.find(node->pid);
        if (kids == index.children.end())
            continue;
        for (const ProcessInfo* child : kids->second) {
            // Another session's root is skipped together with everything below it, which keeps a
            // process out of two sessions. The visited set stops loops and repeated pids.
            if (index.roots.contains(child->pid) || !visited.insert(child->pid).second)
                continue;
            if (started_before(*child, *node))
                continue;  // started before the one that would be its parent
            session.children.push_back(*child);
            stack.push_back(child);
        }
    }
    // The pid settles equal use, so the order does not depend on the walk: pids 7, 9 and 3 at 40,
    // 10 and 10 come out as 7, 3, 9.
    std::sort(session.children.begin(), session.children.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
        const int order = total_compare(a.cpu, b.cpu);
        return order != 0 ? order > 0 : a.pid < b.pid;
    });
    return session;
}

}  // namespace

std::span<const AgentRow> agent_table() { return agents; }

std::vector<AgentActivity> detect_agents(const std::vector<ProcessInfo>& processes, std::uint32_t own_pid)
{
    Indexes index;
    for (const auto& row : processes) {
        // Only the label is withheld: this process still enters the lookups below, so it can be a
        // link in a chain or a session's child.
        if (row.pid == own_pid)
            continue;
        if (auto display = agent_display_name(row.name))
            index.agent_of[row.pid] = *display;
    }
    if (index.agent_of.empty())
        return {};  // the usual case: no index of thousands of processes for nothing
    for (const auto& row : processes) {
        index.by_pid[row.pid] = &row;
        index.children[row.parent_pid].push_back(&row);
    }
    // All roots must be known before the first tree is collected, or a nested session would also
    // be taken in as children of the outer one.
    for (const auto& row : processes) {
        const auto kind = index.agent_of.find(row.pid);
        if (kind != index.agent_of.end() && is_session_root(row, kind->second, index))
            index.roots[row.pid] = kind->second;
    }

    std::vector<AgentActivity> activities;
    for (const auto& agent : agents) {
        AgentActivity activity{std::string(agent.display_name), 0, {}};
        for (const auto& row : processes) {
            const auto root = index.roots.find(row.pid);
            if (root != index.roots.end() && root->second == agent.display_name)
                activity.sessions.push_back(collect_session(row, index));
        }
        activity.count = activity.sessions.size();
        if (activity.count > 0)
            activities.push_back(std::move(activity));
    }
    return activities;
}

}  // namespace brisklane::monitor
