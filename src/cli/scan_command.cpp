#include "cli/scan_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/junk_listing.h"
#include "cli/paint.h"
#include "cli/text_format.h"
#include "core/text.h"
#include "platform/os_error.h"

namespace brisklane::cli {

namespace {

constexpr std::size_t kListedEntries = 25;

void print_entry(std::ostream& out, const storage::ScanNode& child, std::uint64_t total)
{
    const double share = total == 0 ? 0.0 : static_cast<double>(child.size) / static_cast<double>(total) * 100.0;
    out << "  " << align_right(format_size(child.size), 10) << "  " << align_right(one_decimal(share), 5) << "%  "
        << terminal_safe(child.name_bytes()) << paint(code::dim, child.is_dir ? "/" : " ") << '\n';
}

// The folder the walk starts from. A root the user names is followed when it is a symbolic link,
// as find -H does, so `--path L` measures the folder L points to rather than the link itself; the
// walk never follows a link below its root. Anything else goes to the walk as named, which
// reports what it cannot read.
std::expected<std::string, std::string> followed_root(const std::string& named)
{
    struct stat st {};
    if (::lstat(named.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return named;
    char* real = ::realpath(named.c_str(), nullptr);
    if (real == nullptr)
        return std::unexpected("Cannot access '" + core::lossy_utf8(named) + "': " + platform::os_error_text(errno));
    std::string target(real);
    std::free(real);
    return target;
}

}  // namespace

storage::ScanOptions cli_scan_options(const std::string& folder)
{
    storage::ScanOptions options;
    options.root = folder;
    options.prune_depth = 1;  // the root's entries list no children of their own
    options.min_listed_file_size = 1048576;
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    return options;
}

std::uint8_t run_scan(const CliContext& context, const Scan& command)
{
    context.out << paint(code::bold, "Scanning") << ' ' << paint(code::cyan, terminal_safe(command.path)) << '\n';
    const auto folder = followed_root(command.path);
    if (!folder) {
        context.err << failure_line("Scan failed:", folder.error());
        return 1;
    }
    const auto options = cli_scan_options(*folder);
    auto scanned = run_blocking(context.pool, [&options]() { return storage::run_scan(options); });
    if (!scanned) {
        context.err << failure_line("Scan failed:", "Scan task failed: " + scanned.error());
        return 1;
    }
    if (!*scanned) {
        context.err << failure_line("Scan failed:", scanned->error());
        return 1;
    }
    const storage::ScanNode& root = (*scanned)->root();
    context.out << '\n' << "  " << paint(code::bold, format_size(root.size)) << "  " << paint(code::dim, "total") << '\n';

    std::vector<const storage::ScanNode*> entries;
    for (const auto& child : root.child_span())
        entries.push_back(&child);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const storage::ScanNode* a, const storage::ScanNode* b) { return a->size > b->size; });
    const std::size_t shown = std::min(kListedEntries, entries.size());
    for (std::size_t i = 0; i < shown; ++i)
        print_entry(context.out, *entries[i], root.size);
    return 0;
}

}  // namespace brisklane::cli
