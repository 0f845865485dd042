/*
 * Builds small device folders in a temporary directory and checks that has_render_node says yes
 * when an entry such as renderD128 is present, and no for a missing folder, an empty one or one
 * with other entries.
 */
#include "shell/render_node.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brisklane::shell {
namespace {

TEST(RenderNode, OnlyARenderDeviceCountsAsAGpuToDrawWith)
{
    struct Case {
        std::string name;
        std::vector<std::string> entries;
        // When false, dri is not created and entries is ignored, which covers a path that does not
        // exist.
        bool folder_exists = true;
        bool expected = false;
    };
    const std::vector<Case> cases{
        {"no device folder (a virtual machine without a GPU)", {}, false, false},
        {"an empty device folder", {}, true, false},
        {"a display device only, which a client cannot draw through", {"card0", "by-path"}, true, false},
        {"a render node", {"card0", "renderD128"}, true, true},
        {"a second GPU's render node alone", {"renderD129"}, true, true},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        const auto dri = dir.path() / "dri";
        if (c.folder_exists) {
            std::filesystem::create_directories(dri);
            // The entries are ordinary one-byte files and not devices, so the expected answers
            // rest on their names.
            for (const std::string& entry : c.entries)
                std::ofstream(dri / entry).put('\0');
        }
        EXPECT_EQ(has_render_node(dri), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace brisklane::shell
