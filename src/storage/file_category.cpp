/*
 * Sorts paths by their text alone: which category a file belongs to, and whether a path is a
 * system, pseudo, skipped or user-protected one. The constant tables hold the names, and small
 * helpers do the matching in different ways: whole names, whole paths below a system root,
 * fragments anywhere, or prefixes. System paths are first cut down to what follows `system_root`,
 * so the same tables serve a tree that is mounted elsewhere. User-protected paths are compared
 * component by component after case folding, whereas the fixed tables need the exact letter case.
 */
#include "storage/file_category.h"

#include <algorithm>
#include <array>
#include <utility>

#include "safety/path_guard.h"
#include "safety/protected_paths.h"
#include "core/text.h"

namespace brisklane::storage {
namespace {

// Changes only A to Z, independent of the locale. Bytes of multi-byte UTF-8 characters pass
// through unchanged.
constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered while comparing, so a capital A to Z in `lower_needle` could never match.
bool contains_ascii_ci(std::string_view text, std::string_view lower_needle) noexcept
{
    return std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(),
               [](char a, char b) { return ascii_lower(a) == b; })
        != text.end();
}

bool ends_with_ascii_ci(std::string_view text, std::string_view lower_suffix) noexcept
{
    // The length test must come first; without it the start position could lie before the
    // beginning of `text`. The suffix is the first range, which is why the comparison takes its
    // arguments the other way round.
    return text.size() >= lower_suffix.size()
        && std::equal(lower_suffix.begin(), lower_suffix.end(), text.end() - static_cast<std::ptrdiff_t>(lower_suffix.size()),
            [](char b, char a) { return ascii_lower(a) == b; });
}

// The last named component: trailing separators and "." components are not names; ".." and the
// root have none (empty result).
std::string_view last_name(std::string_view path) noexcept
{
    // For "/a/b.txt/./" the first pass strips the slash and finds ".", the path is cut to
    // "/a/b.txt", and the second pass returns "b.txt". Each further pass works on a shorter path,
    // so the loop ends.
    for (;;) {
        while (!path.empty() && path.back() == '/')
            path.remove_suffix(1);
        const auto slash = path.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // A "." with no slash before it has nothing left to fall back on, so it ends the loop and
        // gives an empty name.
        if (name != "." || slash == std::string_view::npos)
            return name == "." || name == ".." ? std::string_view() : name;
        path = path.substr(0, slash);
    }
}

// The extension is written without its dot and in lower case, because classify_file lowers the
// file's extension before comparing it.
struct ExtensionRow {
    std::string_view extension;
    FileCategory category;
};

// Model weights and databases count as archives: large opaque blobs the user moves as a whole.
constexpr std::array kExtensions = std::to_array<ExtensionRow>({
    {"mp4", FileCategory::Video}, {"mov", FileCategory::Video}, {"mkv", FileCategory::Video},
    {"avi", FileCategory::Video}, {"wmv", FileCategory::Video}, {"flv", FileCategory::Video},
    {"m4v", FileCategory::Video}, {"mpg", FileCategory::Video}, {"webm", FileCategory::Video},
    {"mpeg", FileCategory::Video},
    {"mp3", FileCategory::Audio}, {"wav", FileCategory::Audio}, {"aac", FileCategory::Audio},
    {"ogg", FileCategory::Audio}, {"m4a", FileCategory::Audio}, {"flac", FileCategory::Audio},
    {"aiff", FileCategory::Audio}, {"alac", FileCategory::Audio},
    {"jpg", FileCategory::Image}, {"png", FileCategory::Image}, {"gif", FileCategory::Image},
    {"bmp", FileCategory::Image}, {"svg", FileCategory::Image}, {"raw", FileCategory::Image},
    {"jpeg", FileCategory::Image}, {"tiff", FileCategory::Image}, {"heic", FileCategory::Image},
    {"webp", FileCategory::Image},
    {"7z", FileCategory::Archive}, {"gz", FileCategory::Archive}, {"xz", FileCategory::Archive},
    {"zip", FileCategory::Archive}, {"rar", FileCategory::Archive}, {"tar", FileCategory::Archive},
    {"bz2", FileCategory::Archive}, {"dmg", FileCategory::Archive}, {"pkg", FileCategory::Archive},
    {"iso", FileCategory::Archive}, {"pt", FileCategory::Archive}, {"db", FileCategory::Archive},
    {"bin", FileCategory::Archive}, {"pth", FileCategory::Archive}, {"gguf", FileCategory::Archive},
    {"ggml", FileCategory::Archive}, {"onnx", FileCategory::Archive}, {"ckpt", FileCategory::Archive},
    {"sqlite", FileCategory::Archive}, {"sqlite3", FileCategory::Archive}, {"safetensors", FileCategory::Archive},
    {"app", FileCategory::Application},
    {"md", FileCategory::Document}, {"pdf", FileCategory::Document}, {"doc", FileCategory::Document},
    {"xls", FileCategory::Document}, {"ppt", FileCategory::Document}, {"txt", FileCategory::Document},
    {"rtf", FileCategory::Document}, {"csv", FileCategory::Document}, {"key", FileCategory::Document},
    {"docx", FileCategory::Document}, {"xlsx", FileCategory::Document}, {"pptx", FileCategory::Document},
    {"pages", FileCategory::Document}, {"numbers", FileCategory::Document},
    {"h", FileCategory::Code}, {"c", FileCategory::Code}, {"rs", FileCategory::Code},
    {"js", FileCategory::Code}, {"ts", FileCategory::Code}, {"py", FileCategory::Code},
    {"go", FileCategory::Code}, {"rb", FileCategory::Code}, {"tsx", FileCategory::Code},
    {"jsx", FileCategory::Code}, {"cpp", FileCategory::Code}, {"hpp", FileCategory::Code},
    {"yml", FileCategory::Code}, {"css", FileCategory::Code}, {"java", FileCategory::Code},
    {"json", FileCategory::Code}, {"yaml", FileCategory::Code}, {"toml", FileCategory::Code},
    {"html", FileCategory::Code}, {"swift", FileCategory::Code},
});
// Also the size of the buffer in classify_file. It must be raised when a longer extension joins
// the table, since anything longer is answered with Other before the table is searched.
constexpr std::size_t kLongestExtension = 11;  // "safetensors"

// Compared with a folder's bare name, not its path, and with exact letter case.
constexpr std::array<std::string_view, 11> kSpecialFolders = {".vol", ".Trashes", ".fseventsd", ".MobileBackups",
    ".Spotlight-V100", ".TemporaryItems", ".MobileBackups.trash", ".DocumentRevisions-V100",
    ".PKInstallSandboxManager", ".PreviousSystemInformation", ".PKInstallSandboxManager-SystemSoftware"};

// The carriage return belongs to the name of the Finder's custom icon file; a plain "Icon" does
// not match.
constexpr std::array<std::string_view, 5> kFinderFiles = {
    "Icon\r", ".DS_Store", ".localized", ".VolumeIcon.icns", ".com.apple.timemachine.donotpresent"};

// The macOS table without "/home", plus the Linux pseudo and system file systems.
constexpr std::array<std::string_view, 23> kExcludedSystemPaths = {"/dev", "/net", "/bin", "/usr", "/.vol",
    "/sbin", "/cores", "/var/vm", "/System", "/Volumes", "/private/var/vm", "/System/Volumes/VM",
    "/System/Volumes/Data", "/System/Volumes/xarts", "/System/Volumes/Update", "/System/Volumes/Preboot",
    "/System/Volumes/Hardware", "/System/Volumes/Recovery", "/System/Volumes/iSCPreboot",
    "/proc", "/sys", "/run", "/boot"};

// Each of these is also in kExcludedSystemPaths, so both questions answer yes for "/usr"; a caller
// has to ask both to tell it from a path that stays excluded.
constexpr std::array<std::string_view, 7> kReadmittedSystemPaths = {"/usr", "/bin", "/sbin", "/System",
    "/System/Volumes/VM", "/System/Volumes/Preboot", "/System/Volumes/Recovery"};

// Compared with the first component only, so everything below these folders is covered too.
constexpr std::array<std::string_view, 3> kPseudoFileSystems = {"proc", "sys", "dev"};

// Found anywhere in the path. The closing slash limits a match to things inside the folder:
// ".app/Contents/" matches "/Applications/X.app/Contents/Info.plist" but not "/Applications/X.app"
// itself.
constexpr std::array<std::string_view, 35> kSkippedFragments = {"/System/", "/Contents/_CodeSignature/",
    ".app/Contents/", ".framework/", ".bundle/Contents/", "/Library/Frameworks/", "/System/Library/",
    "/Library/Caches/", "/.Trash/", "/private/var/folders/", "/Contents/MacOS/", "/Contents/Resources/",
    "/Contents/Frameworks/", "/Contents/PlugIns/", "/Contents/Library/", "/Contents/SharedSupport/",
    "/Library/Developer/CoreSimulator/", "/Library/Developer/Xcode/", "/Library/Containers/",
    "/Library/Group Containers/", "/Library/Application Support/", "/Library/Metadata/", "/Library/Mail/",
    "/Library/Messages/", "/Library/Biome/", ".photoslibrary/", ".photolibrary/", ".aplibrary/",
    ".musiclibrary/", ".tvlibrary/", ".imovielibrary/", ".fcpbundle/", ".lrdata/", ".logicx/", ".xcarchive/"};

// Kept apart from the fragments because these count only at the start of the path: "/bin/ls" is
// skipped, while "/home/a/bin/tool" is not.
constexpr std::array<std::string_view, 6> kSkippedPrefixes = {
    "/usr/bin/", "/usr/sbin/", "/usr/lib/", "/usr/libexec/", "/bin/", "/sbin/"};

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view value) noexcept
{
    return std::find(table.begin(), table.end(), value) != table.end();
}

// `path` as seen from `system_root`: the rest after the root, starting with "/"; nothing when
// the path does not lie below the root.
std::optional<std::string_view> below_system_root(std::string_view path, std::string_view system_root) noexcept
{
    // Trailing slashes go, but a lone "/" is kept for the next test.
    while (system_root.size() > 1 && system_root.back() == '/')
        system_root.remove_suffix(1);
    // The general test below would look for a second slash right after the root, so "/" needs its
    // own answer.
    if (system_root == "/")
        return path.starts_with('/') ? std::optional(path) : std::nullopt;
    // The character after the root must be a slash. With the root "/mnt/disk", "/mnt/disk/usr"
    // gives "/usr", while "/mnt/disk2/usr" and "/mnt/disk" itself give nothing.
    if (!path.starts_with(system_root) || path.size() <= system_root.size() || path[system_root.size()] != '/')
        return std::nullopt;
    return path.substr(system_root.size());
}

// The whole rest must equal a table entry: "/usr" matches, "/usr/lib" and "/usr/" do not. The path
// is compared as given, without normalising, and one that is not valid UTF-8 never matches.
template <std::size_t N>
bool in_system_table(const std::array<std::string_view, N>& table, std::string_view path, std::string_view system_root)
{
    if (!core::is_valid_utf8(path))
        return false;
    const auto rest = below_system_root(path, system_root);
    return rest && in_table(table, *rest);
}

}  // namespace

std::string_view category_name(FileCategory category) noexcept
{
    // The value of the enumerator is the index, so the names must stand in the order of
    // FileCategory, and a new category needs its name at the same place.
    static constexpr std::array<std::string_view, 10> names = {
        "directory", "video", "audio", "image", "archive", "application", "cache", "document", "code", "other"};
    return names[static_cast<std::size_t>(category)];
}

FileCategory classify_file(std::string_view path) noexcept
{
    // Comes before the extension, so "/home/a/Caches/clip.mp4" is Cache and not Video. The slashes
    // on both sides require a whole folder name.
    if (contains_ascii_ci(path, "/caches/") || contains_ascii_ci(path, "/cache/") || ends_with_ascii_ci(path, ".log"))
        return FileCategory::Cache;
    const std::string_view name = last_name(path);
    const auto dot = name.rfind('.');
    // A dot at the very start marks a hidden file and not an extension, so ".bashrc" is Other.
    if (name.empty() || dot == std::string_view::npos || dot == 0)
        return FileCategory::Other;
    // Only the part after the last dot counts: "a.tar.gz" is looked up as "gz". A name that ends
    // in a dot leaves an empty extension.
    const std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > kLongestExtension)
        return FileCategory::Other;
    // A fixed buffer avoids an allocation in this noexcept function. The length test above is what
    // keeps the copy within it; "PNG" becomes "png" and is found as Image.
    std::array<char, kLongestExtension> lowered{};
    std::transform(extension.begin(), extension.end(), lowered.begin(), ascii_lower);
    const std::string_view key(lowered.data(), extension.size());
    for (const ExtensionRow& row : kExtensions)
        if (row.extension == key)
            return row.category;
    return FileCategory::Other;
}

bool is_special_system_folder(std::string_view name) noexcept { return in_table(kSpecialFolders, name); }

bool is_finder_metadata_file(std::string_view name) noexcept { return in_table(kFinderFiles, name); }

bool is_excluded_system_path(std::string_view path, std::string_view system_root)
{
    return in_system_table(kExcludedSystemPaths, path, system_root);
}

bool is_readmitted_system_path(std::string_view path, std::string_view system_root)
{
    return in_system_table(kReadmittedSystemPaths, path, system_root);
}

// Unlike the two questions above, this one normalises the path first and covers the whole tree
// below each name, not just the folder itself.
bool is_pseudo_file_system_path(const std::filesystem::path& path, std::string_view system_root)
{
    const std::string normal = safety::normalize_path(path).string();
    const auto rest = below_system_root(normal, system_root);
    if (!rest)
        return false;
    // The rest always starts with a slash, so reading from position 1 is valid. "/proc/1/maps" has
    // its next slash at 5, which gives the 4 characters "proc"; for "/proc" there is none, and
    // substr stops at the end of the text.
    const std::string_view first = rest->substr(1, rest->find('/', 1) - 1);
    return in_table(kPseudoFileSystems, first);
}

bool is_skipped_file(std::string_view path, std::string_view name) noexcept
{
    // Tested before the UTF-8 check, so a metadata file is skipped even when its folder's name is
    // not valid UTF-8. Any other file with such a path is not skipped.
    if (is_finder_metadata_file(name))
        return true;
    if (!core::is_valid_utf8(path))
        return false;
    for (const std::string_view fragment : kSkippedFragments)
        if (path.find(fragment) != std::string_view::npos)
            return true;
    return std::any_of(kSkippedPrefixes.begin(), kSkippedPrefixes.end(),
        [path](std::string_view prefix) { return path.starts_with(prefix); });
}

// Empty parts and "." are dropped, so "/Users//a/./b" has three components. A leading slash leaves
// no trace in the result, and ".." is kept as an ordinary component.
std::vector<std::string> folded_components(std::string_view path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash find returns npos, and min turns that into the end of the text;
        // the next start then lies beyond the size and ends the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            components.push_back(safety::fold_case_nfc(part));
        start = end + 1;
    }
    return components;
}

bool path_starts_with_any(std::string_view path, std::span<const std::string> prefixes)
{
    if (prefixes.empty())
        return false;
    // Compared separately because the components no longer show it: "/a/b" and "a/b" would
    // otherwise look alike.
    const bool absolute = path.starts_with('/');
    const std::vector<std::string> components = folded_components(path);
    for (const std::string& prefix : prefixes) {
        if (prefix.empty() || prefix.starts_with('/') != absolute)
            continue;
        // An absolute prefix without components, such as "/", matches every absolute path.
        const std::vector<std::string> wanted = folded_components(prefix);
        // Whole components are compared, so "/a/b" covers "/a/b" and "/a/b/c" but not "/a/bc". The
        // size test must come first, or std::equal would read past the end of `components`.
        if (wanted.size() <= components.size() && std::equal(wanted.begin(), wanted.end(), components.begin()))
            return true;
    }
    return false;
}

bool is_user_protected_path(std::string_view path)
{
    const auto list = safety::user_protected_paths();
    // Two layers have to hold a value before the list can be read; if either is empty the answer
    // is no.
    if (!list || !*list)
        return false;
    // The temporary string lives until the call has returned, so the view made from it stays valid
    // throughout the comparison.
    return path_starts_with_any(safety::normalize_path(path).string(), **list);
}

}  // namespace brisklane::storage
