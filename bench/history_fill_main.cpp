// Fills the history folder of $HOME with completed cleanup sessions as the clean engine leaves
// them: SESSIONS sessions of ITEMS items each, a minute apart and the newest a minute old,
// written through the engine's own manifest writer, so the folder and what it keeps beside the
// manifests are what that many cleans leave. The items name paths that do not exist.
// Usage: history_fill_main SESSIONS ITEMS. Exits 1 with the writer's message when a write fails.
#include <cstdlib>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "core/time_text.h"
#include "safety/clean_engine.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: history_fill_main SESSIONS ITEMS\n";
        return 2;
    }
    const int sessions = std::atoi(argv[1]);
    const int items = std::atoi(argv[2]);
    const std::int64_t now = brisklane::core::unix_seconds_now();
    for (int s = 0; s < sessions; ++s) {
        std::vector<brisklane::safety::DeletedFile> entries;
        for (int i = 0; i < items; ++i) {
            const std::string name = fmt::format("file-{:06d}.dat", i);
            entries.push_back({fmt::format("/nonexistent/history-fill/s{:02d}/{}", s, name), 4096, "cli_delete", name,
                               std::nullopt, "/nonexistent/.local/share/Trash/files"});
        }
        auto session = brisklane::safety::new_cleanup_session("cli_delete", std::move(entries));
        session.unix_timestamp = now - 60 * (sessions - s);
        if (auto written = brisklane::safety::write_session_manifest(session); !written) {
            std::cerr << written.error() << '\n';
            return 1;
        }
    }
    return 0;
}
