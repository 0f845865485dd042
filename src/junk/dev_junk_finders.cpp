/*
 * Finds developer files that can be removed and describes each as a JunkItem with a size and a
 * default selection. find_project_roots supplies the folders that find_node_modules_items and
 * find_build_outputs search, while the bytecode search starts at the home folder itself. These
 * three searches share walk_folders, whose visitor records a match and refuses to enter it, so
 * nothing inside a match is listed again. Xcode folders are read one level deep, and Homebrew
 * versions come from the text of a dry run, checked against the known prefixes before use.
 */
#include "junk/dev_junk_finders.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <tbb/parallel_for.h>

#include "core/runner.h"
#include "core/text.h"
#include "junk/name_rules.h"
#include "safety/sizes.h"
#include "storage/gitignore.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kMiB = 1048576;
// The test is "less than", so a folder of exactly 50 MiB (52428800 bytes) is still listed.
constexpr std::uint64_t kNodeModulesMinimum = 50 * kMiB;
constexpr std::uint64_t kBuildOutputMinimum = 20 * kMiB;
// Levels count from the root's own entries as 1, so root/a/b/c/d/e/node_modules, at level 6, is
// the deepest one found.
constexpr int kNodeModulesDepth = 6;
constexpr int kBytecodeDepth = 5;
constexpr int kBuildOutputDepth = 9;
constexpr std::size_t kRootProbeEntries = 200;
constexpr std::uint32_t kBrewTimeoutSecs = 90;

constexpr std::array<std::string_view, 15> kConfiguredRoots{"Developer", "Projects", "Documents", "Code", "dev", "src",
    "workspace", "vibecode", "repos", "git", "GitHub", "work", "Sites", "Downloads", "Desktop"};

// Hidden folders of coding tools that keep whole work trees; the walks enter them.
constexpr std::array<std::string_view, 5> kToolFolders{".claude", ".cursor", ".worktrees", ".conductor", ".codex"};

bool enters_by_hidden_rule(std::string_view name)
{
    // So "src" and ".claude" are entered while ".git" is not.
    return !name.starts_with('.') || std::ranges::find(kToolFolders, name) != kToolFolders.end();
}

// Follows links, so a dangling link counts as absent; can_lstat accepts it.
bool can_stat(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A link to a folder passes here but fails in is_folder_not_followed. Choose between them by
// whether a linked folder may stand in for a real one.
bool is_folder_followed(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_folder_not_followed(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One listed folder of a walk: its entries' names and, for each, whether it is a folder
// (links not followed).
struct Listing {
    fs::path dir;
    std::vector<std::string> names;
    // Runs parallel to `names`: the same index means the same entry, so both must grow together.
    std::vector<bool> is_dir;
    // Index of the entry to look at next; it lets the walk resume this folder after a subfolder is
    // finished.
    std::size_t next = 0;
    int level = 1;  // the level of these entries below the walk's root
};

Listing list_folder(fs::path dir, int level)
{
    Listing listing{.dir = std::move(dir), .level = level};
    std::error_code ec;
    // A folder that cannot be opened gives an empty listing, and an error on the way keeps the
    // names read so far; neither stops the walk.
    for (fs::directory_iterator it(listing.dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so one entry whose type cannot be read counts as no folder without
        // ending the loop.
        std::error_code type_ec;
        const bool dir_entry = it->symlink_status(type_ec).type() == fs::file_type::directory;
        listing.names.push_back(it->path().filename().native());
        listing.is_dir.push_back(dir_entry && !type_ec);
    }
    return listing;
}

// Visits every folder entry to `max_depth` levels below `root` in the order a recursive walk
// meets them: `visit(path, name, parent_listing)` answers whether to enter it; a folder at the
// last level is examined but never entered, and a symbolic link is neither. The open folders
// live on the heap.
template <class Visit>
void walk_folders(const fs::path& root, int max_depth, Visit visit)
{
    std::vector<Listing> stack;
    stack.push_back(list_folder(root, 1));
    while (!stack.empty()) {
        Listing& top = stack.back();
        if (top.next == top.names.size()) {
            stack.pop_back();
            continue;
        }
        // Advanced before anything is pushed, so the walk goes on with the following entry once
        // the subfolder's listing is popped.
        const std::size_t i = top.next++;
        if (!top.is_dir[i])
            continue;
        fs::path path = top.dir / top.names[i];
        // The visitor runs before the level test, otherwise matches at the last level would be
        // missed. The name and listing it receives live on the stack and may move at the next
        // push, so it must not keep references to them.
        if (visit(path, std::string_view(top.names[i]), static_cast<const Listing&>(top)) && top.level < max_depth) {
            const int level = top.level + 1;
            stack.push_back(list_folder(std::move(path), level));  // may move `top`; not touched again
        }
    }
}

// The sizes of `paths` (what removing each frees), measured in parallel, in list order.
std::vector<std::uint64_t> reclaimable_sizes(const std::vector<fs::path>& paths)
{
    // Sized up front so that each task writes only its own slot and no lock is needed.
    std::vector<std::uint64_t> sizes(paths.size());
    tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) { sizes[i] = safety::path_reclaimable_size(paths[i]); });
    return sizes;
}

void sort_unique(std::vector<fs::path>& paths)
{
    // Sorting must come first, because std::unique drops only neighbours.
    std::ranges::sort(paths, path_less);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// A folder as it lies on disk, whatever path reached it (links followed); a bind mount shares its
// source's device and inode.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // An inode number is unique only within its device, so both are needed.
    return std::pair{st.st_dev, st.st_ino};
}

bool can_lstat(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A folder of a Xcode listing, each entry an item, sized in parallel and ordered by size. With
// `folders_only` an entry counts when it leads to a folder; otherwise every entry whose own
// status reads counts, a symbolic link too (dangling or not): it is a row of 0 B, and removing
// it removes the link.
std::vector<JunkItem> listed_entries(const fs::path& folder, bool folders_only, std::string_view description, bool safe_default)
{
    std::vector<fs::path> paths;
    for (const std::string& name : list_names(folder)) {
        const fs::path path = folder / name;
        if (folders_only ? is_folder_followed(path) : can_lstat(path))
            paths.push_back(path);
    }
    // sizes[i] belongs to paths[i], so the paths must not be reordered before the items are built;
    // sorting waits until each size sits in its item.
    const auto sizes = reclaimable_sizes(paths);
    std::vector<JunkItem> items;
    for (std::size_t i = 0; i < paths.size(); ++i)
        items.push_back(JunkItem{.path = paths[i], .name = file_name_of(paths[i]), .size = sizes[i],
                                 .description = std::string(description), .safe_default = safe_default});
    sort_by_size(items);
    return items;
}

bool has_extension_entry(const Listing& parent, std::string_view extension)
{
    return std::ranges::any_of(parent.names, [extension](const std::string& name) {
        const auto ext = name_extension(name);
        return ext && equals_ascii_ci(*ext, extension);
    });
}

bool markers_found(const BuildOutputRule& rule, const Listing& parent)
{
    // One marker is enough. A "*." marker is answered from the names already listed, with its
    // first two characters cut off ("*.sln" looks for "sln"), while a plain marker is looked up on
    // disk and may be a link to a file.
    return std::ranges::any_of(rule.markers, [&](std::string_view marker) {
        if (marker.starts_with("*."))
            return has_extension_entry(parent, marker.substr(2));
        return can_stat(parent.dir / marker);
    });
}

const BuildOutputRule* matching_rule(const fs::path& path, std::string_view name, const Listing& parent)
{
    // The first rule that fits wins, so table order decides: "build" beside both package.json and
    // CMakeLists.txt is reported as JS/TS. A rule without its marker does not end the search, so
    // "target" beside only pom.xml passes the Cargo rule and reaches Maven.
    for (const BuildOutputRule& rule : build_output_rules()) {
        if (rule.folder != name)
            continue;
        // The marker beside the folder is not enough here: the folder must also contain
        // pyvenv.cfg.
        if (rule.folder == ".venv" && !can_stat(path / "pyvenv.cfg"))
            continue;
        if (markers_found(rule, parent))
            return &rule;
    }
    return nullptr;
}

// The components of a path, empty ones (a trailing separator) left out.
std::vector<std::string> components(const fs::path& path)
{
    // Without this, "/opt/x/" would have one component more than "/opt/x", and the count in
    // is_version_folder would be off.
    std::vector<std::string> out;
    for (const fs::path& part : path)
        if (!part.empty())
            out.push_back(part.native());
    return out;
}

bool is_version_folder(const fs::path& path, const std::vector<fs::path>& prefixes)
{
    // True only for a path exactly two components below Cellar or Caskroom. With prefix
    // /opt/homebrew the base has 4 components, counting the root; /opt/homebrew/Cellar/wget/1.21
    // has 6 and passes, /opt/homebrew/Cellar/wget has 5 and does not.
    const auto parts = components(path);
    // Components are compared as text, so Cellar/wget/.. would have the right count and yet mean
    // Cellar itself.
    if (std::ranges::find(parts, "..") != parts.end())
        return false;
    for (const fs::path& prefix : prefixes)
        for (std::string_view folder : {"Cellar", "Caskroom"}) {
            const auto base = components(prefix / folder);
            if (parts.size() == base.size() + 2 && std::equal(base.begin(), base.end(), parts.begin()))
                return true;
        }
    return false;
}

}  // namespace

const std::vector<BuildOutputRule>& build_output_rules()
{
    // Each row holds the folder name, the markers beside it, the label and the rebuild command.
    // Several rows share a folder name, so moving a row can change which label a folder gets. The
    // table is static because matching_rule returns pointers into it that find_build_outputs keeps
    // until its items are made.
    static const std::vector<BuildOutputRule> rules{
        {"target", {"Cargo.toml"}, "Rust/Cargo", "cargo build"},
        {"dist", {"package.json"}, "JS/TS bundle", "npm run build"},
        {"build", {"package.json"}, "JS/TS", "npm run build"},
        {".next", {"package.json", "next.config.js", "next.config.mjs", "next.config.ts"}, "Next.js", "next build"},
        {".nuxt", {"package.json", "nuxt.config.js", "nuxt.config.ts"}, "Nuxt", "nuxt build"},
        {".svelte-kit", {"package.json", "svelte.config.js"}, "SvelteKit", "vite build"},
        {".turbo", {"package.json", "turbo.json"}, "Turborepo cache", "turbo run build"},
        {".parcel-cache", {"package.json"}, "Parcel cache", "parcel build"},
        {".vite", {"package.json", "vite.config.js", "vite.config.ts"}, "Vite cache", "vite build"},
        {"out", {"next.config.js", "next.config.mjs", "next.config.ts"}, "Next.js export", "next build && next export"},
        {"build", {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}, "Gradle", "gradle build"},
        {".gradle", {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}, "Gradle cache", "gradle build"},
        {"target", {"pom.xml"}, "Maven", "mvn package"},
        {"build", {"CMakeLists.txt"}, "CMake", "cmake --build ."},
        {"cmake-build-debug", {"CMakeLists.txt"}, "CMake (CLion)", "cmake --build ."},
        {"cmake-build-release", {"CMakeLists.txt"}, "CMake (CLion)", "cmake --build ."},
        {"bazel-bin", {"WORKSPACE", "WORKSPACE.bazel", "MODULE.bazel"}, "Bazel", "bazel build"},
        {"bazel-out", {"WORKSPACE", "WORKSPACE.bazel", "MODULE.bazel"}, "Bazel", "bazel build"},
        {"bin", {"go.mod"}, "Go build output", "go build"},
        {"bin", {"*.csproj", "*.sln", "*.fsproj"}, ".NET build", "dotnet build"},
        {"obj", {"*.csproj", "*.sln", "*.fsproj"}, ".NET intermediate", "dotnet build"},
        {"build", {"setup.py", "pyproject.toml", "setup.cfg"}, "Python build", "python -m build"},
        {"dist", {"setup.py", "pyproject.toml", "setup.cfg"}, "Python dist", "python -m build"},
        {"_build", {"mix.exs"}, "Elixir/Mix", "mix compile"},
        {"build", {"pubspec.yaml"}, "Flutter/Dart", "flutter build"},
        {".pytest_cache", {"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt", "pytest.ini", "tox.ini"}, "pytest cache", "pytest"},
        {".mypy_cache", {"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt", "mypy.ini"}, "mypy cache", "mypy ."},
        {".ruff_cache", {"pyproject.toml", "setup.py", "requirements.txt", "ruff.toml"}, "Ruff cache", "ruff check ."},
        {".venv", {"pyproject.toml", "requirements.txt", "setup.py", "Pipfile"}, "Python virtualenv",
         "python -m venv .venv && pip install -r requirements.txt"},
        {".build", {"Package.swift"}, "Swift Package", "swift build"},
        {".dart_tool", {"pubspec.yaml"}, "Dart tool cache", "dart pub get"},
        {".angular", {"angular.json"}, "Angular cache", "ng build"},
        {".astro", {"astro.config.mjs", "astro.config.ts", "astro.config.js"}, "Astro cache", "astro build"},
        {".docusaurus", {"docusaurus.config.js", "docusaurus.config.ts"}, "Docusaurus cache", "docusaurus build"},
    };
    return rules;
}

std::optional<JunkItem> junk_item_for_path(const fs::path& path, std::string_view description, bool safe_default)
{
    if (!can_stat(path))
        return std::nullopt;
    return JunkItem{.path = path, .name = file_name_of(path), .size = safety::path_reclaimable_size(path),
                    .description = std::string(description), .safe_default = safe_default};
}

bool has_project_marker(const fs::path& folder)
{
    // The two manifests only have to exist, but "target" and "node_modules" must be folders, or
    // links to folders; a plain file called "target" marks nothing.
    return can_stat(folder / "Cargo.toml") || can_stat(folder / "package.json") || is_folder_followed(folder / "target")
        || is_folder_followed(folder / "node_modules");
}

std::vector<fs::path> find_project_roots(const fs::path& home)
{
    std::vector<fs::path> roots;
    // Compared by device and inode rather than by path, so a folder reached under two names, for
    // instance "Code" linked to "Developer", is searched once, under the name met first.
    std::vector<std::optional<std::pair<dev_t, ino_t>>> seen;  // of each root
    const auto is_root = [&](const fs::path& path) {
        const auto id = identity(path);
        return id && std::ranges::find(seen, id) != seen.end();
    };
    const auto add = [&](const fs::path& path) {
        if (is_root(path))
            return;
        seen.push_back(identity(path));
        roots.push_back(path);
    };

    // These names need no project marker; being a folder is enough. They go first, so they keep
    // their path when another entry of the home folder leads to the same place.
    for (std::string_view name : kConfiguredRoots)
        if (is_folder_followed(home / name))
            add(home / name);
    for (const std::string& name : list_names(home)) {
        const fs::path folder = home / name;
        if (name.starts_with('.') || name == "Library" || !is_folder_followed(folder) || is_root(folder))
            continue;
        if (has_project_marker(folder)) {
            add(folder);
            continue;
        }
        std::error_code ec;
        std::size_t seen = 0;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end && seen < kRootProbeEntries; it.increment(ec), ++seen) {
            const std::string entry = it->path().filename().native();
            if (!entry.starts_with('.') && is_folder_followed(it->path()) && has_project_marker(it->path())) {
                add(folder);
                break;
            }
        }
    }
    return roots;
}

std::vector<JunkItem> find_node_modules_items(const std::vector<fs::path>& roots)
{
    std::vector<fs::path> found;
    for (const fs::path& root : roots)
        walk_folders(root, kNodeModulesDepth, [&](const fs::path& path, std::string_view name, const Listing&) {
            // Packages nested in this folder count towards its size, so entering it would list the
            // same bytes twice.
            if (name == "node_modules") {
                found.push_back(path);
                return false;
            }
            return enters_by_hidden_rule(name);
        });
    sort_unique(found);
    const auto sizes = reclaimable_sizes(found);
    std::vector<JunkItem> items;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Applied after measuring, since the size is not known during the walk.
        if (sizes[i] < kNodeModulesMinimum)
            continue;
        const fs::path project = found[i].parent_path();
        const std::string shown = project.empty() ? "?" : file_name_lossy(project);
        // Only the wording depends on this; neither kind is selected by default.
        const bool orphaned = project.empty() || !can_stat(project / "package.json");
        std::string description = orphaned ? "Orphaned node_modules (no package.json beside \"" + shown + "\")"
                                           : "node_modules in \"" + shown + "\" \u2014 reinstallable with npm install";
        items.push_back(JunkItem{.path = found[i], .name = file_name_of(found[i]), .size = sizes[i],
                                 .description = std::move(description), .safe_default = false});
    }
    return items;
}

std::vector<JunkItem> find_xcode_dev_items(const fs::path& home)
{
    const fs::path xcode = home / "Library/Developer/Xcode";
    // Each of the three lists is sorted by size on its own and then appended, so the result runs
    // by size within a group, not overall. Archives differ in two ways: only entries that lead to
    // folders count, and they start unselected.
    std::vector<JunkItem> items = listed_entries(xcode / "DerivedData", false,
        "Xcode DerivedData \u2014 build intermediates & index (rebuilt on next build)", true);
    auto support = listed_entries(xcode / "iOS DeviceSupport", false,
        "iOS DeviceSupport \u2014 debug symbols for an attached device OS version", true);
    auto archives = listed_entries(xcode / "Archives", true,
        "Xcode archive \u2014 a saved build/dSYMs; keep if you may still ship or symbolicate it", false);
    std::ranges::move(support, std::back_inserter(items));
    std::ranges::move(archives, std::back_inserter(items));
    return items;
}

std::vector<JunkItem> find_bytecode_caches(const fs::path& home)
{
    std::vector<JunkItem> items;
    // Covers the home folder without project markers and has no minimum size, so even a tiny cache
    // becomes a row. Each cache is measured as it is met, not in a parallel pass afterwards.
    walk_folders(home, kBytecodeDepth, [&](const fs::path& path, std::string_view name, const Listing&) {
        // Bytecode caches inside node_modules are left out, which also spares the walk those large
        // trees.
        if (name == "node_modules")
            return false;
        if (name == "__pycache__") {
            if (auto item = junk_item_for_path(path, "Python compiled bytecode cache (__pycache__, regenerated on import)", true))
                items.push_back(std::move(*item));
            return false;
        }
        return enters_by_hidden_rule(name);
    });
    return items;
}

std::optional<fs::path> find_brew(const std::vector<fs::path>& prefixes)
{
    // The first prefix that has the program wins, so the order of `prefixes` matters.
    for (const fs::path& prefix : prefixes)
        if (can_stat(prefix / "bin/brew"))
            return prefix / "bin/brew";
    return std::nullopt;
}

std::vector<fs::path> parse_brew_cleanup_dry_run(std::string_view output, const std::vector<fs::path>& prefixes)
{
    constexpr std::string_view kLead = "Would remove: ";
    std::vector<fs::path> paths;
    for (const std::string_view raw : core::split_lines(output)) {
        const std::string_view line = core::trim_white_space(raw);
        if (!line.starts_with(kLead))
            continue;
        std::string_view rest = line.substr(kLead.size());
        // Cuts at the last " (", where the size note begins: "Would remove:
        // /opt/homebrew/Cellar/wget/1.21 (91 files, 4MB)" leaves /opt/homebrew/Cellar/wget/1.21.
        // An earlier " (" inside the path survives, and a line without one is used whole.
        if (const std::size_t cut = rest.rfind(" ("); cut != std::string_view::npos)
            rest = rest.substr(0, cut);
        const fs::path path(core::trim_white_space(rest));
        // The dry run's text is not taken at its word: a path of another shape, such as a
        // downloaded archive in a cache, is dropped here.
        if (is_version_folder(path, prefixes))
            paths.push_back(path);
    }
    return paths;
}

std::vector<JunkItem> find_old_brew_versions(const std::vector<fs::path>& prefixes)
{
    const auto brew = find_brew(prefixes);
    if (!brew)
        return {};
    const auto output = core::run_capture(brew->native(), {"cleanup", "-n"}, kBrewTimeoutSecs);
    // No output to read means no items, not an error for the caller.
    if (!output)
        return {};
    std::vector<JunkItem> items;
    for (const fs::path& path : parse_brew_cleanup_dry_run(*output, prefixes)) {
        // The text may name something that is gone or is a link by now; only a real folder goes
        // on.
        if (!is_folder_not_followed(path))
            continue;
        // The parent folder is the package: Cellar/wget/1.21 reads "Old version of wget (1.21)".
        const std::string package = path.has_parent_path() ? file_name_lossy(path.parent_path()) : std::string();
        const std::string description = "Old version of " + package + " (" + file_name_lossy(path) + "); a newer one is installed";
        if (auto item = junk_item_for_path(path, description, true))
            items.push_back(std::move(*item));
    }
    return items;
}

std::vector<JunkItem> find_build_outputs(const std::vector<fs::path>& roots)
{
    struct Found {
        fs::path path;
        const BuildOutputRule* rule;
    };
    std::vector<Found> found;
    for (const fs::path& root : roots)
        walk_folders(root, kBuildOutputDepth, [&](const fs::path& path, std::string_view name, const Listing& parent) {
            if (name == "node_modules")
                return false;
            if (const BuildOutputRule* rule = matching_rule(path, name, parent)) {
                // The rule found now is kept with the path, because the parent's listing it was
                // matched against is gone when the items are built.
                found.push_back({path, rule});
                return false;
            }
            return enters_by_hidden_rule(name);
        });
    // Brings equal paths together so that the erase below can drop the repeats.
    std::ranges::stable_sort(found, [](const Found& a, const Found& b) { return path_less(a.path, b.path); });
    found.erase(std::unique(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path == b.path; }), found.end());

    std::vector<std::uint64_t> sizes(found.size());
    // Not vector<bool>: that packs several flags into one word, and tasks writing neighbouring
    // flags at once would race. With char each task has its own element.
    std::vector<char> offered(found.size());
    tbb::parallel_for(std::size_t{0}, found.size(), [&](std::size_t i) {
        sizes[i] = safety::path_reclaimable_size(found[i].path);
        // A hard-linked tree frees little but may still hold much: its allocated size counts too.
        const bool large = sizes[i] >= kBuildOutputMinimum || safety::allocated_size(found[i].path) >= kBuildOutputMinimum;
        // A repository kept in a build folder (a published copy, a bare backup) is not output
        // the build makes again; it may be the only copy of its history.
        offered[i] = large && !storage::holds_repository(found[i].path);
    });
    std::vector<JunkItem> items;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // A row keeps the reclaimable size even when the allocated size qualified it, so a tree
        // that frees 3 MiB but occupies 40 MiB is offered and shown as 3 MiB.
        if (!offered[i])
            continue;
        const BuildOutputRule& rule = *found[i].rule;
        const fs::path parent_name = found[i].path.parent_path().filename();
        // A parent without a usable name falls back to the rule's folder: shop/dist is shown as
        // "shop/dist", but "dist" with no parent as "dist/dist".
        const bool ordinary = !parent_name.empty() && parent_name != "." && parent_name != "..";
        const std::string project = ordinary ? parent_name.native() : std::string(rule.folder);
        // Rows start selected except for ".venv", which the user has to pick.
        items.push_back(JunkItem{.path = found[i].path,
                                 .name = project + "/" + std::string(rule.folder),
                                 .size = sizes[i],
                                 .description = std::string(rule.label) + " build output \u2014 fully regenerated by `" + std::string(rule.command) + "`",
                                 .safe_default = rule.folder != ".venv"});
    }
    return items;
}

}  // namespace brisklane::junk
