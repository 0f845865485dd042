// A process for the crash test to kill: cleans every entry of one folder, each its own item, as
// the application would, under the HOME it inherits. A volume's own Trash folders at the top of
// the folder are no items of the user's.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "safety/clean_engine.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: brisklane_crash_child <folder>\n";
        return 2;
    }
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec))
        if (!entry.path().filename().string().starts_with(".Trash"))
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    const auto outcome = brisklane::safety::clean_paths(paths, "manual");
    return outcome.message ? 1 : 0;
}
