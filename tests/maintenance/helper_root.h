#pragma once  // tests/maintenance/helper_root.h: a throwaway system root for the helper's operations

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/runner.h"
#include "maintenance/admin_lines.h"
#include "maintenance/helper_texts.h"
#include "maintenance/system_paths.h"
#include "platform/tool_table_testing.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace brisklane::maintenance {

// The helper's folders below a temporary root, TMPDIR pointing at a folder of its own for the
// rule's check file, stand-ins for `id` (answering "alice"), `visudo` and `osascript` (both
// answering success), and the places of the macOS tools the helper's line names. Tests replace
// single tools through `tools`.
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
    platform::testing::ScopedToolOverride dscacheutil{"dscacheutil", "/usr/bin/dscacheutil"};
    platform::testing::ScopedToolOverride killall{"killall", "/usr/bin/killall"};
    platform::testing::ScopedToolOverride purge{"purge", "/usr/sbin/purge"};
};

// Runs `line` with /bin/sh -c, standard error captured.
inline core::RunOutput run_shell(const std::string& line)
{
    core::Command command;
    command.program = "sh";
    command.args = {"-c", line};
    command.stderr_to = core::ErrorOutput::Capture;
    auto run = core::run_with_timeout(command, 60);
    if (!run)
        throw std::runtime_error("the shell did not finish");
    return *run;
}

// A throwaway system root laid out as the install line expects: root-owned folders that group
// and others cannot write. Only root can hand files to root, so these tests need root's rights,
// which the CI has.
class ThrowawayRoot : public testing::Test {
protected:
    void SetUp() override
    {
        BRISKLANE_SKIP_UNLESS_ROOT("the install line sets root as owner, which needs root's rights");
        root = base.path() / "root";
        for (const auto& dir : {root, root / "usr", root / "usr/local", root / "etc", root / "etc/sudoers.d"}) {
            std::filesystem::create_directory(dir);
            ::chmod(dir.c_str(), 0755);
        }
        paths = helper_paths(root);
        auto made = sudoers_rule_text("alice", paths);
        ASSERT_TRUE(made);
        rule = *made;
    }

    std::string install_line() const
    {
        auto line = AdminLine::install_helper(paths, write_maintenance_script(), rule);
        if (!line)
            throw std::runtime_error(line.error());
        return line->text();
    }

    testing_support::TempDir base;
    std::filesystem::path root;
    HelperPaths paths;
    std::string rule;
};

}  // namespace brisklane::maintenance
