/*
 * Works out what a clean of the given paths would take and how many bytes it would free, and
 * returns that as JSON. Targets are measured first, their measurements are then sized together,
 * and the total stops at the largest value instead of wrapping.
 */
#include "core/dry_run.h"

#include "core/byte_sum.h"
#include "core/clean_engine.h"
#include "core/sizes.h"
#include "core/text.h"

namespace brisklane::core {

void to_json(Json& out, const DryRunPreview& preview)
{
    std::vector<std::string> paths;
    // File names may hold any bytes but JSON text is UTF-8, so paths are converted for output
    // only.
    for (const std::string& p : preview.paths)
        paths.push_back(lossy_utf8(p));
    out = Json::object();
    out["paths"] = paths;
    out["total_bytes"] = preview.total_bytes;
    out["warnings"] = preview.warnings;
}

std::expected<Json, std::string> dry_run_preview(const std::vector<std::string>& paths)
{
    try {
        // The same selection and measurement as the real clean, so the preview never promises
        // what the clean would not do.
        const std::vector<CleanTarget> targets = measure_clean_targets(paths);
        std::vector<MeasuredItem> items;
        DryRunPreview preview;
        for (const CleanTarget& t : targets) {
            preview.paths.push_back(t.path);
            // Each item points into `targets`, which must stay alive and unchanged until the sizes
            // are summed.
            items.push_back({t.path, &t.measure});
        }
        preview.total_bytes = saturating_sum(measure_reclaimable_bytes(items));
        return Json(preview);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Task join error: ") + e.what());
    }
}

}  // namespace brisklane::core
