// A process for the crash tests to kill. `brisklane_crash_child <folder>` cleans every entry of
// one folder, each its own item, as the application would, under the HOME it inherits; a
// volume's own Trash folders at the top of the folder are no items of the user's.
// `brisklane_crash_child --restore <session id>` restores that session as History does.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "safety/clean_engine.h"
#include "safety/restore.h"

namespace {

int clean_folder(const char* folder)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (!entry.path().filename().string().starts_with(".Trash"))
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    const auto outcome = brisklane::safety::clean_paths(paths, "manual");
    return outcome.message ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--restore")
        return brisklane::safety::restore_session_report(argv[2]) ? 0 : 1;
    if (argc != 2) {
        std::cerr << "usage: brisklane_crash_child <folder> | --restore <session id>\n";
        return 2;
    }
    return clean_folder(argv[1]);
}
