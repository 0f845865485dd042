#pragma once  // src/apps/uninstaller.h: removing an application with the leftovers the user chose, and inspecting one first

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/inventory.h"
#include "apps/receipts.h"
#include "apps/system_roots.h"
#include "core/json.h"

namespace brisklane::apps {

struct UninstallRequest {
    std::string app_path;
    std::vector<std::string> leftover_paths;
    bool trash_app = true;
    bool dry_run = false;
};

// The fifteen folders a leftover may lie in: leftover_library_dirs then the launch and system
// locations, built from `home`.
[[nodiscard]] std::vector<std::filesystem::path> allowed_leftover_roots(const std::filesystem::path& home,
                                                                        const SystemRoots& roots);

// Checks the application (unless it stays) and every leftover (exact bytes) against the
// uninstaller's fence, in order, and ends with the first refusal, quoting the path as passed
// (bytes that are not UTF-8 shown as U+FFFD). A leftover must lie strictly inside one of the
// allowed roots both as written and once its folders are resolved on disk, so a symbolic link
// on the way cannot lead out of them; the application likewise must lie in an Applications
// folder both ways. No leftover may be, or lie in, an entry of those roots named as Apple's
// (com.apple and below). Then, with `dry_run`, the preview of the leftovers
// and the application; otherwise the targets that still exist go to clean_paths under one
// session of the type "uninstaller", and the answer is {} or the engine's message. Blocking.
[[nodiscard]] std::expected<core::Json, std::string> uninstall_app_completely(const UninstallRequest& request,
                                                                              const SystemRoots& roots);

// What inspecting one bundle reports.
struct AppInspection {
    InstalledApp app;                 // read from the real path, with its icon
    // find_app_leftovers, not filtered by the guard: exact bytes, written in the wire form
    std::vector<std::string> leftovers;
    std::uint64_t leftovers_bytes = 0;
    std::vector<PkgReceipt> receipts;
    bool is_protected = false;        // Apple's own bundle ("protected" in JSON)
};

void to_json(core::Json& out, const AppInspection& inspection);

// The inspection of the application at `path` (links resolved first), or "That item no longer
// exists.", "Drop an application (.app) to inspect it." or "Couldn't read that application.".
// Blocking.
[[nodiscard]] std::expected<AppInspection, std::string> inspect_app_bundle(const std::filesystem::path& path,
                                                                           const SystemRoots& roots);

}  // namespace brisklane::apps
