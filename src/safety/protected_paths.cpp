#include "safety/protected_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/json.h"
#include "safety/path_guard.h"
#include "core/text.h"
#include "core/wire_path.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "protected_paths.json";

// What the cache was filled from: the file's path and identity. A replacement by rename gets a
// new inode; an edit in place changes the size or the modification or change time.
struct FileIdentity {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return a.path == b.path && a.exists == b.exists && a.device == b.device && a.inode == b.inode
            && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec
            && a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

FileIdentity identity_of(const fs::path& file)
{
    FileIdentity identity{file.native()};
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return identity;
    identity.exists = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modified = st.st_mtim;
    identity.changed = st.st_ctim;
    return identity;
}

// The process-wide cache of the comparison list. The desktop application and the command-line
// tool each have their own; the identity check makes one see the other's changes.
struct Cache {
    std::mutex mutex;
    std::optional<FileIdentity> identity;  // nothing: empty slot
    std::expected<UserProtectedList, std::string> list = UserProtectedList{};
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

void drop_cache()
{
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    c.identity.reset();
}

}  // namespace

std::expected<ProtectedPathsConfig, std::string> parse_protected_paths(std::string_view text)
{
    auto json = core::parse_json_strict(text);
    if (!json)
        return std::unexpected("Could not parse protected paths: " + json.error());
    if (!json->is_object())
        return std::unexpected(std::string("Could not parse protected paths: invalid type: expected an object"));
    const auto member = json->find("paths");
    if (member == json->end())
        return std::unexpected(std::string("Could not parse protected paths: missing field `paths`"));
    if (!member->is_array())
        return std::unexpected(std::string("Could not parse protected paths: invalid type for `paths`: expected a sequence"));
    ProtectedPathsConfig config;
    for (const auto& entry : *member) {
        if (!entry.is_string())
            return std::unexpected(std::string("Could not parse protected paths: invalid type in `paths`: expected a string"));
        auto bytes = core::path_from_wire(entry.get_ref<const std::string&>());
        if (!bytes)
            return std::unexpected("Could not parse protected paths: invalid value in `paths`: " + bytes.error());
        config.paths.push_back(std::move(*bytes));
    }
    return config;
}

namespace {

std::expected<UserProtectedList, std::string> comparison_list()
{
    auto config = load_protected_paths();
    if (!config)
        return std::unexpected(config.error());
    if (config->paths.empty())
        return UserProtectedList{};
    auto lowered = std::make_shared<std::vector<std::string>>();
    for (const auto& entry : config->paths)
        lowered->push_back(fold_case_nfc(entry));
    return UserProtectedList(std::move(lowered));
}

// Creates the missing folders on the way to `dir` with mode 0700: the data folder is private.
std::expected<void, std::string> make_private_dirs(const fs::path& dir)
{
    std::vector<fs::path> missing;
    for (fs::path at = dir; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0)
            break;
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected("Could not create protected paths directory: " + platform::os_error_text(errno));
    return {};
}

// An exclusive lock on a file beside the list, held for one read-change-write, so changes made
// at the same time by the desktop application and the command-line tool never lose each other.
std::expected<platform::UniqueFd, std::string> lock_for_change(const fs::path& file)
{
    if (auto made = make_private_dirs(file.parent_path()); !made)
        return std::unexpected(made.error());
    const fs::path lock_path = file.native() + ".lock";
    platform::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected("Could not save protected paths: " + platform::os_error_text(errno));
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return std::unexpected("Could not save protected paths: " + platform::os_error_text(errno));
    return fd;
}

// The argument of add and remove in its stored form. A name is bytes, so one that is not UTF-8
// is stored as it is; only a NUL, which no path on disk can hold, has no form.
std::expected<std::string, std::string> stored_form(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("Invalid path encoding"));
    return normalize_path(core::expand_tilde(path)).native();
}

template <typename Change>
std::expected<void, std::string> change_list(std::string_view argument, Change change)
{
    auto entry = stored_form(argument);
    if (!entry)
        return std::unexpected(entry.error());
    auto file = protected_paths_file();
    if (!file)
        return std::unexpected(file.error());
    auto lock = lock_for_change(*file);
    if (!lock)
        return std::unexpected(lock.error());
    auto config = load_protected_paths();
    if (!config)
        return std::unexpected(config.error());
    if (!change(config->paths, *entry))
        return {};
    return save_protected_paths(config->paths);
}

}  // namespace

std::expected<fs::path, std::string> protected_paths_file()
{
    auto dir = core::app_data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    return *dir / kFileName;
}

std::expected<ProtectedPathsConfig, std::string> load_protected_paths()
{
    auto file = protected_paths_file();
    if (!file)
        return std::unexpected(file.error());
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0) {
        // Only a list that is plainly not there is empty; a folder we may not look into could
        // hide one, and guessing "nothing protected" there would be unsafe.
        if (errno == ENOENT || errno == ENOTDIR)
            return ProtectedPathsConfig{};
        return std::unexpected("Could not read protected paths: " + platform::os_error_text(errno));
    }
    auto text = core::read_file(*file);
    if (!text)
        return std::unexpected("Could not read protected paths: " + text.error());
    return parse_protected_paths(*text);
}

std::string protected_paths_text(const std::vector<std::string>& paths)
{
    core::Json document = core::Json::object();
    document["paths"] = core::wire_paths(paths);
    return document.dump(2);
}

std::expected<void, std::string> save_protected_paths(const std::vector<std::string>& paths)
{
    auto file = protected_paths_file();
    if (!file)
        return std::unexpected(file.error());
    if (auto made = make_private_dirs(file->parent_path()); !made)
        return std::unexpected(made.error());
    if (auto written = core::write_atomic_private(*file, protected_paths_text(paths)); !written)
        return std::unexpected("Could not save protected paths: " + written.error());
    drop_cache();
    return {};
}

std::expected<UserProtectedList, std::string> user_protected_paths() { return user_protected_paths(protected_paths_file()); }

std::expected<UserProtectedList, std::string> user_protected_paths(const std::expected<fs::path, std::string>& file)
{
    if (!file)
        return UserProtectedList{};  // without a home folder there is no list to read
    FileIdentity identity = identity_of(*file);
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    if (c.identity == identity)
        return c.list;
    c.list = comparison_list();
    c.identity = std::move(identity);
    return c.list;
}

std::optional<std::string> unreadable_list_refusal(std::string_view done)
{
    const auto list = user_protected_paths();
    if (list)
        return std::nullopt;
    const auto file = protected_paths_file();
    const std::string where = file ? core::path_text(*file) : std::string("protected_paths.json");
    return "Nothing was " + std::string(done) + ": the Protected Folders list " + where + " could not be read ("
           + list.error() + "). Fix or remove that file, then try again.";
}

std::expected<core::Json, std::string> get_protected_paths()
{
    auto config = load_protected_paths();
    if (!config)
        return std::unexpected(config.error());
    return core::Json(core::wire_paths(config->paths));
}

std::expected<void, std::string> add_protected_path(std::string_view path)
{
    return change_list(path, [](std::vector<std::string>& paths, const std::string& entry) {
        for (const auto& existing : paths)
            if (existing == entry)
                return false;
        paths.push_back(entry);
        return true;
    });
}

std::expected<void, std::string> remove_protected_path(std::string_view path)
{
    // Saved also when nothing was removed, so a missing file is created with an empty list.
    return change_list(path, [](std::vector<std::string>& paths, const std::string& entry) {
        std::erase(paths, entry);
        return true;
    });
}

}  // namespace brisklane::safety
