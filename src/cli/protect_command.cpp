/*
 * Turns one parsed protect request into a single text or a failure message. Listing reads the
 * stored folders, while adding and removing first resolve the folder and then hand it to the
 * safety library. run_protect does this work on the pool and leaves the printing to
 * print_text_outcome.
 */
#include "cli/protect_command.h"

#include "cli/home_path.h"
#include "cli/text_format.h"
#include "cli/text_outcome.h"
#include "safety/protected_paths.h"

namespace brisklane::cli {

std::expected<std::string, std::string> protect_command(const Protect& command)
{
    if (command.action == ProtectAction::List) {
        auto config = safety::load_protected_paths();
        if (!config)
            return std::unexpected(config.error());
        if (config->paths.empty())
            return std::string("No protected folders. Add one with `jvq protect add <dir>`.");
        std::string text;
        // The line break goes before each path but the first, because print_text_outcome adds the
        // final one itself.
        for (const auto& path : config->paths)
            text += (text.empty() ? "  " : "\n  ") + terminal_safe(path);
        return text;
    }
    const auto folder = protected_folder_path(command.path);
    if (!folder)
        return std::unexpected(folder.error());
    const bool adding = command.action == ProtectAction::Add;
    auto changed = adding ? safety::add_protected_path(*folder) : safety::remove_protected_path(*folder);
    if (!changed)
        return std::unexpected(changed.error());
    // The reply repeats the path as typed, while the list was changed with the resolved `*folder`.
    return (adding ? "Protected: " : "No longer protected: ") + terminal_safe(command.path);
}

std::uint8_t run_protect(const CliContext& context, const Protect& command)
{
    return print_text_outcome(context, run_blocking(context.pool, [&command]() { return protect_command(command); }));
}

}  // namespace brisklane::cli
