#pragma once  // src/safety/dry_run.h: what a cleaning command would remove, without removing anything

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json.h"

namespace brisklane::safety {

// A cleaning command's answer to a dry run.
struct DryRunPreview {
    std::vector<std::string> paths;     // the items the run would remove, as bytes
    std::uint64_t total_bytes = 0;      // what removing them together frees
    std::vector<std::string> warnings;  // texts shown with the preview
};

// {"paths":[...],"total_bytes":N,"warnings":[...]}, each path in the wire form.
void to_json(core::Json& out, const DryRunPreview& preview);

// The preview of cleaning `paths`: the paths the clean engine would take (absolute, existing
// when read without following a final link, so a dangling link is listed), in list order and
// unchanged, and the bytes they free together (nested paths and shared hard links counted
// once). `warnings` stays empty. Changes nothing. Fails only with "Task join error: ...".
// Blocking.
[[nodiscard]] std::expected<core::Json, std::string> dry_run_preview(const std::vector<std::string>& paths);

}  // namespace brisklane::safety
