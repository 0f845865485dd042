#include "safety/path_guard.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/app_paths.h"
#include "safety/protected_paths.h"
#include "core/text.h"

namespace brisklane::safety {
namespace {

namespace fs = std::filesystem;
using Kind = ProtectedReason::Kind;

// A path cut into its components: names, and the leading ".." of a relative path. Empty
// components (repeated or trailing separators) and "." are not components.
struct Parts {
    bool absolute = false;
    std::vector<std::string> names;
};

// The guard splits every path it judges several times, so the names go straight into the
// result, which holds as many as the text has separators at most.
Parts split(std::string_view text)
{
    Parts parts;
    parts.absolute = !text.empty() && text.front() == '/';
    parts.names.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')) + 1);
    while (!text.empty()) {
        const auto slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        if (!name.empty() && name != ".")
            parts.names.emplace_back(name);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    return parts;
}

std::string join(const Parts& parts, std::size_t count)
{
    std::string text = parts.absolute ? "/" : "";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += '/';
        text += parts.names[i];
    }
    return text;
}

// The tables compare paths in this form; the written components are kept for the texts a
// reason carries and for the case-sensitive chat-media rule.
using Folded = FoldedPath;

Folded fold(Parts parts)
{
    Folded out{parts.absolute, std::move(parts.names), {}};
    out.folded.reserve(out.written.size());
    for (const auto& name : out.written)
        out.folded.push_back(fold_case_nfc(name));
    return out;
}

Folded fold(const fs::path& path) { return fold(split(path.native())); }

bool same(const Folded& a, const Folded& b) { return a.folded.size() == b.folded.size() && folded_starts_with(a, b); }

std::string text_of(const Folded& path) { return core::lossy_utf8(join(Parts{path.absolute, path.written}, path.written.size())); }

// Whether `rest` starts with the components of `entry`.
bool starts_with(std::span<const std::string> rest, std::span<const std::string> entry)
{
    if (rest.size() < entry.size())
        return false;
    for (std::size_t i = 0; i < entry.size(); ++i)
        if (rest[i] != entry[i])
            return false;
    return true;
}

// A table entry below the home folder: its text and its folded components.
struct HomeEntry {
    std::string_view text;
    std::vector<std::string> folded;
};

std::vector<HomeEntry> home_entries(std::initializer_list<std::string_view> texts)
{
    std::vector<HomeEntry> entries;
    for (const auto text : texts)
        entries.push_back({text, fold(split(text)).folded});
    return entries;
}

// Standard home folders: protected by equality, their contents may be cleaned.
const std::vector<HomeEntry>& standard_home_folders()
{
    static const auto entries = home_entries({
        "Desktop", "Documents", "Downloads", "Pictures", "Movies", "Music", "Applications", "Public",
        "Library/Mobile Documents", "Library/Application Support", "Library/Caches", "Library/Containers",
        "Library/Preferences", ".cargo", ".gradle", ".rustup", ".m2", ".android", "go", "Library/Caches/JetBrains",
        "Library/Application Support/Code/User", "Library/Application Support/Code - Insiders/User",
        // Their Linux counterparts: the XDG folders themselves, the editors' settings folders.
        ".config", ".cache", ".config/Code/User", ".config/Code - Insiders/User",
    });
    return entries;
}

// A Firefox profile on Linux is a folder directly in ~/.mozilla/firefox, named at random: the
// folder itself is the user's browser, only what lies in it may go.
bool is_firefox_profile(std::span<const std::string> rest)
{
    return rest.size() == 3 && rest[0] == ".mozilla" && rest[1] == "firefox";
}

constexpr std::string_view kGroupContainers = "Library/Group Containers";

// Key stores, credentials and tool settings below the home folder: the tree, its contents and
// every ancestor of it.
const std::vector<HomeEntry>& protected_home_trees()
{
    static const auto entries = home_entries({
        "Library/Keychains", kGroupContainers, "Library/CoreFollowUp", "Library/IdentityServices",
        "Library/Accounts", "Library/Autosave Information", "Library/Cookies", ".ssh", ".gnupg", ".cargo/bin",
        ".cargo/config", ".cargo/config.toml", ".cargo/credentials", ".cargo/credentials.toml", ".rustup/toolchains",
        ".gradle/gradle.properties", ".gradle/init.d", ".gradle/wrapper", ".m2/settings.xml",
        ".m2/settings-security.xml", ".android/debug.keystore", ".android/adbkey", ".android/adbkey.pub", "go/bin",
        "go/src", "Library/Application Support/Code/User/settings.json",
        "Library/Application Support/Code/User/keybindings.json", "Library/Application Support/Code/User/snippets",
        "Library/Application Support/Code/User/profiles",
        "Library/Application Support/Code - Insiders/User/settings.json",
        "Library/Application Support/Code - Insiders/User/keybindings.json",
        "Library/Application Support/Code - Insiders/User/snippets",
        "Library/Application Support/com.brisklane.app",  // our own data folder
        // Linux: our own data folder and logs at their default places, the desktop's key store, the certificate database, Firefox's list of profiles
        // (which also keeps ~/.mozilla and ~/.mozilla/firefox whole) and the editors' settings.
        ".local/share/brisklane", ".local/state/brisklane", ".local/share/keyrings", ".pki", ".mozilla/firefox/profiles.ini", ".mozilla/firefox/installs.ini",
        ".config/Code/User/settings.json", ".config/Code/User/keybindings.json", ".config/Code/User/snippets",
        ".config/Code/User/profiles", ".config/Code - Insiders/User/settings.json",
        ".config/Code - Insiders/User/keybindings.json", ".config/Code - Insiders/User/snippets",
    });
    return entries;
}

constexpr std::string_view kManagedNames[] = {
    "com.apple.passd", "com.apple.campo", "com.apple.proactive.eventtracker", "com.apple.chrono",
    "com.apple.appstoreagent", "familycircled", "com.apple.homekit", "com.apple.homed", "cloudkit",
    "com.apple.cloudkit", "com.apple.safari", "com.apple.safari.safebrowsing", "com.apple.containermanagerd",
    "com.apple.ap.adprivacyd", "com.apple.icloud.searchpartyd", "com.apple.siri", "com.apple.assistant",
    "com.apple.assistantd", "com.apple.parsecd", "com.apple.knowledge-agent", "com.apple.duetexpertd",
    "com.apple.coreduetd", "com.apple.suggestd", "com.apple.routined", "com.apple.chronod", "com.apple.tipsd",
    "com.apple.familycircled",
};
constexpr std::string_view kManagedPrefix = "com.apple.safari.";

// Chat apps keep one folder per chat (or account) of downloaded media inside their group
// container; exactly that folder may be cleaned, nothing above or below it. `names` are the
// written components after the home folder's; the match is case-sensitive on purpose.
}  // namespace

bool is_chat_media_folder(std::span<const std::string> names)
{
    if (names.size() < 2 || names[0] != "Library" || names[1] != "Group Containers")
        return false;
    if (names.size() == 6)
        return names[2] == "group.net.whatsapp.WhatsApp.shared" && names[3] == "Message" && names[4] == "Media";
    if (names.size() == 7)
        return names[2].ends_with(".ru.keepcoder.Telegram") && names[3] == "appstore"
            && names[4].starts_with("account-") && names[5] == "postbox" && names[6] == "media";
    return false;
}

namespace {

// Rule 3 for one home folder: the home itself, its standard folders and its protected trees.
std::optional<ProtectedReason> home_rules(const Folded& path, const Folded& home)
{
    if (folded_starts_with(home, path))
        return ProtectedReason{Kind::HomeOrAncestor, text_of(path)};
    if (!folded_starts_with(path, home))
        return std::nullopt;

    const std::span<const std::string> rest = std::span(path.folded).subspan(home.folded.size());
    if (rest.size() == 1 && rest[0] == "library")
        return ProtectedReason{Kind::HomeOrAncestor, text_of(path)};
    for (const auto& entry : standard_home_folders())
        if (rest.size() == entry.folded.size() && starts_with(rest, entry.folded))
            return ProtectedReason{Kind::HomeFolder, core::lossy_utf8(text_of(home) + "/" + std::string(entry.text))};
    for (const auto& entry : protected_home_trees()) {
        if (starts_with(entry.folded, rest))
            return ProtectedReason{Kind::ProtectedTree, text_of(path)};
        if (!starts_with(rest, entry.folded))
            continue;
        const auto written = std::span(path.written).subspan(home.folded.size());
        if (entry.text == kGroupContainers && is_chat_media_folder(written))
            continue;
        return ProtectedReason{Kind::ProtectedTree, core::lossy_utf8(text_of(home) + "/" + std::string(entry.text))};
    }
    if (is_firefox_profile(rest))
        return ProtectedReason{Kind::HomeFolder, text_of(path)};
    return std::nullopt;
}

const icu::Normalizer2* normalizer(bool compose)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance
        = compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
}

// The fixed tables in comparison form. The default tables are folded once for the process; a
// table a caller passes (tests point them into a temporary tree) is folded for its call.
struct FoldedLocations {
    std::vector<Folded> critical;
    std::vector<Folded> subtrees;
};

FoldedLocations fold_locations(const SystemLocations& system)
{
    FoldedLocations out;
    for (const auto& entry : system.critical)
        out.critical.push_back(fold(split(entry)));
    for (const auto& entry : system.system_subtrees)
        out.subtrees.push_back(fold(split(entry)));
    return out;
}

bool is_managed_folded(std::string_view folded)
{
    if (folded.starts_with(kManagedPrefix))
        return true;
    for (const auto managed : kManagedNames)
        if (folded == managed)
            return true;
    return false;
}

// `text` with every symbolic link followed, into a buffer on the stack: the guard runs once per
// cleaned item, and a fresh heap buffer of the longest path for each lookup adds up.
std::optional<fs::path> real_path_of(const char* text)
{
    char resolved[PATH_MAX];
    if (::realpath(text, resolved) == nullptr)
        return std::nullopt;
    return fs::path(resolved);
}

// The password database's home of this user, looked up once: a lookup reads and parses the
// database on every call, and the answer does not change while the process runs.
const std::optional<fs::path>& password_home()
{
    static const std::optional<fs::path> home = core::password_home_dir();
    return home;
}

std::vector<fs::path> canonical_of(std::vector<fs::path> homes)
{
    for (auto& home : homes) {
        if (auto resolved = real_path_of(home.c_str()))
            home = std::move(*resolved);
    }
    return homes;
}

bool is_ascii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

std::string fold_case_nfc(std::string_view text)
{
    if (is_ascii(text)) {
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    const std::string valid = core::lossy_utf8(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    // Canonical caseless matching: decompose, fold, then compose so equal names get equal bytes.
    static const icu::Normalizer2* const nfd = normalizer(false);
    static const icu::Normalizer2* const nfc = normalizer(true);
    UErrorCode status = U_ZERO_ERROR;
    if (nfd != nullptr)
        unicode = nfd->normalize(unicode, status);
    unicode.foldCase();
    if (nfc != nullptr && U_SUCCESS(status))
        unicode = nfc->normalize(unicode, status);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

const SystemLocations& default_system_locations()
{
    // The macOS entries, then the Linux system roots in the same roles. /home is protected like
    // /Users, by equality only: the user's files below it are real cleaning targets.
    static const SystemLocations locations{
        .critical = {"/Applications", "/Library", "/Users", "/private", "/var", "/opt", "/Volumes", "/tmp",
                     "/home", "/root", "/mnt", "/media"},
        .system_subtrees = {"/System", "/Library/Apple", "/private/var/db", "/private/var/folders", "/usr", "/bin",
                            "/sbin", "/cores", "/.vol", "/dev", "/Volumes/Recovery", "/etc", "/private/etc",
                            "/Library/Keychains", "/proc", "/sys", "/run", "/boot", "/lib", "/lib32", "/lib64",
                            "/libx32", "/srv", "/snap", "/var/lib", "/var/log", "/var/spool"},
    };
    return locations;
}

std::vector<std::string_view> path_components(std::string_view text)
{
    std::vector<std::string_view> names;
    while (!text.empty()) {
        const auto slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        if (!name.empty() && name != ".")
            names.push_back(name);
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    return names;
}

fs::path normalize_path(const fs::path& path)
{
    Parts parts = split(path.native());
    std::vector<std::string> out;
    for (auto& name : parts.names) {
        if (name == ".." && !out.empty() && out.back() != "..")
            out.pop_back();
        else
            out.push_back(std::move(name));
    }
    // A ".." right after the root stays, and so does the root of "/..".
    const std::size_t count = out.size();
    parts.names = std::move(out);
    return join(parts, count);
}

namespace {

// realpath of a folder text, asked of the kernel once per text when `folders` keeps the answers.
std::optional<fs::path> folder_real_path(const std::string& text, ResolvedFolders* folders)
{
    if (folders == nullptr)
        return real_path_of(text.c_str());
    auto [it, inserted] = folders->try_emplace(text, std::nullopt);
    if (inserted)
        it->second = real_path_of(text.c_str());
    return it->second;
}

std::optional<fs::path> resolve_real_path(const fs::path& path, ResolvedFolders* folders)
{
    Parts parts = split(path.native());
    if (parts.names.empty() || parts.names.back() == "..")
        return std::nullopt;
    const std::string last = std::move(parts.names.back());
    parts.names.pop_back();

    std::vector<std::string> remembered;  // components below the deepest existing folder, innermost first
    fs::path real;
    while (true) {
        std::string parent = join(parts, parts.names.size());
        if (parent.empty())
            // A relative path lies where the working folder is. One character assigned: g++ 12
            // warns of an unbounded memcpy in `parent = "."`, a false positive.
            parent.assign(1, '.');
        if (auto resolved = folder_real_path(parent, folders)) {
            real = std::move(*resolved);
            break;
        }
        if (parts.names.empty() || parts.names.back() == "..")
            return std::nullopt;
        remembered.push_back(std::move(parts.names.back()));
        parts.names.pop_back();
    }
    for (auto it = remembered.rbegin(); it != remembered.rend(); ++it)
        real /= *it;
    return real / last;
}

}  // namespace

std::optional<fs::path> resolve_real_path(const fs::path& path) { return resolve_real_path(path, nullptr); }

bool path_starts_with_ci(const fs::path& path, const fs::path& prefix)
{
    return folded_starts_with(fold(path), fold(prefix));
}

FoldedPath fold_path(std::string_view text) { return fold(split(text)); }

bool folded_starts_with(const FoldedPath& path, const FoldedPath& prefix)
{
    if (path.absolute != prefix.absolute || path.folded.size() < prefix.folded.size())
        return false;
    for (std::size_t i = 0; i < prefix.folded.size(); ++i)
        if (path.folded[i] != prefix.folded[i])
            return false;
    return true;
}

bool is_system_managed_name(std::string_view name)
{
    return is_managed_folded(fold_case_nfc(name));
}

std::vector<fs::path> guard_homes()
{
    std::vector<fs::path> homes;
    const auto add = [&homes](const fs::path& candidate) {
        if (!candidate.is_absolute())
            return;
        fs::path home = normalize_path(candidate);
        if (home == "/")
            return;
        for (const auto& known : homes)
            if (same(fold(known), fold(home)))
                return;
        homes.push_back(std::move(home));
    };
    if (const auto env = core::home_env())
        add(*env);
    if (const auto& password = password_home())
        add(*password);
    return homes;
}

std::vector<fs::path> canonical_guard_homes() { return canonical_of(guard_homes()); }

namespace {

std::vector<FoldedPath> fold_homes(std::span<const fs::path> homes)
{
    std::vector<FoldedPath> folded;
    folded.reserve(homes.size());
    for (const fs::path& home : homes)
        folded.push_back(fold(home));
    return folded;
}

// The home folders in comparison form: those the context keeps, or, for a context whose folded
// forms do not match its folders, folded here into `own`.
std::span<const FoldedPath> folded_homes(std::span<const fs::path> homes, const std::vector<FoldedPath>& kept,
                                         std::vector<FoldedPath>& own)
{
    if (kept.size() == homes.size())
        return kept;
    own = fold_homes(homes);
    return own;
}

// is_protected_location on folded forms, so that the homes of a context are folded once for all
// the paths judged with it.
std::optional<ProtectedReason> protected_location(const Folded& p, std::span<const FoldedPath> homes,
                                                  const SystemLocations& system)
{
    if (p.folded.empty())
        return ProtectedReason{Kind::Root, {}};

    static const FoldedLocations defaults = fold_locations(default_system_locations());
    std::optional<FoldedLocations> own;
    const FoldedLocations& tables = &system == &default_system_locations() ? defaults : own.emplace(fold_locations(system));

    for (std::size_t i = 0; i < tables.critical.size(); ++i)
        if (same(p, tables.critical[i]))
            return ProtectedReason{Kind::CriticalLocation, system.critical[i]};

    bool inside_a_home = false;
    for (const Folded& home : homes) {
        // A home without a name would make every path a home path; it protects nothing itself.
        if (!home.absolute || home.folded.empty())
            continue;
        if (auto reason = home_rules(p, home))
            return reason;
        inside_a_home = inside_a_home || folded_starts_with(p, home);
    }

    if (!inside_a_home) {
        for (std::size_t i = 0; i < tables.subtrees.size(); ++i) {
            const Folded& tree = tables.subtrees[i];
            if (folded_starts_with(p, tree) || folded_starts_with(tree, p))
                return ProtectedReason{Kind::ProtectedTree, system.system_subtrees[i]};
        }
    }

    for (std::size_t i = 0; i < p.written.size(); ++i)
        if (is_managed_folded(p.folded[i]))
            return ProtectedReason{Kind::SystemManaged, core::lossy_utf8(p.written[i])};
    return std::nullopt;
}

}  // namespace

std::optional<ProtectedReason> is_protected_location(const fs::path& path, std::span<const fs::path> homes,
                                                     const SystemLocations& system)
{
    return protected_location(fold(path), fold_homes(homes), system);
}

namespace {

// Whether an entry of `list` (comparison forms) lies inside `path` or `path` inside it.
bool list_covers(const std::vector<std::string>& list, const fs::path& path)
{
    const Parts lowered = split(fold_case_nfc(core::path_text(normalize_path(path))));
    for (const auto& entry_text : list) {
        if (entry_text.empty())
            continue;
        const Parts entry = split(entry_text);
        if (entry.absolute != lowered.absolute)
            continue;
        if (starts_with(lowered.names, entry.names) || starts_with(entry.names, lowered.names))
            return true;
    }
    return false;
}

// Where `path` lies on disk. The kernel resolves ".." after following the link before it, so
// "link/../x" is the link target's sibling, not the lexical "x": a path with ".." is resolved as
// written, or judged by its lexical form alone when it cannot be resolved (then it cannot be
// opened either).
std::optional<fs::path> physical_path(const fs::path& path, const fs::path& normal, ResolvedFolders* folders)
{
    const Parts parts = split(path.native());
    if (std::find(parts.names.begin(), parts.names.end(), "..") == parts.names.end())
        return resolve_real_path(normal, folders);
    if (parts.names.empty() || parts.names.back() != "..")
        return resolve_real_path(path, folders);
    return real_path_of(path.c_str());
}

std::optional<ProtectedReason> user_rule(const fs::path& path,
                                         const std::expected<UserProtectedList, std::string>& list)
{
    if (!list)
        return ProtectedReason{Kind::UserProtected, list.error()};
    if (*list && list_covers(**list, path))
        return ProtectedReason{Kind::UserProtected, {}};
    return std::nullopt;
}

}  // namespace

bool is_user_protected(const fs::path& path) { return user_rule(path, user_protected_paths()).has_value(); }

bool is_user_protected(const fs::path& path, const std::expected<UserProtectedList, std::string>& list)
{
    return user_rule(path, list).has_value();
}

GuardContext read_guard_context()
{
    GuardContext context;
    context.homes = guard_homes();
    context.canonical_homes = canonical_of(context.homes);
    context.user_list = user_protected_paths();
    context.folded_homes = fold_homes(context.homes);
    context.folded_canonical_homes = fold_homes(context.canonical_homes);
    return context;
}

std::vector<ProtectedFolder> protected_folders(const GuardContext& context, const std::vector<std::string>& user_entries,
                                              const SystemLocations& system)
{
    std::vector<ProtectedFolder> folders;
    // A tree's ancestors are protected as folders, up to (not including) `stop` or the root.
    const auto add_tree = [&folders](const fs::path& tree, const fs::path& stop, bool chat_media) {
        folders.push_back({tree, true, chat_media, false});
        for (fs::path up = tree.parent_path(); up != stop && up.has_relative_path(); up = up.parent_path())
            folders.push_back({up, false, false, false});
    };
    std::vector<fs::path> homes = context.homes;
    homes.insert(homes.end(), context.canonical_homes.begin(), context.canonical_homes.end());
    for (const fs::path& home : homes) {
        folders.push_back({home, false, false, true});
        for (fs::path up = home.parent_path(); up.has_relative_path(); up = up.parent_path())
            folders.push_back({up, false, false, false});
        folders.push_back({home / "Library", false, false, false});
        for (const HomeEntry& entry : standard_home_folders())
            folders.push_back({home / entry.text, false, false, false});
        for (const HomeEntry& entry : protected_home_trees())
            add_tree(home / entry.text, home, entry.text == kGroupContainers);
    }
    for (const std::string& critical : system.critical)
        folders.push_back({critical, false, false, false});
    for (const std::string& subtree : system.system_subtrees)
        add_tree(subtree, "/", false);
    for (const std::string& entry : user_entries)
        if (fs::path(entry).is_absolute())
            add_tree(normalize_path(entry), "/", false);
    return folders;
}

JudgedPath judge_path(const fs::path& path, const GuardContext& context, const SystemLocations& system)
{
    return judge_path(path, context, nullptr, system);
}

JudgedPath judge_path(const fs::path& path, const GuardContext& context, ResolvedFolders* folders,
                      const SystemLocations& system)
{
    JudgedPath judged{path, normalize_path(path), std::nullopt, std::nullopt};
    std::vector<FoldedPath> own;
    judged.reason = protected_location(fold(judged.normal), folded_homes(context.homes, context.folded_homes, own), system);
    if (judged.reason)
        return judged;
    judged.real = physical_path(path, judged.normal, folders);
    if (judged.real)
        judged.reason = protected_location(
            fold(*judged.real), folded_homes(context.canonical_homes, context.folded_canonical_homes, own), system);
    if (!judged.reason && judged.real)
        judged.reason = user_rule(*judged.real, context.user_list);
    if (!judged.reason)
        judged.reason = user_rule(judged.normal, context.user_list);
    return judged;
}

std::optional<ProtectedReason> check_safe_path(const fs::path& path) { return check_safe_path(path, default_system_locations()); }

std::optional<ProtectedReason> check_safe_path(const fs::path& path, const SystemLocations& system)
{
    return judge_path(path, read_guard_context(), system).reason;
}

}  // namespace brisklane::safety
