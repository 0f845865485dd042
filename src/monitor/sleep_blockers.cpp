/*
 * Finds the processes that keep the machine or its display awake, from pmset's text or from the
 * login manager's locks. Either source is first reduced to Assertion values, which merge() folds
 * into one SleepBlocker per pid, and the list is sorted once at the end. read_sleep_assertions
 * chooses the source by whether the pmset tool exists.
 */
#include "monitor/sleep_blockers.h"

#include <algorithm>
#include <array>

#include "core/runner.h"
#include "core/text.h"
#include "monitor/tool_text.h"
#include "platform/tool_table.h"

namespace brisklane::monitor {
namespace {

constexpr std::uint32_t pmset_limit_secs = 4;
constexpr std::string_view section_marker = "Listed by owning process:";

struct TypeWord {
    std::string_view word;
    bool system;
};
// The flag chooses between the two kinds of blocker: true keeps the system awake, false only the
// display. Words not in this table have no effect.
constexpr std::array<TypeWord, 5> type_words = {{{"PreventSystemSleep", true}, {"PreventUserIdleSystemSleep", true},
    {"NoIdleSleepAssertion", true}, {"PreventUserIdleDisplaySleep", false}, {"NoDisplaySleepAssertion", false}}};

// One assertion of one process, before merging.
struct Assertion {
    std::uint32_t pid = 0;
    std::string name;
    bool system = false;
    bool display = false;
    std::optional<std::string> reason;
};

std::optional<std::string> assertion_reason(std::string_view named)
{
    named = trim_blanks(named);
    // Quoted text runs to the next quote and anything after it is dropped. An unclosed quote or
    // blank text gives no reason, but the assertion itself is still kept.
    if (named.starts_with('"')) {
        const std::size_t close = named.find('"', 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        named = trim_blanks(named.substr(1, close - 1));
    }
    return named.empty() ? std::nullopt : std::optional<std::string>(named);
}

// Takes apart a line such as: pid 412(caffeinate): 00:10:00 PreventUserIdleSystemSleep named:
// "backup". That gives pid 412, the name caffeinate, the system flag and the reason backup. A line
// that lacks one of these marks, or whose pid doesn't parse, gives nothing.
std::optional<Assertion> parse_assertion_line(std::string_view line)
{
    if (!line.starts_with("pid "))
        return std::nullopt;
    const std::string_view rest = line.substr(4);
    // Searching for both characters keeps names with parentheses whole: "7(Foo (Helper)):" gives
    // the name "Foo (Helper)", since the opening parenthesis is taken from the front.
    const std::size_t close = rest.find("):");
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view head = rest.substr(0, close);
    const std::string_view tail = rest.substr(close + 2);
    const std::size_t open = head.find('(');
    if (open == std::string_view::npos || open == 0)
        return std::nullopt;
    const auto pid = parse_u32_field(head.substr(0, open));
    if (!pid)
        return std::nullopt;
    const std::size_t named = tail.find(" named:");
    if (named == std::string_view::npos)
        return std::nullopt;
    Assertion assertion{*pid, std::string(head.substr(open + 1)), false, false, std::nullopt};
    // Only the words before " named:" are compared, so a reason that happens to mention an
    // assertion type sets no flag.
    for (auto word : blank_fields(tail.substr(0, named)))
        for (const auto& type : type_words)
            if (word == type.word)
                (type.system ? assertion.system : assertion.display) = true;
    if (!assertion.system && !assertion.display)
        return std::nullopt;
    assertion.reason = assertion_reason(tail.substr(named + 7));
    return assertion;
}

void merge(std::vector<SleepBlocker>& blockers, Assertion assertion)
{
    // The first assertion of a pid fixes the name; later ones can only add flags and new reasons.
    auto it = std::ranges::find(blockers, assertion.pid, &SleepBlocker::pid);
    if (it == blockers.end()) {
        blockers.push_back({assertion.pid, std::move(assertion.name), false, false, {}});
        // push_back may move the elements, so the iterator has to be taken again.
        it = blockers.end() - 1;
    }
    it->system = it->system || assertion.system;
    it->display = it->display || assertion.display;
    if (assertion.reason && std::ranges::find(it->reasons, *assertion.reason) == it->reasons.end())
        it->reasons.push_back(std::move(*assertion.reason));
}

void sort_blockers(std::vector<SleepBlocker>& blockers)
{
    std::ranges::stable_sort(blockers, [](const SleepBlocker& a, const SleepBlocker& b) {
        // After merging, each pid occurs once, so name and pid together give a complete order.
        return std::tie(a.name, a.pid) < std::tie(b.name, b.pid);
    });
}

// The kinds of one lock: the names between colons.
bool inhibits(std::string_view what, std::string_view kind)
{
    // Names are compared whole. For "sleep:idle" the loop tests "sleep" at 0 and "idle" at 6, then
    // start becomes 11, past the size of 10, and it ends. Without the min(), a missing last colon
    // would make start wrap round to 0.
    for (std::size_t start = 0; start <= what.size();) {
        const std::size_t colon = std::min(what.find(':', start), what.size());
        if (what.substr(start, colon - start) == kind)
            return true;
        start = colon + 1;
    }
    return false;
}

}  // namespace

void to_json(core::Json& out, const SleepBlocker& v)
{
    out = {{"pid", v.pid}, {"name", v.name}, {"system", v.system}, {"display", v.display}, {"reasons", v.reasons}};
}

std::expected<std::vector<SleepBlocker>, std::string> parse_sleep_assertions(std::string_view output)
{
    // Tells a failed listing from a quiet machine: without the marker the result is an error,
    // while a marker with no usable lines after it gives an empty list.
    if (output.find(section_marker) == std::string_view::npos)
        return std::unexpected(std::string(kNoSleepAssertions));
    std::vector<SleepBlocker> blockers;
    bool in_section = false;
    for (auto raw : core::split_lines(output)) {
        const std::string_view line = trim_blanks(raw);
        if (!in_section) {
            // The marker line only switches the section on; parsing starts with the line after it.
            in_section = line == section_marker;
            continue;
        }
        if (line.starts_with("Kernel Assertions:"))
            break;
        if (auto assertion = parse_assertion_line(line))
            merge(blockers, std::move(*assertion));
    }
    sort_blockers(blockers);
    return blockers;
}

std::vector<SleepBlocker> blockers_from_inhibitors(const std::vector<Inhibitor>& inhibitors)
{
    std::vector<SleepBlocker> blockers;
    for (const auto& lock : inhibitors) {
        if (lock.mode != "block")
            continue;
        Assertion assertion{lock.pid, lock.who, inhibits(lock.what, "sleep"), inhibits(lock.what, "idle"), std::nullopt};
        if (!assertion.system && !assertion.display)
            continue;
        if (!lock.why.empty())
            assertion.reason = lock.why;
        merge(blockers, std::move(assertion));
    }
    sort_blockers(blockers);
    return blockers;
}

std::expected<std::vector<SleepBlocker>, std::string> read_sleep_assertions()
{
    // Once pmset exists, the login manager is not asked, even if the run fails. A failed run is
    // parsed as empty text, which lacks the marker and so becomes the error.
    if (platform::tool_path("pmset"))
        return parse_sleep_assertions(
            core::run_capture("pmset", {"-g", "assertions"}, pmset_limit_secs).value_or(""));
    auto locks = read_logind_inhibitors();
    if (!locks)
        return std::unexpected(std::string(kNoSleepAssertions));
    return blockers_from_inhibitors(*locks);
}

}  // namespace brisklane::monitor
