// The command line of jvq: the input's NUL-separated words are its arguments.
#include "cli/command_line.h"
#include "fuzz_support.h"

using namespace brisklane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    const auto words = text.empty() ? std::vector<std::string>{} : fuzz::split_at_nul(text);
    const auto command = cli::parse_command_line(words);
    if (!command) {
        fuzz::require(!command.error().empty(), "an argument error says why");
        return 0;
    }
    if (const auto* schedule = std::get_if<cli::ScheduleSet>(&*command)) {
        fuzz::require(schedule->hour < 24 && schedule->minute < 60, "a schedule's time is a time of day");
        fuzz::require(cli::is_one_of(schedule->interval, "daily", "weekly", "monthly"), "a known interval");
    }
    if (const auto* del = std::get_if<cli::Delete>(&*command)) {
        fuzz::require(!del->paths.empty(), "delete names at least one path");
        // A name is bytes: one that is not UTF-8 must reach the command as it was typed.
        for (std::size_t i = 0; i < del->paths.size(); ++i)
            if (!words[i + 1].starts_with('~'))
                fuzz::require(del->paths[i] == words[i + 1], "a path argument keeps its exact bytes");
    }
    return 0;
}
