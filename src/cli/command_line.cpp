/*
 * Reads the argument words into one CliCommand or a finished error message, and runs nothing
 * itself. The first word picks a parser, which sees the remaining words as a span over the
 * caller's vector and stops at the first error it meets. The commands own copies of the strings
 * they keep, so a result may outlive the arguments. Folder and file values go through expand_home
 * on the way, whichever parser reads them.
 */
#include "cli/command_line.h"

#include <limits>
#include <span>
#include <type_traits>

#include "cli/home_path.h"
#include "core/app_paths.h"

namespace brisklane::cli {

namespace {

using Flags = std::span<const std::string>;
using Parsed = std::expected<CliCommand, std::string>;

// An optional leading "+", then decimal digits only, without overflow beyond `max`.
std::optional<std::uint64_t> parse_plus_decimal(std::string_view text, std::uint64_t max)
{
    // Just one sign is dropped: "+7" gives 7, while "++7" fails in the loop at the second plus.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Without this check an empty text, or a lone "+", would skip the loop and read as 0.
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, so value never passes max. With max 255, "255" reaches
        // value 25 and digit 5, and (255 - 5) / 10 is 25, which is allowed; "256" gives (255 - 6)
        // / 10 = 24, and 25 is refused. The subtraction needs a max of at least 9, or it would
        // wrap.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The flags of junk and dev-junk: "--dry-run" and "--apply", the last one wins.
std::expected<bool, std::string> parse_apply_flags(Flags flags, std::string_view command)
{
    // With no flag at all the result stays false, so a command moves nothing unless "--apply" was
    // given.
    bool apply = false;
    for (const auto& flag : flags) {
        if (flag == "--dry-run")
            apply = false;
        else if (flag == "--apply")
            apply = true;
        else
            return std::unexpected("Unknown flag for " + std::string(command) + ": " + flag);
    }
    return apply;
}

std::expected<void, std::string> expect_no_flags(Flags flags, std::string_view command)
{
    // Names just the first extra word, even when there are several.
    if (!flags.empty())
        return std::unexpected("Unknown flag for " + std::string(command) + ": " + flags.front());
    return {};
}

// The value after a flag at `index`, or `missing` as the error when the flag is the last word.
std::expected<std::string, std::string> flag_value(Flags flags, std::size_t index, std::string_view missing)
{
    // The following word is taken as the value whatever it looks like, so "--path --apply" reads
    // "--apply" as the folder.
    if (index + 1 >= flags.size())
        return std::unexpected(std::string(missing));
    return flags[index + 1];
}

// Flags may come in any order, and a repeated one overwrites the earlier value. What is not
// mentioned keeps the defaults of LargeFiles: no path, 100 MB, 0 days, no apply.
Parsed parse_large_files(Flags flags)
{
    LargeFiles command;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::string& flag = flags[i];
        if (flag == "--apply" || flag == "--dry-run") {
            command.apply = flag == "--apply";
            continue;
        }
        const bool threshold = flag == "--threshold";
        const bool age = flag == "--age";
        // Unknown words are refused before a value is looked for, so the message names the flag
        // and not a missing value. Past this point, neither threshold nor age means "--path".
        if (!threshold && !age && flag != "--path")
            return std::unexpected("Unknown flag for large-files: " + flag);
        const std::string_view missing = threshold ? "--threshold requires a size in MB"
                                         : age     ? "--age requires a number of days"
                                                   : "--path requires a directory argument";
        // The post-increment passes the flag's own index and then steps onto its value, which the
        // loop's ++i leaves behind. For "--age 30 --apply", index 0 is passed, i becomes 1, and
        // the next round starts at 2 with "--apply".
        auto value = flag_value(flags, i++, missing);
        if (!value)
            return std::unexpected(value.error());
        if (!threshold && !age) {
            command.path = expand_home(*value);
            continue;
        }
        // The whole 64-bit range is accepted, 0 included; signs other than a leading plus,
        // fractions and units such as "50MB" are refused.
        const auto number = parse_plus_decimal(*value, std::numeric_limits<std::uint64_t>::max());
        if (!number)
            return std::unexpected((threshold ? "--threshold must be a number (MB), got: "
                                              : "--age must be a number (days), got: ") + *value);
        (threshold ? command.threshold_mb : command.min_age_days) = *number;
    }
    return command;
}

Parsed parse_protect(Flags flags)
{
    // The empty test must come first, since flags[0] does not exist on an empty span. A bare
    // "protect" therefore lists.
    if (flags.empty() || flags[0] == "list")
        return Protect{};
    const std::string& action = flags[0];
    // Checked before the folder, so a mistyped action is reported as such even when no path
    // follows it.
    if (action != "add" && action != "remove")
        return std::unexpected("Unknown protect action: " + action + " (use list, add, remove)");
    if (flags.size() < 2)
        return std::unexpected("protect " + action + " requires a folder path");
    return Protect{action == "add" ? ProtectAction::Add : ProtectAction::Remove, expand_home(flags[1])};
}

// Each value is checked as it is read, so a bad "--type" fails even if a good one follows; among
// good ones the last wins.
std::expected<std::string, std::string> parse_schedule_type(Flags flags)
{
    std::string type = "smart-care";
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != "--type")
            return std::unexpected("Unknown flag for schedule set: " + flags[i]);
        auto value = flag_value(flags, i++, "--type requires smart-care, junk or both");
        if (!value)
            return std::unexpected(value.error());
        if (!is_one_of(*value, "smart-care", "junk", "both"))
            return std::unexpected("--type must be smart-care, junk or both, got: " + *value);
        type = *value;
    }
    return type;
}

Parsed parse_schedule_set(Flags flags)
{
    if (flags.empty())
        return std::unexpected("schedule set requires daily, weekly or monthly");
    const std::string& interval = flags[0];
    if (!is_one_of(interval, "daily", "weekly", "monthly"))
        return std::unexpected("Interval must be daily, weekly or monthly, got: " + interval);
    if (flags.size() < 2)
        return std::unexpected("schedule set requires a time like 02:30");
    const std::string& time = flags[1];
    // The first colon splits the time, so "02:30:00" leaves "30:00" as the minutes, which fails on
    // its colon.
    const auto colon = time.find(':');
    if (colon == std::string::npos)
        return std::unexpected("Time must look like HH:MM, got: " + time);
    const std::string hour_text = time.substr(0, colon);
    const std::string minute_text = time.substr(colon + 1);
    const auto hour = parse_clock_field(hour_text);
    if (!hour)
        return std::unexpected("Bad hour: " + hour_text);
    const auto minute = parse_clock_field(minute_text);
    if (!minute)
        return std::unexpected("Bad minute: " + minute_text);
    // A clock field can hold up to 255, so the real limits are applied here: "24:00" parses and is
    // then out of range, while "300:00" has already failed as a bad hour. Single digits pass, so
    // "2:5" means 02:05.
    if (*hour >= 24 || *minute >= 60)
        return std::unexpected("Time out of range: " + time);
    // The size check above guarantees two words, so subspan(2) is valid; with exactly two it is
    // empty and the default type is used.
    auto type = parse_schedule_type(flags.subspan(2));
    if (!type)
        return std::unexpected(type.error());
    // Filled by position: hour and minute have the same type, so swapping them would still
    // compile.
    return ScheduleSet{interval, *hour, *minute, *type};
}

Parsed parse_schedule(Flags flags)
{
    if (flags.empty() || flags[0] == "show")
        return ScheduleShow{};
    if (flags[0] == "off")
        return ScheduleOff{};
    if (flags[0] != "set")
        return std::unexpected("Unknown schedule action: " + flags[0] + " (use show, set, off)");
    // Drops the word "set", so the interval becomes the first word the next parser sees.
    return parse_schedule_set(flags.subspan(1));
}

// Takes every word as a path, one starting with "-" included, and keeps their order and repeats.
Parsed parse_delete(Flags flags)
{
    if (flags.empty())
        return std::unexpected("delete requires at least one path argument");
    Delete command;
    for (const auto& path : flags)
        command.paths.push_back(expand_home(path));
    return command;
}

// The command built from what its flag parser read, or the parser's error.
template <typename Command, typename Value>
Parsed command_of(const std::expected<Value, std::string>& read)
{
    if (!read)
        return std::unexpected(read.error());
    // A void result carries no value to pass on, so the command is built empty. The choice has to
    // be made at compile time, because Command{*read} would not compile for void.
    if constexpr (std::is_void_v<Value>)
        return Command{};
    else
        return Command{*read};
}

// "--dry-run" is accepted any number of times and changes nothing, since Diff has no field to
// store it in.
Parsed parse_diff(Flags flags)
{
    for (const auto& flag : flags)
        if (flag != "--dry-run")
            return std::unexpected("Unknown flag for diff: " + flag);
    return Diff{};
}

}  // namespace

Parsed parse_command_line(const std::vector<std::string>& arguments)
{
    // front() and subspan(1) below both need at least one word.
    if (arguments.empty())
        return Help{};
    const std::string& word = arguments.front();
    const Flags flags = Flags(arguments).subspan(1);
    if (word == "help" || word == "-h" || word == "--help")
        return Help{};
    if (word == "dev-junk")
        return command_of<DevJunk>(parse_apply_flags(flags, word));
    if (word == "junk")
        return command_of<Junk>(parse_apply_flags(flags, word));
    // parse_path_flag takes a vector, so the span's words are copied into a temporary one for the
    // call.
    if (word == "scan")
        return command_of<Scan>(parse_path_flag({flags.begin(), flags.end()}));
    if (word == "duplicates")
        return command_of<Duplicates>(parse_path_flag({flags.begin(), flags.end()}));
    if (word == "large-files")
        return parse_large_files(flags);
    if (word == "delete" || word == "rm")
        return parse_delete(flags);
    if (word == "diff")
        return parse_diff(flags);
    if (word == "insights")
        return command_of<Insights>(expect_no_flags(flags, word));
    if (word == "monitor")
        return command_of<Monitor>(expect_no_flags(flags, word));
    if (word == "snapshots")
        return command_of<Snapshots>(expect_no_flags(flags, word));
    if (word == "protect")
        return parse_protect(flags);
    if (word == "schedule")
        return parse_schedule(flags);
    return std::unexpected("Unknown command: " + word);
}

std::expected<std::string, std::string> parse_path_flag(const std::vector<std::string>& flags)
{
    std::optional<std::string> path;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != "--path")
            return std::unexpected("Unknown flag: " + flags[i]);
        auto value = flag_value(flags, i++, "--path requires a directory argument");
        if (!value)
            return std::unexpected(value.error());
        // Overwritten by each pair, yet the loop goes on, so a wrong word after a good pair is
        // still an error.
        path = expand_home(*value);
    }
    if (path)
        return *path;
    // The home folder is looked up only when no "--path" was given.
    const auto home = core::home_dir();
    return home ? home->string() : std::string(".");
}

std::optional<std::uint8_t> parse_clock_field(std::string_view text)
{
    // The limit of 255 is what lets the cast below keep the value unchanged.
    const auto value = parse_plus_decimal(text, 255);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

bool is_one_of(std::string_view word, std::string_view a, std::string_view b, std::string_view c)
{
    return word == a || word == b || word == c;
}

}  // namespace brisklane::cli
