// The storage-change snapshots in the data folder: files another copy of the program, an older
// version or a damaged disk may have left. Up to two snapshots, split at the first NUL: each one
// that reads writes out and reads back the same, and two that read compare as the newest pair.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "storage/storage_changes.h"

using namespace brisklane;

namespace {

std::string written(const storage::ScanSummary& summary)
{
    nlohmann::ordered_json out;
    storage::to_json(out, summary);
    return out.dump();
}

std::optional<storage::ScanSummary> read_back(std::string_view text)
{
    auto summary = storage::decode_scan_summary(text);
    if (!summary)
        return std::nullopt;
    const std::string once = written(*summary);
    const auto again = storage::decode_scan_summary(once);
    fuzz::require(again.has_value(), "a written snapshot reads back");
    fuzz::require(written(*again) == once, "a written snapshot reads back the same");
    return std::move(*summary);
}

void check_changes(const storage::StorageChanges& changes)
{
    fuzz::require(changes.grown.size() <= 20 && changes.reduced.size() <= 20, "at most 20 changes each way");
    for (const auto& item : changes.grown)
        fuzz::require(item.delta_bytes > 0, "a grown location grew");
    for (const auto& item : changes.reduced)
        fuzz::require(item.delta_bytes <= 0, "a reduced location did not grow");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::as_text(data, size);
    const auto nul = text.find('\0');
    auto first = read_back(text.substr(0, nul));
    auto second = nul == std::string_view::npos ? std::nullopt : read_back(text.substr(nul + 1));
    if (!first)
        return 0;
    const std::string volume = first->volume_id;
    std::vector<storage::ScanSummary> snapshots{*first};
    if (second)
        snapshots.push_back(std::move(*second));
    check_changes(storage::compare_scan_summaries(volume, snapshots, std::nullopt));
    check_changes(storage::compare_scan_summaries(volume, std::move(snapshots), first->protected_paths));
    return 0;
}
