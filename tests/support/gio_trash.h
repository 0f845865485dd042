#pragma once  // tests/support/gio_trash.h: the desktop's own Trash tool (GIO with GVfs), run in a session of its own

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisklane::testing_support {

// How long one run of gio may take.
inline constexpr std::uint32_t kGioSeconds = 60;

// Skips the running test, or fails it under CI, when gio, GVfs's trash backend or a process
// namespace for them is missing: the GVfs daemons need a process namespace of their own, which
// needs root (as CI has). The caller returns when the test is skipped or failed.
void require_gio();

// Whether the running test's body runs here: it runs again in a process of its own (rerun_in_child),
// where this is true, and the calling process judges that child and gets false. After GVfs
// served one home, a later test of the same process read another home's caches wrongly; a
// process of its own keeps whatever that is from the others.
[[nodiscard]] bool gio_test_body_runs_here();

// `gio trash <arguments>` in a D-Bus session of its own, where GVfs serves the trash://
// location from the folders of this process's HOME. The session runs in a process namespace of
// its own, so the GVfs daemons it starts end with it, and its bus lies in a folder of its own:
// nothing of it outlives the call. Its standard output, or nothing when it failed.
[[nodiscard]] std::optional<std::string> gio_trash(const std::vector<std::string>& arguments);

}  // namespace brisklane::testing_support
