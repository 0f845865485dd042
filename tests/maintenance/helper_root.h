#pragma once  // tests/maintenance/helper_root.h: a throwaway system root for the helper's operations

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "maintenance/helper_texts.h"
#include "maintenance/system_paths.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace brisklane::maintenance {

// The helper's folders below a temporary root, TMPDIR pointing at a folder of its own for the
// rule's check file, and stand-ins for `id` (answering "alice"), `visudo` and `osascript`
// (both answering success). Tests replace single tools through `tools`.
class HelperRoot {
public:
    HelperRoot()
    {
        std::filesystem::create_directories(paths.helper_dir);
        std::filesystem::create_directories(paths.sudoers_dir);
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        tools.install("id", {.stdout_text = "alice\n"});
        tools.install("visudo", {});
        tools.install("osascript", {});
    }
    HelperRoot(const HelperRoot&) = delete;
    HelperRoot& operator=(const HelperRoot&) = delete;
    ~HelperRoot() { ::unsetenv("TMPDIR"); }

    // Both files as an installation of this build leaves them.
    void install_helper() const
    {
        std::ofstream(paths.helper_script) << write_maintenance_script();
        std::ofstream(paths.sudoers_rule) << "rule\n";
    }
    std::size_t prompts() const { return tools.calls("osascript").size(); }

    testing_support::TempDir root;
    testing_support::TempDir tmp;
    testing_support::FakeTools tools;
    HelperPaths paths = helper_paths(root.path());
};

}  // namespace brisklane::maintenance
