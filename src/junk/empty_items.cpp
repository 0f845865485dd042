#include "junk/empty_items.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <system_error>

#include "safety/path_guard.h"
#include "core/text.h"
#include "junk/name_rules.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 10> kHomeStandardFolders{
    "Desktop", "Documents", "Downloads", "Movies", "Music", "Pictures", "Public", "Applications", "Sites", "Library"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kMediaAppFolders{{
    {"Public", "Drop Box"},
    {"Music", "Music"},
    {"Music", "iTunes"},
    {"Music", "GarageBand"},
    {"Music", "Audio Music Apps"},
    {"Music", "Logic"},
    {"Movies", "TV"},
    {"Movies", "Final Cut Backups"},
    {"Movies", "Motion Templates"},
    {"Pictures", "Photo Booth Library"},
}};

constexpr std::array<std::string_view, 38> kBundleExtensions{
    "app", "appex", "bundle", "framework", "plugin", "kext", "xpc", "prefpane", "photoslibrary", "photoboothlibrary",
    "musiclibrary", "tvlibrary", "imovielibrary", "theater", "fcpbundle", "band", "logicx", "rtfd", "pages", "numbers",
    "key", "xcodeproj", "xcworkspace", "playground", "sparsebundle", "pkg", "mpkg", "lproj", "localized", "scptd",
    "workflow", "wdgt", "saver", "qlgenerator", "mdimporter", "photolibrary", "aplibrary", "migratedphotolibrary"};

constexpr std::array<std::string_view, 34> kEmptyScanSkipDirs{
    ".git", ".svn", ".hg", "node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", "bower_components", "target",
    "build", "dist", ".gradle", "DerivedData", ".cargo", ".rustup", ".npm", ".yarn", ".pnpm-store", ".gem", ".m2",
    ".cocoapods", "__pycache__", ".venv", "venv", ".tox", ".conda", ".docker", ".colima", ".lima", ".vagrant.d",
    "Caches", ".cache", ".Trash"};

constexpr std::string_view kEmptyFolderText = "Empty folder (no files inside)";
constexpr std::string_view kZeroByteText = "Zero-byte file";

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view name)
{
    return std::ranges::any_of(table, [&](std::string_view entry) { return equals_ascii_ci(name, entry); });
}

bool hidden(std::string_view name) { return core::is_valid_utf8(name) && name.starts_with('.'); }

JunkItem empty_row(const fs::path& path, std::string_view description)
{
    return JunkItem{.path = path, .name = file_name_lossy(path), .size = 0, .description = std::string(description)};
}

// Only the first two levels below the home folder hold standard and media folders; working on
// the text keeps this cheap for entries deep in the tree.
bool excluded_by_place(const std::string& text, const fs::path& home)
{
    const std::string prefix = home.native().ends_with('/') ? home.native() : home.native() + "/";
    if (!text.starts_with(prefix))
        return false;
    const std::string_view rest = std::string_view(text).substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return core::is_valid_utf8(rest) && in_table(kHomeStandardFolders, rest);
    const std::string_view first = rest.substr(0, slash);
    const std::string_view second = rest.substr(slash + 1);
    if (second.empty() || second.find('/') != std::string_view::npos)
        return false;
    return std::ranges::any_of(kMediaAppFolders, [&](const auto& pair) {
        return equals_ascii_ci(first, pair.first) && equals_ascii_ci(second, pair.second);
    });
}

enum class Outcome { Neither, ZeroByteFile, EmptyFolder };

// A folder being examined: its children not yet looked at, and what its empty children left.
struct Frame {
    std::string path;  // text, not fs::path: parsing deep paths into components at every level is quadratic
    std::vector<std::string> names;
    std::size_t next = 0;
    bool not_empty = false;
    std::vector<JunkItem> pending;
};

// Folders are examined with a stack on the heap, so the depth of the tree costs memory, not
// call stack: a tree thousands of levels deep must not crash the scan.
class EmptyWalk {
public:
    EmptyWalk(const fs::path& home, const std::atomic<bool>& cancel) : home_(home), cancel_(cancel) {}

    // Examines `path`; its row, or the rows found inside a folder that is not empty, go to `rows`.
    void examine(const std::string& path, std::vector<JunkItem>& rows)
    {
        const Outcome first = start(path);
        if (stack_.empty()) {
            add_row(path, first, rows);
            return;
        }
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (cancel_.load()) {
                unwind_cancelled();
                return;
            }
            if (top.next < top.names.size()) {
                const std::string& name = top.names[top.next++];
                if (hidden(name)) {
                    top.not_empty = true;
                    continue;
                }
                const std::string child = top.path + "/" + name;
                const std::size_t depth = stack_.size();
                const Outcome outcome = start(child);  // may push a frame for a folder, moving `top`
                if (stack_.size() == depth)
                    settle(stack_.back(), child, outcome, {});
                continue;
            }
            Frame done = std::move(stack_.back());
            stack_.pop_back();
            const Outcome outcome = folder_outcome(done);
            if (stack_.empty()) {
                if (outcome == Outcome::Neither)
                    std::ranges::move(done.pending, std::back_inserter(rows));
                add_row(done.path, outcome, rows);
                return;
            }
            settle(stack_.back(), done.path, outcome, std::move(done.pending));
        }
    }

private:
    // Classifies what can be decided without looking inside; a folder to look into is pushed.
    Outcome start(const std::string& path)
    {
        if (cancel_.load() || path.size() >= PATH_MAX)
            return Outcome::Neither;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            return Outcome::Neither;
        const bool is_dir = S_ISDIR(st.st_mode);
        if (S_ISREG(st.st_mode) && st.st_size != 0)
            return Outcome::Neither;  // not empty, whatever the guard says
        if (!is_dir && !S_ISREG(st.st_mode))
            return Outcome::Neither;
        if (excluded_text(path, is_dir))
            return Outcome::Neither;
        if (!is_dir)
            return safety::check_safe_path(path) ? Outcome::Neither : Outcome::ZeroByteFile;
        if (in_table(kEmptyScanSkipDirs, last_name(path)))
            return Outcome::Neither;
        const std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(path.c_str()), &::closedir);
        if (!dir)
            return Outcome::Neither;
        Frame frame{.path = path};
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                frame.names.emplace_back(name);
        }
        stack_.push_back(std::move(frame));
        return Outcome::EmptyFolder;  // provisional: the frame decides
    }

    // The guard is asked only about folders that would become rows: every row inside a refused
    // tree is refused on its own, so asking about each folder on the way down changes no answer
    // and would cost a full path resolution per folder of the home tree.
    static Outcome folder_outcome(Frame& done)
    {
        if (done.not_empty)
            return Outcome::Neither;
        if (safety::check_safe_path(done.path)) {
            done.pending.clear();
            return Outcome::Neither;
        }
        return Outcome::EmptyFolder;
    }

    // A child's outcome reaches its folder: empty children wait as pending rows, anything else
    // makes the folder not empty, and the rows a non-empty child found travel up with it.
    static void settle(Frame& parent, const std::string& child, Outcome outcome, std::vector<JunkItem> child_rows)
    {
        if (outcome == Outcome::Neither) {
            parent.not_empty = true;
            std::ranges::move(child_rows, std::back_inserter(parent.pending));
            return;
        }
        parent.pending.push_back(empty_row(child, outcome == Outcome::EmptyFolder ? kEmptyFolderText : kZeroByteText));
    }

    static void add_row(const std::string& path, Outcome outcome, std::vector<JunkItem>& rows)
    {
        if (outcome == Outcome::EmptyFolder)
            rows.push_back(empty_row(path, kEmptyFolderText));
        else if (outcome == Outcome::ZeroByteFile)
            rows.push_back(empty_row(path, kZeroByteText));
    }

    static std::string_view last_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }

    // is_empty_scan_excluded on the text of a path.
    bool excluded_text(const std::string& path, bool as_folder) const
    {
        const std::string_view name = last_name(path);
        if (name.empty() || !core::is_valid_utf8(name))
            return true;
        if (!as_folder)
            return name == "Icon\r";
        if (excluded_by_place(path, home_))
            return true;
        if (const auto extension = name_extension(name); extension && in_table(kBundleExtensions, *extension))
            return true;
        struct stat st {};
        return ::stat((path + "/Contents/Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // A cancel makes every folder still open count as not empty; their pending rows are dropped.
    void unwind_cancelled() { stack_.clear(); }

    const fs::path& home_;
    const std::atomic<bool>& cancel_;
    std::vector<Frame> stack_;
};

}  // namespace

bool is_empty_scan_excluded(const fs::path& path, const fs::path& home, bool as_folder)
{
    const fs::path file_name = path.filename();
    const std::string& name = file_name.native();
    if (name.empty() || !core::is_valid_utf8(name))
        return true;
    if (!as_folder)
        return name == "Icon\r";
    if (excluded_by_place(path.native(), home))
        return true;
    if (const auto extension = name_extension(name); extension && in_table(kBundleExtensions, *extension))
        return true;
    std::error_code ec;
    return fs::is_regular_file(path / "Contents/Info.plist", ec);
}

std::vector<JunkItem> scan_empty_items(const fs::path& home, const std::atomic<bool>& cancel)
{
    std::vector<JunkItem> rows;
    if (cancel.load())
        return rows;
    EmptyWalk walk(home, cancel);
    for (const std::string& name : list_names(home)) {
        if (name == "Library" || hidden(name))
            continue;
        if (cancel.load())
            break;
        const fs::path entry = home / name;
        if (!is_empty_scan_excluded(entry, home, true)) {
            walk.examine(entry.native(), rows);
            continue;
        }
        for (const std::string& child : list_names(entry))
            if (core::is_valid_utf8(child) && !child.starts_with('.'))
                walk.examine((entry / child).native(), rows);
    }
    std::ranges::stable_sort(rows, [](const JunkItem& a, const JunkItem& b) {
        const bool a_folder = a.description == kEmptyFolderText;
        const bool b_folder = b.description == kEmptyFolderText;
        if (a_folder != b_folder)
            return a_folder;
        return path_less(a.path, b.path);
    });
    return rows;
}

}  // namespace brisklane::junk
