#include "safety/dry_run.h"

#include "core/byte_sum.h"
#include "core/wire_path.h"
#include "safety/clean_engine.h"
#include "safety/sizes.h"

namespace brisklane::safety {

void to_json(core::Json& out, const DryRunPreview& preview)
{
    // In the wire form, so the page can send a path that is not UTF-8 back to the clean itself.
    std::vector<std::string> paths;
    for (const std::string& p : preview.paths)
        paths.push_back(core::wire_path(p));
    out = core::Json::object();
    out["paths"] = paths;
    out["total_bytes"] = preview.total_bytes;
    out["warnings"] = preview.warnings;
}

std::expected<core::Json, std::string> dry_run_preview(const std::vector<std::string>& paths)
{
    try {
        // The same selection and measurement as the real clean, so the preview never promises
        // what the clean would not do.
        const std::vector<CleanTarget> targets = measure_clean_targets(paths);
        std::vector<MeasuredItem> items;
        DryRunPreview preview;
        for (const CleanTarget& t : targets) {
            preview.paths.push_back(t.path);
            items.push_back({t.path, &t.measure});
        }
        preview.total_bytes = core::saturating_sum(measure_reclaimable_bytes(items));
        return core::Json(preview);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Task join error: ") + e.what());
    }
}

}  // namespace brisklane::safety
