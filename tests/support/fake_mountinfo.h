#pragma once  // tests/support/fake_mountinfo.h: a hand-made kernel mount table for fixtures

#include <filesystem>
#include <string_view>

namespace brisklane::testing_support {

// Writes `text`, in the kernel's mountinfo format, to `root`/proc/self/mountinfo with every "@"
// replaced by `root` (blanks escaped as the kernel escapes them), so fixture lines can name
// folders inside the fixture. Pass `root`/proc as the proc root.
void write_fixture_mountinfo(const std::filesystem::path& root, std::string_view text);

}  // namespace brisklane::testing_support
