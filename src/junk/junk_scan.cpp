/*
 * Runs the junk scan's category tasks in parallel and assembles their rows into categories.
 * scan_junk resolves HOME, fills one JunkTaskInput, waits for app discovery, settles which cache
 * folders may be offered, and then starts a thread per category from the JunkTasks table. Results
 * are examined in one order, where the first failure ends the scan, and laid out in another for
 * the reply. Tasks work on their own copies of the input but share the listings, the guard context
 * and the cancel flag through its pointers, so discovery and the cache judgement must be complete
 * before the first task starts.
 */
#include "junk/junk_scan.h"

#include <array>
#include <future>

#include "core/app_paths.h"
#include "junk/app_caches.h"
#include "junk/cache_specs.h"
#include "junk/empty_items.h"
#include "junk/fixed_folder_junk.h"
#include "junk/home_junk.h"
#include "junk/language_packs.h"
#include "junk/linux_folders.h"
#include "junk/name_rules.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

using TaskResult = std::expected<std::vector<JunkItem>, std::string>;

// What a dead task leaves: the text of the exception that escaped it.
std::string failure_text(std::exception_ptr error)
{
    try {
        // An exception_ptr cannot be inspected directly, so it is rethrown here and sorted by
        // type. `error` must not be null; both callers take it from std::current_exception()
        // inside a catch block.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // A thrown value not derived from std::exception has no text to pass on.
        return "unknown failure";
    }
}

// Starts `task` on a thread of its own; the future never throws.
std::future<TaskResult> start(const JunkTask& task, const JunkTaskInput& input)
{
    // The launch policy is explicit because the default one may defer the task until get(), which
    // would run it on the awaiting thread. `task` and `input` are captured by value, so the thread
    // does not depend on the caller's objects. The future's destructor waits for the thread, which
    // is why an early return from scan_junk still blocks until the started tasks end.
    return std::async(std::launch::async, [task, input]() -> TaskResult {
        try {
            return task(input);
        } catch (...) {
            // An empty entry in the JunkTasks table also ends here: calling it throws
            // std::bad_function_call, which is then reported as that category's failure.
            return std::unexpected(failure_text(std::current_exception()));
        }
    });
}

// The fixed wording and default of one category. The views point at string literals and the
// objects are constexpr globals, so Running can hold plain pointers to them.
struct CategoryText {
    JunkCategoryId id;
    std::string_view description;
    bool safe_default;
    std::string_view failure;  // "{}" is followed by the task's failure
};

constexpr CategoryText kUserCaches{JunkCategoryId::UserCaches, "Temporary cache data apps regenerate automatically.", true,
                                   "Cache scan failed: "};
constexpr CategoryText kUserLogs{JunkCategoryId::UserLogs, "Diagnostic and application log files.", true, "Log scan failed: "};
// The description stays empty because it names the installer age, which differs per scan;
// scan_junk fills it from download_junk_description.
constexpr CategoryText kDownloadJunk{JunkCategoryId::DownloadJunk, "", true, "Downloads scan failed: "};
// The limits appear here only as words. The call to scan_old_large_folders passes neither of them,
// so this text does not follow a change made there.
constexpr CategoryText kOldLargeFolders{
    JunkCategoryId::OldLargeFolders,
    "Unused projects, archives, and folders in Downloads/Desktop untouched for 60 days and larger than 100 MB. Off by default.",
    false, "Old folders scan failed: "};
constexpr CategoryText kTrash{JunkCategoryId::Trash,
                              "Items in the Trash bin \u2014 permanently deleted when emptied. Off by default.", false,
                              "Trash scan failed: "};
constexpr CategoryText kLargeDownloads{
    JunkCategoryId::LargeDownloads,
    "Large files in Downloads (>50 MB) regardless of type \u2014 videos, datasets, archives. Off by default.", false,
    "Large downloads scan failed: "};
constexpr CategoryText kEmptyItems{JunkCategoryId::EmptyItems,
                                   "Zero-byte files and empty folders across your home folder. These free almost no space "
                                   "\u2014 this is a tidiness sweep, not a space reclaim. Off by default.",
                                   false, "Empty items scan failed: "};
constexpr CategoryText kXcodeJunk{JunkCategoryId::XcodeJunk,
                                  "DerivedData, iOS DeviceSupport, and Archives from Xcode \u2014 often tens of GB.", true,
                                  "Xcode scan failed: "};
constexpr CategoryText kIosBackups{JunkCategoryId::IosBackups,
                                   "Local backups of iPhones/iPads. Your data \u2014 off by default.", false,
                                   "iOS backup scan failed: "};
constexpr CategoryText kBrowserCaches{JunkCategoryId::BrowserCaches,
                                      "Cached web content for Safari, Chrome, Firefox, Edge, and Brave.", true,
                                      "Browser cache scan failed: "};
constexpr CategoryText kMailDownloads{JunkCategoryId::MailDownloads, "Attachments saved by Mail.app. Off by default.", false,
                                      "Mail downloads scan failed: "};
constexpr CategoryText kDeveloperCaches{
    JunkCategoryId::DeveloperCaches,
    "Homebrew downloads, Cargo registry & git checkouts, Gradle and Maven caches, CocoaPods, Go build & module caches, "
    "Android SDK cache and emulators, JetBrains IDE caches, and VS Code caches & workspace state. Re-downloaded or rebuilt "
    "on demand; anything that costs a slow re-download or re-index is off by default. Toolchains, settings, and "
    "extensions are never touched.",
    false, "Developer cache scan failed: "};
constexpr CategoryText kAppCaches{JunkCategoryId::AppCaches,
                                  "Slack, Discord, Teams, Spotify, Notion, Figma, and Zoom desktop cache data (HTTP, code, "
                                  "GPU, and service-worker caches). Rebuilt automatically; sign-in sessions and messages "
                                  "are untouched.",
                                  true, "App cache scan failed: "};
constexpr CategoryText kInstalledAppCaches{
    JunkCategoryId::InstalledAppCaches,
    "Rebuildable caches of your other installed apps \u2014 HTTP, code, GPU and service-worker caches, plus each app's own "
    "folder in Library/Caches. One row per app. Settings, documents and sign-in data are never touched. Apps that are "
    "running are marked and left unselected.",
    true, "Installed app cache scan failed: "};
// Has no slot in the `running` array of scan_junk, which handles this category separately because
// it is optional.
constexpr CategoryText kLanguagePacks{
    JunkCategoryId::LanguagePacks,
    "Unused localization files inside unsigned app bundles. Code-signed apps are skipped because removing languages "
    "would break their signature. Off by default.",
    false, "Language pack scan failed: "};

// The rows of a Mac folder and of its Linux counterpart as one category's: largest first, equal
// sizes with the Mac's rows before the Linux ones.
std::vector<JunkItem> merged(std::vector<JunkItem> items, std::vector<JunkItem> more)
{
    // Argument order matters: appending `more` behind `items` puts the Mac rows first among equal
    // sizes. Mac sizes 5 and 3 with Linux sizes 5 and 4 give Mac 5, Linux 5, Linux 4, Mac 3.
    for (JunkItem& item : more)
        items.push_back(std::move(item));
    sort_by_size(items);
    return items;
}

// One started category. Its future can be read only once, so a filled `result` also marks the
// future as used up.
struct Running {
    const CategoryText* text;
    std::future<TaskResult> future;
    std::optional<TaskResult> result;
};

}  // namespace

std::string download_junk_description(std::uint64_t installer_age_days)
{
    // The age is inserted as a plain number: 30 ends the text with "older than 30 days."
    return "Disk images, installers, and mobile build artifacts (.aab, .apk, .ipa) in Downloads older than " +
           std::to_string(installer_age_days) + " days.";
}

// Binds each table entry to its scanner. The lambdas capture nothing and take what they need from
// their arguments, so the table can be copied and reused between scans. They dereference `cancel`,
// `listings` and `guard` unchecked, so whoever builds a JunkTaskInput must set all three.
JunkTasks default_junk_tasks()
{
    JunkTasks t;
    t.discover = [](const fs::path& home, const fs::path& root, const FolderListings& listings) {
        return discover_installed_apps(home, root, listings);
    };
    t.user_caches = [](const JunkTaskInput& in) {
        std::vector<JunkItem> items;
        // Each half runs only if its cache folder was judged fit to offer. With both refused the
        // category comes out empty, not failed.
        if (in.cache_bases.macos)
            items = scan_user_caches(in.home / "Library/Caches", in.discovery.owned_cache_names, *in.listings, *in.cancel);
        if (in.cache_bases.linux)
            items = merged(std::move(items),
                           scan_linux_user_caches(in.linux, in.discovery.linux_owned_cache_names, *in.listings, *in.cancel));
        return items;
    };
    t.user_logs = [](const JunkTaskInput& in) { return scan_user_logs(in.home / "Library/Logs", *in.listings, *in.cancel); };
    t.old_installers = [](const JunkTaskInput& in) {
        auto items =
            scan_old_installers(in.home / "Downloads", in.scan_time, in.installer_age_days, *in.listings, *in.cancel);
        // The Mac folder is scanned regardless; the Linux one joins in only when a counterpart is
        // known. That call also passes the folder's display text, which the Mac call omits.
        if (const auto downloads = platform::linux_counterpart("Downloads", in.linux))
            items = merged(std::move(items), scan_old_installers(*downloads, in.scan_time, in.installer_age_days,
                                                                 *in.listings, *in.cancel, shown_folder(*downloads, in.home)));
        return items;
    };
    t.old_large_folders = [](const JunkTaskInput& in) {
        // Up to two counterparts are gathered and handed over in one call, so the scanner returns
        // a single list and merged() is not needed.
        std::vector<fs::path> linux_roots;
        for (std::string_view macos : {"Downloads", "Desktop"})
            if (auto root = platform::linux_counterpart(macos, in.linux))
                linux_roots.push_back(std::move(*root));
        return scan_old_large_folders(in.home, in.scan_time, *in.listings, *in.cancel, linux_roots);
    };
    t.trash = [](const JunkTaskInput& in) { return scan_trash(in.home, *in.cancel); };
    t.large_downloads = [](const JunkTaskInput& in) {
        auto items = scan_large_downloads(in.home / "Downloads", *in.listings, *in.cancel);
        if (const auto downloads = platform::linux_counterpart("Downloads", in.linux))
            items = merged(std::move(items),
                           scan_large_downloads(*downloads, *in.listings, *in.cancel, shown_folder(*downloads, in.home)));
        return items;
    };
    t.empty_items = [](const JunkTaskInput& in) {
        return scan_empty_items(in.home, *in.listings, *in.guard, *in.cancel, in.linux.user_dirs);
    };
    t.xcode_junk = [](const JunkTaskInput& in) { return scan_xcode_junk(in.home, *in.listings, *in.cancel); };
    t.ios_backups = [](const JunkTaskInput& in) { return scan_ios_backups(in.home, *in.listings, *in.cancel); };
    t.browser_caches = [](const JunkTaskInput& in) { return scan_browser_caches(in.home, *in.listings, *in.cancel, in.linux); };
    t.mail_downloads = [](const JunkTaskInput& in) { return scan_mail_downloads(in.home, *in.listings, *in.cancel); };
    t.developer_caches = [](const JunkTaskInput& in) {
        return scan_developer_caches(in.home, *in.listings, *in.guard, *in.cancel, in.linux);
    };
    t.chat_app_caches = [](const JunkTaskInput& in) { return scan_chat_app_caches(in.home, *in.guard, *in.cancel, in.linux); };
    // The running process names are asked for when this task runs, not when the scan is set up.
    t.installed_app_caches = [](const JunkTaskInput& in) {
        return scan_electron_app_caches(in.home, in.discovery.apps, running_process_names(), *in.listings, *in.guard,
                                        *in.cancel, in.linux, in.cache_bases);
    };
    t.language_packs = [](const JunkTaskInput& in) {
        return scan_language_packs(in.applications_root, in.home, *in.listings, *in.cancel);
    };
    return t;
}

std::expected<std::vector<JunkCategory>, std::string> scan_junk(const JunkScanOptions& options)
{
    return scan_junk(options, default_junk_tasks());
}

std::expected<std::vector<JunkCategory>, std::string> scan_junk(const JunkScanOptions& options, const JunkTasks& tasks)
{
    const auto home = core::home_env();
    if (!home)
        return std::unexpected(std::string(core::kHomeNotSetError));

    // The tasks dereference the cancel flag, so a null one is replaced by a flag that stays false.
    // `discovery` and `cache_bases` are left at their defaults here and filled in below, before
    // the input is copied for any category.
    JunkTaskInput input{.home = *home,
                        .applications_root = options.applications_root,
                        .scan_time = std::time(nullptr),
                        .installer_age_days = options.installer_age_days,
                        .linux = read_linux_home_folders(*home),
                        .cancel = options.cancel ? options.cancel : std::make_shared<std::atomic<bool>>(false),
                        .listings = std::make_shared<FolderListings>(),
                        .guard = std::make_shared<const safety::GuardContext>(safety::read_guard_context())};

    // The get() at the end of this statement waits at once, so nothing changes `input` while the
    // thread reads it by reference. The catch turns an escaped exception into the message used
    // below.
    auto discovery = std::async(std::launch::async, [&]() -> std::expected<AppDiscovery, std::string> {
        try {
            return tasks.discover(input.home, input.applications_root, *input.listings);
        } catch (...) {
            return std::unexpected(failure_text(std::current_exception()));
        }
    }).get();
    // Several tasks build on the discovered apps and owned names, so a failure here ends the scan
    // before any category starts.
    if (!discovery)
        return std::unexpected("App discovery failed: " + discovery.error());
    input.discovery = std::move(*discovery);
    // A cache folder that leads to the user's own files owns nothing and offers nothing.
    input.cache_bases = judge_cache_bases(input.linux, *input.guard);
    // The two sides are independent: with only the Linux folder refused, the Mac names stay and
    // the Mac half of the user caches is still scanned.
    if (!input.cache_bases.macos)
        input.discovery.owned_cache_names.clear();
    if (!input.cache_bases.linux)
        input.discovery.linux_owned_cache_names.clear();

    // Every task starts before any is awaited; the order below is the order of examination.
    std::array<Running, 14> running{{
        {&kUserCaches, start(tasks.user_caches, input), {}},
        {&kUserLogs, start(tasks.user_logs, input), {}},
        {&kDownloadJunk, start(tasks.old_installers, input), {}},
        {&kOldLargeFolders, start(tasks.old_large_folders, input), {}},
        {&kTrash, start(tasks.trash, input), {}},
        {&kLargeDownloads, start(tasks.large_downloads, input), {}},
        {&kXcodeJunk, start(tasks.xcode_junk, input), {}},
        {&kIosBackups, start(tasks.ios_backups, input), {}},
        {&kBrowserCaches, start(tasks.browser_caches, input), {}},
        {&kMailDownloads, start(tasks.mail_downloads, input), {}},
        {&kEmptyItems, start(tasks.empty_items, input), {}},
        {&kDeveloperCaches, start(tasks.developer_caches, input), {}},
        {&kAppCaches, start(tasks.chat_app_caches, input), {}},
        {&kInstalledAppCaches, start(tasks.installed_app_caches, input), {}},
    }};
    // Started alongside the others but examined last. If a category fails before then, destroying
    // this future still waits for its thread.
    std::optional<std::future<TaskResult>> language_packs;
    if (options.include_language_packs)
        language_packs = start(tasks.language_packs, input);

    // The six home-folder tasks are all awaited before any of them is examined.
    for (std::size_t i = 0; i < 6; ++i)
        running[i].result = running[i].future.get();
    // Position decides which failure is reported, not time: if the Trash at index 4 fails before
    // the logs at index 1, the caller still gets "Log scan failed: ".
    for (Running& task : running) {
        // A second get() on the same future is not allowed, so the slots collected above are
        // skipped.
        if (!task.result)
            task.result = task.future.get();
        // The star opens the optional, which is filled by now; the negation then tests the
        // expected inside it.
        if (!*task.result)
            return std::unexpected(std::string(task.text->failure) + task.result->error());
    }

    // Moves the rows out of their slot, so each index may be used once. The two stars open the
    // optional and then the expected, which holds only because the loop above returned on any
    // failure. `index` must be the position of `text` in `running`; nothing checks that they
    // agree, and a mismatch would file rows under the wrong category.
    auto build = [&](const CategoryText& text, std::size_t index, std::string description) {
        return new_junk_category(text.id, category_label(text.id), description, text.safe_default,
                                 std::move(**running[index].result));
    };
    auto plain = [&](const CategoryText& text, std::size_t index) { return build(text, index, std::string(text.description)); };
    // The order of these calls sets the order of the categories, while the numbers refer to
    // `running`.
    std::vector<JunkCategory> categories;
    categories.push_back(plain(kUserCaches, 0));
    categories.push_back(plain(kUserLogs, 1));
    categories.push_back(build(kDownloadJunk, 2, download_junk_description(options.installer_age_days)));
    categories.push_back(plain(kOldLargeFolders, 3));
    // The two orders part here: this category is fifth in the list but sits at index 6 in
    // `running`.
    categories.push_back(plain(kXcodeJunk, 6));
    categories.push_back(plain(kDeveloperCaches, 11));
    categories.push_back(plain(kAppCaches, 12));
    categories.push_back(plain(kInstalledAppCaches, 13));
    categories.push_back(plain(kBrowserCaches, 8));
    categories.push_back(plain(kIosBackups, 7));
    categories.push_back(plain(kMailDownloads, 9));
    categories.push_back(plain(kTrash, 4));
    categories.push_back(plain(kLargeDownloads, 5));
    categories.push_back(plain(kEmptyItems, 10));

    // Awaited only now, so a failure among the fourteen categories is reported ahead of one here.
    if (language_packs) {
        TaskResult packs = language_packs->get();
        // A failure discards the categories already built; the scan gives no partial answer.
        if (!packs)
            return std::unexpected(std::string(kLanguagePacks.failure) + packs.error());
        categories.push_back(new_junk_category(kLanguagePacks.id, category_label(kLanguagePacks.id), kLanguagePacks.description,
                                               kLanguagePacks.safe_default, std::move(*packs)));
    }
    // The category bodies look at overlapping places (an empty file inside the Go module cache,
    // an old installer that is also a large download); each path is offered once.
    return drop_covered_items(std::move(categories));
}

}  // namespace brisklane::junk
