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
    return JunkItem{.path = path, .name = file_name_of(path), .size = 0, .description = std::string(description)};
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

// A folder that could not be read to its end is passed over whole, as an unreadable one is.
const std::vector<ListedEntry>& complete_entries(const FolderListing& listing)
{
    static const std::vector<ListedEntry> none;
    return listing.complete ? listing.entries : none;
}

enum class Outcome { Neither, ZeroByteFile, EmptyFolder };

// A folder being examined: its children not yet looked at, and what its empty children left.
// Children are read and opened relative to the folder's own descriptor, never through a link.
struct Frame {
    std::string path;  // text, not fs::path: parsing deep paths into components at every level is quadratic
    platform::UniqueFd fd;  // closed while the folder waits deep below the top; reopened through ".."
    dev_t device = 0;  // read when the descriptor is closed, to recognise the folder on reopening
    ino_t inode = 0;
    std::vector<ListedEntry> entries;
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
    EmptyWalk(const fs::path& home, const safety::GuardContext& guard, const std::atomic<bool>& cancel)
        : home_(home), guard_(guard), cancel_(cancel) {}

    // Examines the entry `entry` of the open folder `dir_fd`, whose path is `path`; its row, or
    // the rows found inside a folder that is not empty, go to `rows`.
    void examine(int dir_fd, const ListedEntry& entry, const std::string& path, std::vector<JunkItem>& rows)
    {
        const Outcome first = start(dir_fd, entry, path);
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
            if (top.next < top.entries.size()) {
                const ListedEntry child_entry = std::move(top.entries[top.next++]);
                if (hidden(child_entry.name)) {
                    top.not_empty = true;
                    continue;
                }
                const std::string child = top.path + "/" + child_entry.name;
                const std::size_t depth = stack_.size();
                const Outcome outcome = start(top.fd.get(), child_entry, child);  // may push a frame, moving `top`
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
    // pushed. The kind the listing gave spares a status read for folders, links and special
    // files; only a regular file's size is read, relative to `dir_fd` without following a link.
    Outcome start(int dir_fd, const ListedEntry& entry, const std::string& path)
    {
        if (cancel_.load() || path.size() >= PATH_MAX)
            return Outcome::Neither;
        if (entry.is_directory)
            return start_folder(dir_fd, entry.name, path);
        if (!entry.is_regular)
            return Outcome::Neither;  // a link or a special file
        struct stat st {};
        if (::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size != 0)
            return Outcome::Neither;  // not empty, whatever the guard says
        if (excluded_text(path, false))
            return Outcome::Neither;
        return refused(path) ? Outcome::Neither : Outcome::ZeroByteFile;
    }

    // The folder is opened relative to `dir_fd` without following a link, so what is looked into
    // is a folder whatever the name leads to by then.
    Outcome start_folder(int dir_fd, const std::string& name, const std::string& path)
    {
        if (excluded_text(path, true) || in_table(kEmptyScanSkipDirs, last_name(path)))
            return Outcome::Neither;
        Frame frame{.path = path,
                    .fd = platform::UniqueFd(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
        if (!frame.fd)
            return Outcome::Neither;
        FolderListing listing = list_folder_at(frame.fd.get());
        if (!listing.complete || is_package(frame.fd.get(), listing.entries))
            return Outcome::Neither;
        frame.entries = std::move(listing.entries);
        stack_.push_back(std::move(frame));
        if (stack_.size() > kOpenFrames)
            close_waiting(stack_[stack_.size() - 1 - kOpenFrames]);
        return Outcome::EmptyFolder;  // provisional: the frame decides
    }

    // Closes the descriptor of a folder waiting deep below the top, keeping what identifies it; a
    // folder whose identity cannot be read keeps its descriptor.
    static void close_waiting(Frame& frame)
    {
        struct stat st {};
        if (!frame.fd || ::fstat(frame.fd.get(), &st) != 0)
            return;
        frame.device = st.st_dev;
        frame.inode = st.st_ino;
        frame.fd = platform::UniqueFd();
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
            top.next = top.entries.size();
        }
    }

    // The guard is asked only about folders that would become rows: every row inside a refused
    // tree is refused on its own, so asking about each folder on the way down changes no answer
    // and would cost a full path resolution per folder of the home tree.
    Outcome folder_outcome(Frame& done) const
    {
        if (done.not_empty)
            return Outcome::Neither;
        if (refused(done.path)) {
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

    // Looked up only in folders with an entry that can be "Contents": the lookup of a missing
    // path costs a status read per folder of the home tree, and most folders have no such entry.
    // A volume that ignores case can also find it under another spelling, and only a name with
    // non-ASCII characters can fold to an ASCII one (the long s folds to "s").
    static bool is_package(int dir_fd, const std::vector<ListedEntry>& entries)
    {
        const auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
        const auto may_be_contents = [&](const ListedEntry& entry) {
            return equals_ascii_ci(entry.name, "Contents") || !std::ranges::all_of(entry.name, is_ascii);
        };
        if (std::ranges::none_of(entries, may_be_contents))
            return false;
        struct stat st {};
        return ::fstatat(dir_fd, "Contents/Info.plist", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }

    bool refused(const std::string& path) const { return safety::judge_path(path, guard_).reason.has_value(); }

    // A cancel makes every folder still open count as not empty; their pending rows are dropped.
    void unwind_cancelled() { stack_.clear(); }

    const fs::path& home_;
    const safety::GuardContext& guard_;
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

std::vector<JunkItem> scan_empty_items(const fs::path& home, const FolderListings& listings, const safety::GuardContext& guard,
                                       const std::atomic<bool>& cancel, const std::vector<fs::path>& user_folders)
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
    EmptyWalk walk(home, guard, cancel);
    for (const ListedEntry& listed : complete_entries(listings.listing_at(home_fd.get()))) {
        const std::string& name = listed.name;
        if (name == "Library" || hidden(name))
            continue;
        if (cancel.load())
            break;
        const fs::path entry = home / name;
        if (!is_empty_scan_excluded(entry, home, true) && !is_user_folder(entry)) {
            walk.examine(home_fd.get(), listed, entry.native(), rows);
            continue;
        }
        const platform::UniqueFd entry_fd(::openat(home_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!entry_fd)
            continue;
        for (const ListedEntry& child : complete_entries(listings.listing_at(entry_fd.get())))
            if (core::is_valid_utf8(child.name) && !child.name.starts_with('.'))
                walk.examine(entry_fd.get(), child, (entry / child.name).native(), rows);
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
