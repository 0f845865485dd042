/*
 * Builds the whole help as one string from a table of commands, a fixed block of examples and a
 * few painted headings. It writes nothing itself: cli_run.cpp prints the result both for the help
 * command and after an argument error. The table is separate from the parser, so a new command or
 * flag has to be added here as well as in parse_command_line. The table's size is written out: a
 * row too many does not compile, while a row too few would leave an empty entry in the help. The
 * examples are numbered by hand, so inserting one means renumbering those after it.
 */
#include "cli/help_text.h"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cli/paint.h"

namespace brisklane::cli {

namespace {

// Synopsis and description of every command, in the order the help lists them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kCommands = {{
    {"dev-junk [--dry-run] [--apply]", "Scan (and optionally clean) developer junk (Docker.raw, Node/Xcode/Python)"},
    {"scan [--path <dir>]", "Fast parallel disk-usage sweep of a directory"},
    {"duplicates [--path <dir>]", "Find exact-duplicate files under a directory"},
    {"large-files [--path <dir>] [--threshold <MB>] [--age <days>] [--apply]", "Find (and with --apply, delete) large/old files"},
    {"delete <path>...", "Move one or more paths to the Trash (recoverable)"},
    {"diff [--dry-run]", "Print the Git-style deletion preview to stdout"},
    {"insights", "Full storage analysis: duplicates, stale files, caches, logs, large files"},
    {"junk [--dry-run] [--apply]", "Scan (and with --apply, clean) user caches, logs and old installers"},
    {"protect [list | add <dir> | remove <dir>]", "Manage folders every scan and cleanup skips"},
    {"monitor", "Live CPU, memory, network, battery, top processes, battery and disk health"},
    {"snapshots", "List local APFS snapshots (Time Machine vs system-managed)"},
    {"schedule [show | set <daily|weekly|monthly> <HH:MM> [--type smart-care|junk|both] | off]", "Show, set or turn off the scheduled background cleanup"},
    {"help", "Show this help"},
}};

// Printed without colour, so it can be copied from the terminal as it stands.
constexpr std::string_view kExamples =
    "\n"
    "EXAMPLES\n"
    "\n"
    "  Help\n"
    "   1. jvq --help\n"
    "   2. jvq -h\n"
    "   3. jvq help\n"
    "\n"
    "  Disk usage\n"
    "   4. jvq scan\n"
    "   5. jvq scan --path ~/Desktop\n"
    "   6. jvq scan --path ~/Library/Caches\n"
    "   7. jvq scan --path /Applications\n"
    "   8. jvq scan --path /Volumes/Backup\n"
    "   9. jvq scan --path ~/Downloads\n"
    "\n"
    "  Duplicates\n"
    "  10. jvq duplicates\n"
    "  11. jvq duplicates --path ~/Pictures\n"
    "  12. jvq duplicates --path ~/Documents\n"
    "  13. jvq duplicates --path ~/Downloads\n"
    "\n"
    "  Large and old files\n"
    "  14. jvq large-files\n"
    "  15. jvq large-files --threshold 100\n"
    "  16. jvq large-files --threshold 1000\n"
    "  17. jvq large-files --age 365\n"
    "  18. jvq large-files --path ~/Movies --threshold 500 --age 180\n"
    "  19. jvq large-files --path ~/Downloads --threshold 50 --apply\n"
    "\n"
    "  Developer junk\n"
    "  20. jvq dev-junk\n"
    "  21. jvq dev-junk --dry-run\n"
    "  22. jvq dev-junk --apply\n"
    "\n"
    "  Delete (moves to Trash)\n"
    "  23. jvq delete ~/Downloads/old-installer.dmg\n"
    "  24. jvq delete ~/Downloads/a.zip ~/Downloads/b.zip\n"
    "  25. jvq delete ~/Projects/old-app/node_modules\n"
    "  26. jvq delete \"$HOME/Desktop/Screen Recording.mov\"\n"
    "\n"
    "  Preview and scripting\n"
    "  27. jvq diff\n"
    "  28. jvq diff --dry-run > cleanup-preview.patch\n"
    "  29. jvq scan --path ~/Library | less -R\n"
    "  30. jvq duplicates --path ~/Pictures > dupes.txt\n"
    "\n"
    "MORE EXAMPLES\n"
    "\n"
    "  Find what is eating space\n"
    "  31. jvq scan --path ~\n"
    "  32. jvq scan --path ~/Library/Developer\n"
    "  33. jvq scan --path ~/Library/Application\\ Support\n"
    "  34. jvq scan --path ~/Library/Containers\n"
    "  35. jvq scan --path /Volumes/Photos\n"
    "  36. jvq scan --path ~/Movies | head -30\n"
    "\n"
    "  Developer machines\n"
    "  37. jvq dev-junk --dry-run\n"
    "  38. jvq dev-junk --dry-run > before.txt\n"
    "  39. jvq dev-junk --apply\n"
    "  40. jvq scan --path ~/Projects\n"
    "  41. jvq delete ~/Projects/old/node_modules ~/Projects/old2/node_modules\n"
    "\n"
    "  Photos, downloads and documents\n"
    "  42. jvq duplicates --path ~/Pictures/Imports\n"
    "  43. jvq duplicates --path ~/Downloads\n"
    "  44. jvq large-files --path ~/Downloads --threshold 200 --age 90\n"
    "  45. jvq large-files --path ~/Desktop --threshold 100\n"
    "  46. jvq large-files --path ~/Movies --threshold 1000 --age 365\n"
    "\n"
    "  Safe cleanup workflow\n"
    "  47. jvq diff --dry-run\n"
    "  48. jvq diff --dry-run > preview.patch\n"
    "  49. jvq large-files --path ~/Downloads --threshold 50 --apply\n"
    "\n"
    "  Automation\n"
    "  50. jvq scan --path ~ > ~/Desktop/disk-report-$(date +%F).txt\n"
    "  51. alias cleanmac='jvq dev-junk --dry-run && jvq large-files --threshold 500'\n"
    "  52. 0 9 * * 1 /usr/local/bin/jvq duplicates --path ~/Downloads > ~/dupes.txt   (crontab line)\n"
    "  53. jvq scan --path ~ | grep -i \"GB\"\n"
    "  54. jvq duplicates --path ~/Documents | wc -l\n"
    "  55. command -v jvq || echo \"jvq not installed\"\n"
    "\n"
    "  Insights, junk, protected folders\n"
    "  56. jvq insights\n"
    "  57. jvq junk\n"
    "  58. jvq junk --apply\n"
    "  59. jvq protect list\n"
    "  60. jvq protect add ~/Documents/Taxes\n"
    "  61. jvq protect remove ~/Documents/Taxes\n"
    "\n"
    "  Monitoring, snapshots and scheduling\n"
    "  62. jvq monitor\n"
    "  63. jvq monitor | head -12\n"
    "  64. jvq snapshots\n"
    "  65. jvq schedule\n"
    "  66. jvq schedule set daily 02:00\n"
    "  67. jvq schedule set weekly 09:30 --type junk\n"
    "  68. jvq schedule set monthly 03:00 --type both\n"
    "  69. jvq schedule off\n"
    "\n";

}  // namespace

// Appends the parts in reading order: title, usage, commands, the note on the Trash, examples,
// closing hint. Each part brings its own line breaks, so moving or removing one also changes the
// blank lines around it. The text is built anew on each call and belongs to the caller.
std::string help_text()
{
    std::string text;
    text += paint(code::bold, "Brisklane — headless CLI") + "\n\n";
    text += paint(code::bold, "USAGE") + "\n";
    text += "  jvq <command> [options]\n\n";
    text += paint(code::bold, "COMMANDS") + "\n";
    // Each command takes two lines, the synopsis indented by two spaces and its description by
    // six, so even the longest synopsis needs no column width. The order is that of the table, and
    // for "insights" the first line is the bare word, as it takes no options.
    for (const auto& [synopsis, description] : kCommands) {
        text += "  " + paint(code::cyan, synopsis) + "\n";
        // The description is a string_view, which operator+ does not join to a string literal, so
        // it is copied into a std::string first.
        text += "      " + std::string(description) + "\n";
    }
    // Formatted: g++ 12 warns of an unbounded memcpy in `"literal" + std::string`, a false positive.
    text += fmt::format("\n{}\n", paint(code::dim, "All deletions move items to the macOS Trash (recoverable)."));
    // The block starts with a line break and ends with an empty line, which sets it off from the
    // note above and the hint below without extra breaks here.
    text += kExamples;
    // Ends with a single line break, so a caller can print the text as it is, and whatever follows
    // starts on a new line.
    text += paint(code::dim, "Preview with --dry-run or diff before --apply or delete.") + "\n";
    return text;
}

}  // namespace brisklane::cli
