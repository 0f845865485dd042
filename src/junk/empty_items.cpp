#include "junk/empty_items.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <system_error>

#include "platform/unique_fd.h"
#include "safety/path_guard.h"
#include "safety/tree_at.h"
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
// Children are read and opened relative to the folder's own descriptor, never through a link.
struct Frame {
    std::string path;  // text, not fs::path: parsing deep paths into components at every level is quadratic
    platform::UniqueFd fd;  // closed while the folder waits deep below the top; reopened through ".."
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> names;
    std::size_t next = 0;
    bool not_empty = false;
    std::vector<JunkItem> pending;
};

// Folders below the top of the stack that keep their descriptor; deeper waiting ones close it,
// so a deep tree holds a bounded number of descriptors.
constexpr std::size_t kOpenFrames = 16;

bool same_folder(const struct stat& st, const Frame& frame) { return st.st_dev == frame.device && st.st_ino == frame.inode; }

// Folders are examined with a stack on the heap, so the depth of the tree costs memory, not
// call stack: a tree thousands of levels deep must not crash the scan.
class EmptyWalk {
public:
    EmptyWalk(const fs::path& home, const std::atomic<bool>& cancel) : home_(home), cancel_(cancel) {}

    // Examines the entry `name` of the open folder `dir_fd`, whose path is `path`; its row, or
    // the rows found inside a folder that is not empty, go to `rows`.
    void examine(int dir_fd, const std::string& name, const std::string& path, std::vector<JunkItem>& rows)
    {
        const Outcome first = start(dir_fd, name, path);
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
                const std::string& child_name = top.names[top.next++];
                if (hidden(child_name)) {
                    top.not_empty = true;
                    continue;
                }
                const std::string child = top.path + "/" + child_name;
                const std::size_t depth = stack_.size();
                const Outcome outcome = start(top.fd.get(), child_name, child);  // may push a frame, moving `top`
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
            reopen_top(done);
            settle(stack_.back(), done.path, outcome, std::move(done.pending));
        }
    }

private:
    // Classifies what can be decided without looking inside; a folder to look into is opened and
    // pushed. The entry is read and opened relative to `dir_fd` without following a link, and
    // the folder opened must be the one whose status was read.
    Outcome start(int dir_fd, const std::string& name, const std::string& path)
    {
        if (cancel_.load() || path.size() >= PATH_MAX)
            return Outcome::Neither;
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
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
        Frame frame{.path = path, .fd = platform::UniqueFd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                    .device = st.st_dev, .inode = st.st_ino};
        struct stat opened {};
        if (!frame.fd || ::fstat(frame.fd.get(), &opened) != 0 || !same_folder(opened, frame) || is_package(frame.fd.get()))
            return Outcome::Neither;
        auto names = safety::list_names_at(frame.fd.get());
        if (!names)
            return Outcome::Neither;
        frame.names = std::move(*names);
        stack_.push_back(std::move(frame));
        if (stack_.size() > kOpenFrames)
            stack_[stack_.size() - 1 - kOpenFrames].fd = platform::UniqueFd();
        return Outcome::EmptyFolder;  // provisional: the frame decides
    }

    // The folder now on top gets its descriptor back from the folder just finished inside it:
    // ".." of an open folder is its real parent, and its identity must still match. A folder
    // that cannot be reopened counts as not empty and its remaining children are not examined.
    void reopen_top(const Frame& done)
    {
        Frame& top = stack_.back();
        if (top.fd)
            return;
        top.fd = platform::UniqueFd(::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!top.fd || ::fstat(top.fd.get(), &st) != 0 || !same_folder(st, top)) {
            top.not_empty = true;
            top.next = top.names.size();
        }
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

    // is_empty_scan_excluded on the text of a path, but for the package marker, which is read
    // from the opened folder (is_package).
    bool excluded_text(const std::string& path, bool as_folder) const
    {
        const std::string_view name = last_name(path);
        if (name.empty() || !core::is_valid_utf8(name))
            return true;
        if (!as_folder)
            return name == "Icon\r";
        if (excluded_by_place(path, home_))
            return true;
        const auto extension = name_extension(name);
        return extension && in_table(kBundleExtensions, *extension);
    }

    static bool is_package(int dir_fd)
    {
        struct stat st {};
        return ::fstatat(dir_fd, "Contents/Info.plist", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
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

std::vector<JunkItem> scan_empty_items(const fs::path& home, const std::atomic<bool>& cancel,
                                       const std::vector<fs::path>& user_folders)
{
    auto is_user_folder = [&](const fs::path& entry) {
        return std::ranges::any_of(user_folders, [&](const fs::path& folder) {
            return folder.lexically_normal() == entry || folder.lexically_normal() == entry / "";
        });
    };
    std::vector<JunkItem> rows;
    if (cancel.load())
        return rows;
    // The home folder is the root the user has; below it nothing is opened through a link.
    const platform::UniqueFd home_fd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home_fd)
        return rows;
    EmptyWalk walk(home, cancel);
    for (const std::string& name : safety::list_names_at(home_fd.get()).value_or(std::vector<std::string>{})) {
        if (name == "Library" || hidden(name))
            continue;
        if (cancel.load())
            break;
        const fs::path entry = home / name;
        if (!is_empty_scan_excluded(entry, home, true) && !is_user_folder(entry)) {
            walk.examine(home_fd.get(), name, entry.native(), rows);
            continue;
        }
        const platform::UniqueFd entry_fd(::openat(home_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!entry_fd)
            continue;
        for (const std::string& child : safety::list_names_at(entry_fd.get()).value_or(std::vector<std::string>{}))
            if (core::is_valid_utf8(child) && !child.starts_with('.'))
                walk.examine(entry_fd.get(), child, (entry / child).native(), rows);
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
