#pragma once  // src/platform/tool_table_testing.h: test-only redirection of tool-table entries
//
// Only test code includes this header. Production code never redirects a tool: the table's
// paths are fixed, and nothing is read from the environment.

#include <filesystem>
#include <optional>
#include <string>

namespace brisklane::platform::testing {

// Points the table tool `name` at `path` (for example a fake script) for as long as this object
// lives; an empty `path` makes the tool absent. Overrides nest: destruction restores whatever was
// in effect when this one was made. Destroy overrides of one name in reverse order of creation.
// Throws std::invalid_argument for a name the table does not hold, so a typo in a test fails
// loudly instead of running the real tool.
class ScopedToolOverride {
public:
    ScopedToolOverride(std::string name, const std::filesystem::path& path);
    ScopedToolOverride(const ScopedToolOverride&) = delete;
    ScopedToolOverride& operator=(const ScopedToolOverride&) = delete;
    ~ScopedToolOverride();

private:
    std::string name_;
    std::optional<std::string> previous_;  // the override in effect before this one, if any
};

}  // namespace brisklane::platform::testing
