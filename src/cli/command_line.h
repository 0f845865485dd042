#pragma once  // src/cli/command_line.h: the one command a run of the tool carries out, read from its arguments
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brisklane::cli {

struct DevJunk {
    bool apply = false;
    bool operator==(const DevJunk&) const = default;
};
struct Scan {
    std::string path;
    bool operator==(const Scan&) const = default;
};
struct Duplicates {
    std::string path;
    bool operator==(const Duplicates&) const = default;
};
struct LargeFiles {
    std::optional<std::string> path;
    std::uint64_t threshold_mb = 100;
    std::uint64_t min_age_days = 0;
    bool apply = false;
    bool operator==(const LargeFiles&) const = default;
};
struct Delete {
    std::vector<std::string> paths;  // at least one, each through expand_home
    bool operator==(const Delete&) const = default;
};
struct Diff {
    bool operator==(const Diff&) const = default;
};
struct Insights {
    bool operator==(const Insights&) const = default;
};
struct Junk {
    bool apply = false;
    bool operator==(const Junk&) const = default;
};
enum class ProtectAction { List, Add, Remove };
struct Protect {
    ProtectAction action = ProtectAction::List;
    std::string path;  // for Add and Remove, through expand_home
    bool operator==(const Protect&) const = default;
};
struct Monitor {
    bool operator==(const Monitor&) const = default;
};
struct Snapshots {
    bool operator==(const Snapshots&) const = default;
};
struct ScheduleShow {
    bool operator==(const ScheduleShow&) const = default;
};
struct ScheduleOff {
    bool operator==(const ScheduleOff&) const = default;
};
struct ScheduleSet {
    std::string interval;  // "daily", "weekly" or "monthly"
    std::uint8_t hour = 0;    // 0..23
    std::uint8_t minute = 0;  // 0..59
    std::string cleanup_type = "smart-care";  // "smart-care", "junk" or "both"
    bool operator==(const ScheduleSet&) const = default;
};
struct Help {
    bool operator==(const Help&) const = default;
};

using CliCommand = std::variant<DevJunk, Scan, Duplicates, LargeFiles, Delete, Diff, Insights, Junk, Protect, Monitor,
                                Snapshots, ScheduleShow, ScheduleOff, ScheduleSet, Help>;

// The command of `arguments` (the words after the program name; none means Help), or the
// argument error's finished message. Arguments are bytes: a path argument that is not UTF-8
// reaches its command exactly as given, since on Linux it may name a real file.
[[nodiscard]] std::expected<CliCommand, std::string> parse_command_line(const std::vector<std::string>& arguments);

// The folder of "--path <dir>" pairs (the last pair wins, through expand_home), or the home
// folder, or "." when no home folder is known.
[[nodiscard]] std::expected<std::string, std::string> parse_path_flag(const std::vector<std::string>& flags);

// An optional leading "+" and at least one decimal digit, nothing else, at most 255.
[[nodiscard]] std::optional<std::uint8_t> parse_clock_field(std::string_view text);

// Exact, case-sensitive equality with one of the three words.
[[nodiscard]] bool is_one_of(std::string_view word, std::string_view a, std::string_view b, std::string_view c);

}  // namespace brisklane::cli
