/*
 * Pins the fixed parts of the help text: how it opens, how the command list ends, its last lines
 * and the numbering of the examples. Adding an example means changing both the closing line and
 * the final count here.
 */
#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace brisklane::cli {
namespace {

// Newlines are dropped, and a newline at the end of the text adds no empty last line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(HelpText, OpensWithTitleUsageAndTheCommandsInOrder)
{
    const std::string help = help_text();
    EXPECT_TRUE(help.starts_with("Brisklane — headless CLI\n\nUSAGE\n  jvq <command> [options]\n\nCOMMANDS\n"
                                 "  dev-junk [--dry-run] [--apply]\n"
                                 "      Scan (and optionally clean) developer junk (Docker.raw, Node/Xcode/Python)\n"
                                 "  scan [--path <dir>]\n"))
        << help.substr(0, 300);
    EXPECT_NE(help.find("  schedule [show | set <daily|weekly|monthly> <HH:MM> [--type smart-care|junk|both] | off]\n"
                        "      Show, set or turn off the scheduled background cleanup\n"
                        "  help\n      Show this help\n\n"
                        "All deletions move items to the macOS Trash (recoverable).\n\nEXAMPLES\n\n  Help\n"),
              std::string::npos);
    EXPECT_TRUE(help.ends_with("  69. jvq schedule off\n\nPreview with --dry-run or diff before --apply or delete.\n"));
}

// The examples are numbered 1 to 69 without a gap, each number right-aligned in four columns.
TEST(HelpText, NumbersEveryExampleInSequence)
{
    int expected = 1;
    for (const auto& line : lines_of(help_text())) {
        const auto dot = line.find(". jvq");
        const auto crontab = line.find(". 0 9 * * 1");
        const auto alias = line.find(". alias");
        const auto command_v = line.find(". command -v");
        // An example starts with one of four texts after its number. npos is the largest value, so
        // min picks the first one present. Only position 4 counts, right after the number's four
        // columns, as in "   9. jvq" or "  10. jvq"; other lines are skipped.
        const auto at = std::min({dot, crontab, alias, command_v});
        if (at == std::string::npos || at != 4)
            continue;
        EXPECT_EQ(line.substr(0, 4), (expected < 10 ? "   " : "  ") + std::to_string(expected)) << line;
        ++expected;
    }
    // The counter moves on after each match, so it stands one past the last example, 69.
    EXPECT_EQ(expected, 70);
}

}  // namespace
}  // namespace brisklane::cli
