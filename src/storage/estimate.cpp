/*
 * Gives quick sizes for a fixed table of categories within a time limit. estimate_reclaimable
 * builds one budget from the cancel flag and a deadline, and the same budget is passed down
 * through estimate_categories and estimate_category_roots to the folder walk. The walk stops
 * adding once the budget is spent, which leaves partial sums; estimate_category_roots therefore
 * drops the bytes of a category whose budget ran out. Nothing measured is kept apart from a
 * measured 0 by the optional byte counts.
 */
#include "storage/estimate.h"

#include <sys/stat.h>

#include <array>
#include <exception>
#include <system_error>

#include <tbb/parallel_reduce.h>
#include <tbb/blocked_range.h>

#include "core/app_paths.h"
#include "core/byte_sum.h"
#include "core/json.h"
#include "safety/path_guard.h"
#include "safety/trash_commands.h"
#include "storage/scan_registry.h"
#include "storage/walker.h"

namespace brisklane::storage {
namespace {

namespace fs = std::filesystem;

// Besides choosing the text in the answer, this decides in measure_folders whether the removal
// guard is asked: Reclaimable folders pass through it, Scope folders do not.
enum class Kind { Reclaimable, Scope };
enum class Measure { Folders, Caches, Trash };

struct Category {
    std::string_view id;
    Kind kind;
    std::vector<std::string_view> folders;  // relative to the home folder; none for "caches" and "trash"
    Measure measure = Measure::Folders;
};

// Built at the first call, which the language makes thread-safe, and constant afterwards, so
// references to its rows stay valid.
const std::vector<Category>& categories()
{
    static const std::vector<Category> table = {
        {"caches", Kind::Reclaimable, {}, Measure::Caches},
        {"logs", Kind::Reclaimable, {"Library/Logs"}},
        {"trash", Kind::Reclaimable, {}, Measure::Trash},
        {"xcode", Kind::Reclaimable,
            {"Library/Developer/Xcode/DerivedData", "Library/Developer/Xcode/iOS DeviceSupport", "Library/Developer/Xcode/Archives"}},
        {"devcaches", Kind::Reclaimable,
            {"Library/Caches/Homebrew", ".cargo/registry", ".cargo/git", ".gradle/caches", ".npm", ".yarn/cache"}},
        {"downloads", Kind::Scope, {"Downloads"}},
        {"photos", Kind::Scope, {"Pictures"}},
        {"icloud", Kind::Scope, {"Library/Mobile Documents"}},
        {"cloudstorage", Kind::Scope, {"Library/CloudStorage"}},
        {"mail", Kind::Scope, {"Library/Mail"}},
        {"messages", Kind::Scope, {"Library/Messages/Attachments"}},
    };
    return table;
}

struct BudgetJob : walker::DirJob {
    std::atomic<std::uint64_t> total{0};  // everything below, as children finish
    std::vector<std::unique_ptr<BudgetJob>> child_jobs;
};

// Folders add only what they hold: their own blocks are not part of what cleaning frees.
class BudgetWalk {
public:
    using Job = BudgetJob;

    explicit BudgetWalk(const MeasureBudget& budget) : budget_(budget) {}

    // Asked again for folders and names as well as in list, so that a spent budget is noticed
    // early, even inside a very large folder.
    bool open_folder(Job&) const { return !budget_.spent(); }
    void unreadable(Job&, int) const {}
    bool keep_name(Job&, std::string_view) const { return !budget_.spent(); }

    void list(Job& job, const walker::Listing& listing, std::vector<walker::ChildDir<Job>>& children) const
    {
        std::uint64_t sum = 0;
        for (const walker::Entry& e : listing.entries) {
            // Once the budget is spent the remaining entries are passed over, but what was summed
            // so far is still added to the total.
            if (!e.has_status || budget_.spent())
                continue;
            // Links, sockets and devices match neither branch and so add nothing and are not
            // entered.
            if (e.status.is_regular()) {
                sum = core::saturating_add(sum, core::saturating_mul(e.status.blocks, 512));
            } else if (e.status.is_dir()) {
                auto child = std::make_unique<Job>();
                // Only a borrowed pointer goes to the walk; child_jobs keeps the job alive until
                // finish clears it.
                children.push_back({child.get(), listing.name(e), e.status.links});
                job.child_jobs.push_back(std::move(child));
            }
        }
        core::saturating_add_to(job.total, sum);
    }

    // Folders below must have added their totals before this one is passed up, since that happens
    // once. The additions can come from several threads, which the atomic total allows for.
    void finish(Job& job) const
    {
        job.child_jobs.clear();
        if (job.parent != nullptr)
            core::saturating_add_to(static_cast<Job*>(job.parent)->total, job.total.load());
    }

private:
    // Held by reference, so the budget must outlive the visitor and the walk.
    const MeasureBudget& budget_;
};

// The total stays empty until a folder is really measured: if all are missing or guarded the
// result is nothing, while one existing but empty folder gives 0. With one folder missing and
// another holding 4096 bytes it is 4096.
std::optional<std::uint64_t> measure_folders(const Category& category, const fs::path& home, const MeasureBudget& budget)
{
    std::optional<std::uint64_t> total;
    for (const std::string_view relative : category.folders) {
        const fs::path folder = home / relative;
        std::error_code ec;
        (void)fs::status(folder, ec);
        if (ec)
            continue;
        // A value from check_safe_path means the guard refuses the path.
        if (category.kind == Kind::Reclaimable && safety::check_safe_path(folder))
            continue;
        total = core::saturating_add(total.value_or(0), allocated_size_within_budget(folder, budget));
    }
    return total;
}

// Measures the entries of the caches folder one by one rather than the folder as a whole, so that
// system-managed and guarded entries can be left out.
std::optional<std::uint64_t> measure_caches(const fs::path& home, const MeasureBudget& budget)
{
    const fs::path caches = home / "Library/Caches";
    std::error_code ec;
    (void)fs::status(caches, ec);
    if (ec)
        return std::nullopt;
    std::vector<fs::path> entries;
    // Both the constructor and increment report through `ec` instead of throwing; the loop ends at
    // the first error.
    for (fs::directory_iterator it(caches, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!safety::is_system_managed_name(entry.filename().string()) && !safety::check_safe_path(entry))
            entries.push_back(entry);
    }
    // A listing that broke off gives nothing rather than a size that is too small.
    if (ec)
        return std::nullopt;
    // Each thread sums its own range from 0 and the partial sums are then joined. Saturating
    // addition gives the same result in whatever grouping, so the split does not matter. With no
    // entries the result is 0, not nothing.
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, entries.size()), std::uint64_t{0},
        [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                sum = core::saturating_add(sum, allocated_size_within_budget(entries[i], budget));
            return sum;
        },
        [](std::uint64_t a, std::uint64_t b) { return core::saturating_add(a, b); });
}

// The home's Trash as the Trash view lists and sizes it (~/.Trash and the desktop's home Trash,
// no link followed); nothing when neither is there or the guard protects them all.
std::optional<std::uint64_t> measure_trash(const fs::path& home)
{
    std::vector<fs::path> folders = safety::own_home_trash_folders(home);
    // Guarded folders are removed before the listing, so that their items do not reach the total.
    std::erase_if(folders, [](const fs::path& folder) { return safety::check_safe_path(folder).has_value(); });
    if (folders.empty())
        return std::nullopt;
    return safety::list_trash_items(folders).total_size;
}

std::optional<std::uint64_t> measure_category(const Category& category, const fs::path& home, const MeasureBudget& budget)
{
    // A new Measure value without its own case would leave the switch and be measured as plain
    // folders.
    switch (category.measure) {
    case Measure::Caches:
        return measure_caches(home, budget);
    case Measure::Trash:
        return measure_trash(home);
    case Measure::Folders:
        break;
    }
    return measure_folders(category, home, budget);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ReclaimEstimate& estimate)
{
    // Two-element lists that start with a text become the members of a JSON object; a
    // default-constructed Json is null. Both branches of the condition need the same type, hence
    // the explicit core::Json.
    out = {{"id", estimate.id}, {"bytes", estimate.bytes ? core::Json(*estimate.bytes) : core::Json()}, {"kind", estimate.kind}};
}

bool MeasureBudget::cancelled() const noexcept
{
    return cancel && cancel->load(std::memory_order_acquire);
}

// The instant of the deadline itself already counts as spent. With the default deadline only the
// cancel flag can end the work.
bool MeasureBudget::spent() const noexcept
{
    return cancelled() || std::chrono::steady_clock::now() >= deadline;
}

// A single file is answered from its status alone; only a folder starts a walk. The 0 for a spent
// budget looks like a real 0, so callers must ask the budget again before using the sum.
std::uint64_t allocated_size_within_budget(const fs::path& path, const MeasureBudget& budget)
{
    if (budget.spent())
        return 0;
    const auto status = walker::status_at(AT_FDCWD, path.c_str());
    if (!status)
        return 0;
    if (status->is_regular())
        return core::saturating_mul(status->blocks, 512);
    if (!status->is_dir())
        return 0;
    BudgetWalk visitor(budget);
    BudgetJob root;
    root.relative = path.string();
    walker::ParallelWalk<BudgetWalk> walk(visitor, walker::default_descriptor_budget());
    walk.run(root);
    return root.total.load();
}

std::optional<ReclaimEstimate> estimate_category_roots(std::string_view id, const fs::path& home, const MeasureBudget& budget)
{
    for (const Category& category : categories()) {
        if (category.id != id)
            continue;
        ReclaimEstimate estimate{.id = std::string(id), .kind = category.kind == Kind::Scope ? "scope" : "reclaimable"};
        estimate.bytes = measure_category(category, home, budget);
        // Asked after the measuring, because any part of it may have been cut short. The row
        // itself is kept, with its bytes empty.
        if (budget.spent())
            estimate.bytes.reset();
        return estimate;
    }
    return std::nullopt;
}

std::vector<ReclaimEstimate> estimate_categories(const std::vector<std::string>& ids, const MeasureBudget& budget)
{
    const auto home = core::home_env();
    if (!home)
        return {};
    std::vector<ReclaimEstimate> estimates;
    for (const std::string& id : ids) {
        // Only cancelling ends the loop, not the deadline: if "logs" uses up the time in a request
        // for "logs" and "mail", both rows are still returned, each without bytes.
        if (budget.cancelled())
            break;
        if (auto estimate = estimate_category_roots(id, *home, budget))
            estimates.push_back(std::move(*estimate));
    }
    // Asked once more for a cancel that came during the last category.
    if (budget.cancelled())
        return {};
    return estimates;
}

std::expected<std::vector<ReclaimEstimate>, std::string> estimate_reclaimable(
    const std::vector<std::string>& ids, const std::optional<std::string>& scan_id)
{
    // Has to stay in scope until the return, since the cancel flag is registered only while the
    // guard lives.
    const ScanGuard guard = register_scan(scan_id);
    // The deadline is fixed once here, so all categories share the same span instead of getting
    // one each.
    const MeasureBudget budget{.cancel = guard.flag(), .deadline = std::chrono::steady_clock::now() + kEstimateBudget};
    try {
        return estimate_categories(ids, budget);
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    }
}

}  // namespace brisklane::storage
