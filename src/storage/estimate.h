#pragma once  // src/storage/estimate.h: quick sizes shown before a scan starts, within a time budget

#include <atomic>
#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brisklane::storage {

// How long a whole request may measure: 8 seconds from its start.
inline constexpr std::chrono::seconds kEstimateBudget{8};

// One measured category.
struct ReclaimEstimate {
    std::string id;
    std::optional<std::uint64_t> bytes;  // nothing: nothing measured, or the budget ran out
    std::string kind;                    // "reclaimable" or "scope"
};

// {"id":…,"bytes":…|null,"kind":…}
void to_json(nlohmann::ordered_json& out, const ReclaimEstimate& estimate);

// The cancel flag and the deadline every path of a request is checked against.
struct MeasureBudget {
    std::shared_ptr<const std::atomic<bool>> cancel;  // null: cannot be cancelled
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    [[nodiscard]] bool cancelled() const noexcept;
    [[nodiscard]] bool spent() const noexcept;  // cancelled, or the deadline has come
};

// The allocated bytes (blocks × 512, saturating) of the regular files at and below `path`, links
// not followed (a link, device or socket counts 0; a folder counts only what it holds); 0 once
// the budget is spent. Hard links count at every link. Walks in parallel; blocking; never fails.
[[nodiscard]] std::uint64_t allocated_size_within_budget(const std::filesystem::path& path, const MeasureBudget& budget);

// The row of the category table for `id` measured under `home`, or nothing for an unknown id.
// "Reclaimable" folders that the removal guard protects are skipped; "scope" folders only tell
// how much a scan will read, so they are measured read-only without that guard. Blocking.
[[nodiscard]] std::optional<ReclaimEstimate> estimate_category_roots(std::string_view id, const std::filesystem::path& home,
    const MeasureBudget& budget);

// Every known id of `ids` in order (repeats measured again), under HOME; empty when HOME is unset
// or the request was cancelled. Blocking.
[[nodiscard]] std::vector<ReclaimEstimate> estimate_categories(const std::vector<std::string>& ids, const MeasureBudget& budget);

// estimate_reclaimable: the budget from now, with the cancel flag registered under `scan_id`
// while it runs. A failure inside the measuring is its text alone.
[[nodiscard]] std::expected<std::vector<ReclaimEstimate>, std::string> estimate_reclaimable(
    const std::vector<std::string>& ids, const std::optional<std::string>& scan_id);

}  // namespace brisklane::storage
