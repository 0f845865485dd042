/*
 * Checks the table that decides which program a tool name may start. tool_path gives a row's fixed
 * path for this platform, probe_tool picks from a list of candidate paths for rows marked as
 * probed, and neither accepts a name outside the table. ScopedToolOverride redirects a name for
 * both lookups until it goes out of scope, so overrides nest and end in reverse order.
 */
#include "platform/tool_table.h"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/tool_table_testing.h"
#include "support/temp_dir.h"

#include <fstream>

namespace brisklane::platform {
namespace {

using testing::ScopedToolOverride;

TEST(ToolTable, IsSortedWithUniqueNamesAndAbsolutePaths)
{
    const auto entries = tool_entries();
    ASSERT_FALSE(entries.empty());
    // find_tool searches by halves, so an unsorted or repeated row would hide tools.
    EXPECT_TRUE(std::adjacent_find(entries.begin(), entries.end(), [](const ToolEntry& a, const ToolEntry& b) {
                    // "Not below the next" catches two mistakes at once: rows out of order and
                    // equal names.
                    return a.name >= b.name;
                }) == entries.end());
    for (const ToolEntry& entry : entries) {
        SCOPED_TRACE(std::string(entry.name));
        // Compares addresses, so the search must return this very row, not one that merely looks
        // alike.
        EXPECT_EQ(find_tool(entry.name), &entry);
        // Both sides are bools: a row has no path on either platform exactly when it is marked as
        // probed.
        EXPECT_EQ(entry.macos_path.empty() && entry.linux_path.empty(), entry.probed) << "a fixed path or probed";
        for (std::string_view path : {entry.macos_path, entry.linux_path})
            EXPECT_TRUE(path.empty() || path.front() == '/') << path;
    }
}

struct LookupCase {
    const char* name;
    const char* tool;
    const char* path;  // nullptr: the tool must not start on this machine
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
class ToolPath : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ToolPath, GivesThisPlatformsFixedPath)
{
    const LookupCase& c = GetParam();
    const auto got = tool_path(c.tool);
    // The message reads *got, but it is built only when the check fails, and then got does hold a
    // path.
    if (c.path == nullptr)
        EXPECT_EQ(got, std::nullopt) << *got;
    else
        EXPECT_EQ(got, c.path);
}

#ifndef __APPLE__
INSTANTIATE_TEST_SUITE_P(Linux, ToolPath, ::testing::Values(
    LookupCase{"macos_only_tool", "tmutil", nullptr},
    // Debian's /usr/bin/open is often the console tool openvt.
    LookupCase{"open_never_means_openvt", "open", nullptr},
    LookupCase{"same_program_on_linux", "sh", "/bin/sh"},
    LookupCase{"linux_only_tool", "xdg-open", "/usr/bin/xdg-open"},
    // Found on PATH, but not a table tool: PATH is never searched.
    LookupCase{"not_in_table", "bash", nullptr},
    LookupCase{"path_is_not_a_name", "/bin/sh", nullptr}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });
#endif

TEST(ScopedToolOverride, RedirectsNestsAndRestores)
{
    const auto original = tool_path("sh");
    const auto other = tool_path("id");
    {
        ScopedToolOverride fake("sh", "/tmp/fake-sh");
        EXPECT_EQ(tool_path("sh"), "/tmp/fake-sh");
        {
            // An empty path stands for a tool that is not installed.
            ScopedToolOverride absent("sh", "");
            EXPECT_EQ(tool_path("sh"), std::nullopt);
        }
        // The inner override puts back what it found, the outer fake, not the table's own path.
        EXPECT_EQ(tool_path("sh"), "/tmp/fake-sh");
        EXPECT_EQ(tool_path("id"), other);
    }
    EXPECT_EQ(tool_path("sh"), original);
}

TEST(ProbeTool, TakesTheFirstRegularFileUnlessATestRedirectsIt)
{
    testing_support::TempDir dir;
    const auto folder = dir.path() / "folder";
    const auto first = dir.path() / "first";
    const auto second = dir.path() / "second";
    std::filesystem::create_directory(folder);
    for (const auto& file : {first, second})
        std::ofstream(file) << "#!/bin/sh\n";
    // "second" stands before "first" to show that the list's order decides, not the names. The
    // missing path and the folder ahead of them must be passed over.
    const std::vector<std::string> candidates = {(dir.path() / "missing").string(), folder.string(), second.string(),
                                                 first.string()};
    EXPECT_EQ(probe_tool("docker", candidates), second.string());
    // Just the missing path and the folder are left, so there is nothing to take.
    EXPECT_EQ(probe_tool("docker", std::span(candidates).first(2)), std::nullopt);
    {
        ScopedToolOverride fake("docker", first);
        EXPECT_EQ(probe_tool("docker", candidates), first.string());
    }
    {
        ScopedToolOverride absent("docker", "");
        EXPECT_EQ(probe_tool("docker", candidates), std::nullopt) << "an absent fake must not fall back on the machine's";
    }
    // The candidates are the same and do exist; the name alone makes the difference.
    EXPECT_EQ(probe_tool("not-a-tool", candidates), std::nullopt);
    EXPECT_EQ(tool_path("docker"), std::nullopt) << "a probed tool has no fixed path";
}

TEST(ScopedToolOverride, RefusesNamesOutsideTheTable)
{
    // A mistyped name throws, because a test would otherwise believe it had faked a tool while the
    // real one runs.
    EXPECT_THROW(ScopedToolOverride("shh", "/tmp/x"), std::invalid_argument);
    EXPECT_EQ(tool_path("shh"), std::nullopt);
}

}  // namespace
}  // namespace brisklane::platform
