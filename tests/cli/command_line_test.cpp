/*
 * Checks how the words after the program name become a command, or the exact error text shown to
 * the user. The main table feeds whole argument lists to the parser under a fixed home, because
 * "~" is expanded while parsing and the expected commands hold full paths. Smaller tables pin two
 * helpers by themselves, the clock field reader and the home expansion. The last test works on a
 * real folder tree, since reading ".." after a link depends on what is on disk.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/home_path.h"
#include "support/fake_home.h"
#include "support/temp_dir.h"

namespace brisklane::cli {
namespace {

using testing_support::ScopedHome;

// The expected paths below spell this folder out, so changing it means changing them as well.
constexpr const char* kHome = "/home/tester";

// One argument list with its single allowed result. `error` is compared in full, and just for the
// cases without a command.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<CliCommand> command;  // nothing: the arguments must be refused with `error`
    const char* error = "";
};
// GoogleTest finds this by argument lookup and prints the case name in a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, GivesTheCommandOrTheError)
{
    // Must be in place before parsing: "scan" without a path takes the home as its folder, and
    // "~/a.zip" is expanded at once.
    const ScopedHome home(std::string{kHome});
    const ParseCase& c = GetParam();
    auto got = parse_command_line(c.arguments);
    // A refused case ends here, because a result that holds an error has no command to compare.
    if (!c.command) {
        ASSERT_FALSE(got) << "accepted arguments that must be refused";
        EXPECT_EQ(got.error(), c.error);
        return;
    }
    ASSERT_TRUE(got) << got.error();
    // Compares the whole command, so a right subcommand with a wrong field fails too.
    EXPECT_TRUE(*got == *c.command);
}

// Builds a case that must parse to exactly `command`; the error keeps its empty default.
ParseCase ok(const char* name, std::vector<std::string> arguments, CliCommand command)
{
    return {name, std::move(arguments), std::move(command)};
}
// Builds a case that must fail with exactly `error`; the missing command is what marks it as
// refused.
ParseCase refused(const char* name, std::vector<std::string> arguments, const char* error)
{
    return {name, std::move(arguments), std::nullopt, error};
}

// Where an option is repeated the later one counts: "--threshold 1 --threshold 2" gives 2, and
// "--apply --dry-run" stays a dry run. After "rm" even "--apply" is a path. 18446744073709551616
// is 2 to the power 64, one more than 64 bits can hold, and must be refused, not wrapped to 0. A
// time is split at its first colon, so "1:2:3" has the bad minute "2:3". An hour of "-1" is no
// number at all, while "24" is read and then found out of range.
INSTANTIATE_TEST_SUITE_P(Commands, ParseCommandLine, ::testing::Values(
    ok("no_arguments", {}, Help{}),
    ok("help_word_ignores_the_rest", {"help", "junk", "--bogus"}, Help{}),
    ok("short_help", {"-h"}, Help{}),
    ok("long_help", {"--help"}, Help{}),
    refused("command_word_is_case_sensitive", {"HELP"}, "Unknown command: HELP"),
    refused("version_is_not_a_command", {"--version"}, "Unknown command: --version"),
    ok("junk_defaults_to_dry_run", {"junk"}, Junk{false}),
    ok("junk_last_flag_wins_dry_run", {"junk", "--apply", "--dry-run"}, Junk{false}),
    ok("junk_last_flag_wins_apply", {"junk", "--dry-run", "--apply"}, Junk{true}),
    refused("junk_unknown_flag", {"junk", "--force"}, "Unknown flag for junk: --force"),
    ok("dev_junk_apply", {"dev-junk", "--apply"}, DevJunk{true}),
    refused("dev_junk_unknown_flag", {"dev-junk", "-a"}, "Unknown flag for dev-junk: -a"),
    ok("diff_accepts_repeated_dry_run", {"diff", "--dry-run", "--dry-run"}, Diff{}),
    refused("diff_refuses_apply", {"diff", "--apply"}, "Unknown flag for diff: --apply"),
    ok("delete_expands_home", {"delete", "~/a.zip", "~"}, Delete{{"/home/tester/a.zip", "/home/tester"}}),
    ok("rm_takes_flags_as_paths", {"rm", "--apply"}, Delete{{"--apply"}}),
    refused("delete_without_path", {"delete"}, "delete requires at least one path argument"),
    ok("scan_defaults_to_home", {"scan"}, Scan{kHome}),
    ok("scan_last_path_wins", {"scan", "--path", "/a", "--path", "~/b"}, Scan{"/home/tester/b"}),
    refused("scan_path_without_folder", {"scan", "--path"}, "--path requires a directory argument"),
    refused("scan_unknown_flag", {"scan", "--help"}, "Unknown flag: --help"),
    ok("duplicates_path", {"duplicates", "--path", "/p"}, Duplicates{"/p"}),
    ok("large_files_defaults", {"large-files"}, LargeFiles{}),
    ok("large_files_every_option", {"large-files", "--path", "~/M", "--threshold", "+5", "--age", "0", "--apply"},
       LargeFiles{"/home/tester/M", 5, 0, true}),
    ok("large_files_later_value_wins", {"large-files", "--threshold", "1", "--threshold", "2", "--apply", "--dry-run"},
       LargeFiles{std::nullopt, 2, 0, false}),
    refused("large_files_negative_threshold", {"large-files", "--threshold", "-5"},
            "--threshold must be a number (MB), got: -5"),
    refused("large_files_threshold_with_unit", {"large-files", "--threshold", "5MB"},
            "--threshold must be a number (MB), got: 5MB"),
    refused("large_files_threshold_overflow", {"large-files", "--threshold", "18446744073709551616"},
            "--threshold must be a number (MB), got: 18446744073709551616"),
    refused("large_files_threshold_last", {"large-files", "--threshold"}, "--threshold requires a size in MB"),
    refused("large_files_age_last", {"large-files", "--age"}, "--age requires a number of days"),
    refused("large_files_bad_age", {"large-files", "--age", "old"}, "--age must be a number (days), got: old"),
    refused("large_files_unknown_flag", {"large-files", "--size"}, "Unknown flag for large-files: --size"),
    refused("insights_takes_no_flags", {"insights", "--deep", "x"}, "Unknown flag for insights: --deep"),
    refused("monitor_takes_no_flags", {"monitor", "1"}, "Unknown flag for monitor: 1"),
    refused("snapshots_takes_no_flags", {"snapshots", "-l"}, "Unknown flag for snapshots: -l"),
    ok("protect_defaults_to_list", {"protect"}, Protect{}),
    ok("protect_add_ignores_extra_words", {"protect", "add", "~/Taxes", "more"},
       Protect{ProtectAction::Add, "/home/tester/Taxes"}),
    refused("protect_add_alone", {"protect", "add"}, "protect add requires a folder path"),
    refused("protect_remove_alone", {"protect", "remove"}, "protect remove requires a folder path"),
    refused("protect_unknown_action", {"protect", "clear"}, "Unknown protect action: clear (use list, add, remove)"),
    ok("schedule_defaults_to_show", {"schedule"}, ScheduleShow{}),
    ok("schedule_off_ignores_rest", {"schedule", "off", "now"}, ScheduleOff{}),
    ok("schedule_set_single_digits", {"schedule", "set", "daily", "7:5"}, ScheduleSet{"daily", 7, 5, "smart-care"}),
    ok("schedule_set_last_type_wins", {"schedule", "set", "weekly", "09:30", "--type", "junk", "--type", "both"},
       ScheduleSet{"weekly", 9, 30, "both"}),
    refused("schedule_unknown_action", {"schedule", "now"}, "Unknown schedule action: now (use show, set, off)"),
    refused("schedule_set_without_interval", {"schedule", "set"}, "schedule set requires daily, weekly or monthly"),
    refused("schedule_set_bad_interval", {"schedule", "set", "Daily", "02:00"},
            "Interval must be daily, weekly or monthly, got: Daily"),
    refused("schedule_set_without_time", {"schedule", "set", "daily"}, "schedule set requires a time like 02:30"),
    refused("schedule_set_time_without_colon", {"schedule", "set", "daily", "0230"},
            "Time must look like HH:MM, got: 0230"),
    refused("schedule_set_bad_hour", {"schedule", "set", "daily", "-1:00"}, "Bad hour: -1"),
    refused("schedule_set_second_colon", {"schedule", "set", "daily", "1:2:3"}, "Bad minute: 2:3"),
    refused("schedule_set_hour_out_of_range", {"schedule", "set", "daily", "24:00"}, "Time out of range: 24:00"),
    refused("schedule_set_minute_out_of_range", {"schedule", "set", "daily", "23:60"}, "Time out of range: 23:60"),
    refused("schedule_set_type_last", {"schedule", "set", "daily", "02:00", "--type"},
            "--type requires smart-care, junk or both"),
    refused("schedule_set_bad_type", {"schedule", "set", "daily", "02:00", "--type", "all"},
            "--type must be smart-care, junk or both, got: all"),
    refused("schedule_set_unknown_flag", {"schedule", "set", "daily", "02:00", "--notify"},
            "Unknown flag for schedule set: --notify"),
    ok("delete_keeps_bytes_that_are_not_utf8", {"delete", "caf\xE9", "~/bad\xFF\xFE"},
       Delete{{"caf\xE9", "/home/tester/bad\xFF\xFE"}}),
    ok("protect_keeps_bytes_that_are_not_utf8", {"protect", "add", "~/caf\xE9"},
       Protect{ProtectAction::Add, "/home/tester/caf\xE9"}),
    refused("an_unknown_word_that_is_not_utf8", {"caf\xE9"}, "Unknown command: caf\xE9")),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// `value` is empty where the text must be refused.
struct ClockCase {
    const char* name;
    const char* text;
    std::optional<int> value;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }
class ParseClockField : public ::testing::TestWithParam<ClockCase> {};

// The reader knows nothing of hours or minutes: 255 passes here, and the limits of 23 and 59
// belong to the schedule command, whose cases above refuse 24:00 and 23:60.
TEST_P(ParseClockField, ReadsDecimalsUpTo255)
{
    const ClockCase& c = GetParam();
    const auto got = parse_clock_field(c.text);
    // Asserted before the value is read, so that a case which wrongly parses, or wrongly fails,
    // stops here.
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
        EXPECT_EQ(*got, *c.value);
    }
}

// One leading plus is accepted, a minus is not, and the whole text must be digits after it: "1 "
// fails for its trailing blank. 256 is refused, where a plain cut to eight bits would have given
// 0.
INSTANTIATE_TEST_SUITE_P(Fields, ParseClockField, ::testing::Values(
    ClockCase{"zero", "0", 0},
    ClockCase{"leading_zeroes", "007", 7},
    ClockCase{"plus_sign", "+9", 9},
    ClockCase{"largest", "255", 255},
    ClockCase{"above_a_byte", "256", std::nullopt},
    ClockCase{"empty", "", std::nullopt},
    ClockCase{"lone_plus", "+", std::nullopt},
    ClockCase{"minus", "-1", std::nullopt},
    ClockCase{"blank_inside", "1 ", std::nullopt},
    ClockCase{"two_signs", "++1", std::nullopt}),
    [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// `argument` is the text as typed, `expanded` the path it must turn into.
struct HomeCase {
    const char* name;
    const char* argument;
    const char* expanded;
};
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }
class ExpandHome : public ::testing::TestWithParam<HomeCase> {};

// A text that is not expanded must come back unchanged, not as an error.
TEST_P(ExpandHome, ExpandsOnlyTheOwnHome)
{
    const ScopedHome home(std::string{kHome});
    EXPECT_EQ(expand_home(GetParam().argument), GetParam().expanded);
}

// The tilde counts when it stands alone or is followed by a slash. "~x" would mean the home of
// another user in a shell, and a tilde further inside is an ordinary folder name.
INSTANTIATE_TEST_SUITE_P(Arguments, ExpandHome, ::testing::Values(
    HomeCase{"tilde_alone", "~", "/home/tester"},
    HomeCase{"tilde_slash", "~/x", "/home/tester/x"},
    HomeCase{"other_user", "~x", "~x"},
    HomeCase{"tilde_inside", "a/~/b", "a/~/b"},
    HomeCase{"absolute", "/etc", "/etc"}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

// A ".." after a link steps up from the link's target, as the kernel reads it; where the
// parent does not resolve, nothing is dropped from the text, since that could name another file.
TEST(AbsolutePathText, JoinsRelativePathsToTheCurrentFolderAndReadsDotDotAsTheKernel)
{
    const testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "real" / "inner");
    // L points two levels down, so "L/.." is "real" when read from disk but the temporary folder
    // itself when read as text. The "L/../x" check below tells the two readings apart.
    std::filesystem::create_directory_symlink(dir.path() / "real" / "inner", dir.path() / "L");
    // Held in an optional so that the folder change can end before the last check; declared after
    // `dir`, it also ends before the temporary folder is destroyed.
    std::optional<testing_support::ScopedCurrentFolder> inside(std::in_place, dir.path());
    // A parent that was looked up on disk comes back with its links resolved, and the temporary
    // folder may itself lie behind a link, so those results are compared with the canonical path.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    const std::string current = std::filesystem::current_path().string();
    EXPECT_EQ(absolute_path_text("a/./b//c"), current + "/a/b/c");
    EXPECT_EQ(absolute_path_text("L/../x"), real + "/real/x");
    EXPECT_EQ(absolute_path_text("real/inner/../x"), real + "/real/x");
    // Nothing named "missing" exists, so its parent cannot be looked up and the ".." stays in the
    // result.
    EXPECT_EQ(absolute_path_text("missing/../x"), current + "/missing/../x");
    // An absolute path takes nothing from the current folder; just the doubled and the trailing
    // slash are dropped.
    inside.reset();
    EXPECT_EQ(absolute_path_text("/x//y/"), "/x/y");
}

}  // namespace
}  // namespace brisklane::cli
