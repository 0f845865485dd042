/*
 * Turns .desktop files into application identities and matches cache folders to them.
 * discover_desktop_apps settles which file stands for each id, hands it to read_desktop_entry,
 * then drops excluded ids and repeated programs; read_desktop_entry gets the program out of Exec
 * through exec_words and program_name. owned_linux_cache_folders works on such a list, and the
 * indexes it returns point into the vector it was given, so that vector must keep its order while
 * they are in use.
 */
#include "junk/desktop_entries.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <system_error>

#include "core/file_read.h"
#include "core/text.h"
#include "junk/name_rules.h"
#include "platform/desktop_entry.h"

namespace brisklane::junk {
namespace fs = std::filesystem;
namespace {

// Desktop file ids, lower case, of the applications whose Linux folders other categories read
// (the same roles as the bundle identifiers excluded on a Mac).
constexpr std::array<std::string_view, 30> kExcludedDesktopIds{
    "brisklane",         "com.brisklane.",
    "slack",             "com.slack.slack",
    "discord",           "com.discordapp.discord",
    "teams",             "teams-for-linux",
    "com.github.ismaelmartinez.teams_for_linux",
    "code",              "code-insiders",
    "code-url-handler",  "com.visualstudio.code",
    "jetbrains-",        "com.jetbrains.",
    "google-chrome",     "com.google.chrome",
    "chromium",          "chromium-browser",
    "org.chromium.",     "firefox",
    "firefox-esr",       "org.mozilla.firefox",
    "brave-browser",     "com.brave.browser",
    "microsoft-edge",    "com.microsoft.edge",
    "android-studio",    "com.google.androidstudio",
    "google-android-studio",
};

// Applied to owner names before any lookup, so an executable called "vi" claims no cache folder.
constexpr std::size_t kMinNameBytes = 3;
constexpr std::string_view kDesktopSuffix = ".desktop";

// The words of an Exec value; double quotes group a word, a backslash escapes inside them.
std::vector<std::string> exec_words(std::string_view exec)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    // Remembers that a quote was seen in the current word, so an empty quoted word still counts:
    // `app ""` gives "app" and "", where a test of the length alone would lose the second.
    bool any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted && c == '\\' && i + 1 < exec.size()) {
            // Taking the next byte here keeps an escaped quote from closing the group. A backslash
            // that is the last byte has nothing to escape and is kept as an ordinary character.
            word.push_back(exec[++i]);
        } else if (c == '"') {
            // A quote switches the mode without ending the word, so `/opt/"My App"/run` stays one
            // word, /opt/My App/run.
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any || !word.empty())
                words.push_back(std::move(word));
            word.clear();
            any = false;
        } else {
            word.push_back(c);
        }
    }
    // The last word has no blank after it to push it; an unclosed quote ends here too.
    if (any || !word.empty())
        words.push_back(std::move(word));
    return words;
}

// The file name of the program Exec starts, past "env" and its VAR=value words.
std::optional<std::string> program_name(std::string_view exec)
{
    // For `env LANG=C /usr/bin/foo %U` the words are env, LANG=C, /usr/bin/foo and %U; the first
    // two are passed over and the answer is "foo".
    const std::vector<std::string> words = exec_words(exec);
    std::size_t i = 0;
    if (i < words.size() && fs::path(words[i]).filename() == "env") {
        ++i;
        while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].starts_with('-')))
            ++i;
    }
    if (i >= words.size())
        return std::nullopt;
    std::string name = fs::path(words[i]).filename().native();
    // A word that ends in a slash, such as "/opt/app/", has an empty file name.
    if (name.empty())
        return std::nullopt;
    return name;
}

bool is_true(const std::map<std::string, std::string, std::less<>>& values, std::string_view key)
{
    const auto it = values.find(key);
    return it != values.end() && it->second == "true";
}

}  // namespace

bool is_excluded_desktop_id(std::string_view desktop_id)
{
    if (desktop_id.empty())
        return false;
    const std::string id = ascii_lower(desktop_id);
    return std::ranges::any_of(kExcludedDesktopIds, [&](std::string_view entry) {
        // "jetbrains-" takes in "jetbrains-idea". Entries of the other kind need a dot or the end
        // after them, so "code" matches "code.x" but not "codeblocks", whose next byte is "b".
        if (entry.ends_with('.') || entry.ends_with('-'))
            return id.starts_with(entry);
        return id == entry || (id.starts_with(entry) && id[entry.size()] == '.');
    });
}

std::optional<DiscoveredApp> read_desktop_entry(const fs::path& file)
{
    const std::string file_name = file.filename().native();
    // A file called just ".desktop" would give an empty id.
    if (!file_name.ends_with(kDesktopSuffix) || file_name.size() == kDesktopSuffix.size())
        return std::nullopt;
    const auto text = core::read_outside_file(file);
    if (!text)
        return std::nullopt;
    const auto values = platform::desktop_entry_values(*text);
    const auto type = values.find("Type");
    const auto exec = values.find("Exec");
    if (type == values.end() || type->second != "Application" || is_true(values, "Hidden") || exec == values.end())
        return std::nullopt;
    auto program = program_name(exec->second);
    if (!program)
        return std::nullopt;

    DiscoveredApp app;
    app.bundle_id = core::lossy_utf8(file_name.substr(0, file_name.size() - kDesktopSuffix.size()));
    app.bundle_stem = app.bundle_id;
    const auto name = values.find("Name");
    app.name = name != values.end() && !core::is_blank(name->second) ? core::lossy_utf8(name->second) : app.bundle_id;
    // A Flatpak launcher starts every application through the same program.
    app.executable = *program == "flatpak" ? app.bundle_id : core::lossy_utf8(*program);
    return app;
}

std::vector<DiscoveredApp> discover_desktop_apps(const platform::LinuxHomeFolders& folders)
{
    // The user's own folder goes first, so its entries take precedence over those of the data
    // dirs.
    std::vector<fs::path> dirs{folders.data / "applications"};
    for (const fs::path& dir : folders.data_dirs)
        dirs.push_back(dir / "applications");

    std::map<std::string, fs::path> by_id;  // the first folder that has an id wins
    for (const fs::path& dir : dirs)
        for (const std::string& name : list_names(dir))
            if (name.ends_with(kDesktopSuffix))
                by_id.try_emplace(name.substr(0, name.size() - kDesktopSuffix.size()), dir / name);

    std::vector<DiscoveredApp> apps;
    std::set<std::string> programs;
    // Ids were settled before any file is read, so an entry marked Hidden in the user's folder
    // also suppresses the entry with that id in a later folder; the later one is not tried
    // instead.
    for (const auto& [id, file] : by_id) {
        auto app = read_desktop_entry(file);
        // The insert comes last on purpose: an unusable or excluded entry stops the test earlier
        // and so does not claim its program. Programs compare in lower case, and as the map runs
        // in id order, the lowest id keeps a shared program.
        if (!app || is_excluded_desktop_id(app->bundle_id) || !programs.insert(ascii_lower(app->executable)).second)
            continue;
        apps.push_back(std::move(*app));
    }
    return apps;
}

std::vector<std::pair<std::string, std::size_t>> owned_linux_cache_folders(const fs::path& cache,
                                                                           const std::vector<DiscoveredApp>& apps,
                                                                           const FolderListings& listings)
{
    std::map<std::string, std::size_t, std::less<>> owner_by_name;
    for (std::size_t i = 0; i < apps.size(); ++i)
        for (const std::string* name : {&apps[i].bundle_id, &apps[i].executable})
            if (name->size() >= kMinNameBytes)
                owner_by_name[ascii_lower(*name)] = i;  // the later application wins

    std::vector<std::pair<std::string, std::size_t>> owned;
    if (owner_by_name.empty())
        return owned;
    for (const ListedEntry& entry : listings.listing(cache).entries) {
        // The folder name is lowered as the owner names were, so "Gimp" on disk meets the
        // executable "gimp". On a case-sensitive disk "Foo" and "foo" can both go to one
        // application.
        const auto found = owner_by_name.find(ascii_lower(core::lossy_utf8(entry.name)));
        if (found == owner_by_name.end() || !entry.is_directory)
            continue;
        // The name is stored as listed, not in its lowered or repaired form, so that it still
        // leads to the folder.
        owned.emplace_back(entry.name, found->second);
    }
    std::ranges::sort(owned);
    return owned;
}

}  // namespace brisklane::junk
