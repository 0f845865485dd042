/*
 * Reports what Homebrew has installed and controls its services, in two ways. The package lists
 * come straight from the folders under each prefix and need no brew process, while services, the
 * cleanup estimate and the installed casks come from running brew and parsing what it prints.
 * Running and parsing are separate functions, so the parsers work on text alone. No state is kept
 * between calls: the tool is looked up again for each run, and a missing tool or unusable output
 * becomes an empty result or an error message.
 */
#include "apps/homebrew.h"

#include <algorithm>

#include "core/runner.h"
#include "core/text.h"
#include "core/unicode_case.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kServicesListSecs = 15;
constexpr std::uint32_t kServiceActionSecs = 30;
constexpr std::uint32_t kCleanupDryRunSecs = 90;
// The installed-cask query reads only local metadata; the limit just keeps a wedged Homebrew
// from holding the check for ever.
constexpr std::uint32_t kCaskInfoSecs = 300;
constexpr std::size_t kMaxServiceNameBytes = 128;
constexpr std::size_t kMaxEstimateChars = 300;

// fs::status follows links, so a link to a regular file passes both probes and a dangling link
// passes neither. A folder at the path passes AnyEntry only. Execute permission is not tested.
bool passes(const fs::path& path, BrewProbe probe)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return false;
    return probe == BrewProbe::AnyEntry ? fs::exists(status) : fs::is_regular_file(status);
}

std::optional<fs::path> first_tool(const SystemRoots& roots, std::string_view name, BrewProbe probe)
{
    // The order of homebrew_prefixes decides: with a tool under two prefixes, the earlier one is
    // used.
    for (const fs::path& prefix : roots.homebrew_prefixes) {
        fs::path candidate = prefix / "bin" / name;
        if (passes(candidate, probe))
            return candidate;
    }
    return std::nullopt;
}

// The names of the real sub-folders of `dir` (a link to a folder does not count), in listing
// order; UTF-8 names only.
std::vector<std::string> sub_folders(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that is missing or cannot be opened sets ec at once and gives an empty list. An
    // error part way through ends the loop and keeps the names found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::directory || type_ec)
            continue;
        std::string name = it->path().filename().string();
        // These names go on into JSON through to_json, and JSON text has to be UTF-8.
        if (core::is_valid_utf8(name))
            names.push_back(std::move(name));
    }
    return names;
}

// One folder to scan and the kind of package in it. kind is a view, which holds because
// package_folders fills it from string literals that live as long as the program.
struct PackageFolder {
    fs::path dir;
    std::string_view kind;
};

// Every prefix's Cellar, then every prefix's Caskroom.
std::vector<PackageFolder> package_folders(const SystemRoots& roots)
{
    std::vector<PackageFolder> folders;
    for (const fs::path& prefix : roots.homebrew_prefixes)
        folders.push_back({prefix / "Cellar", "formula"});
    for (const fs::path& prefix : roots.homebrew_prefixes)
        folders.push_back({prefix / "Caskroom", "cask"});
    return folders;
}

// Runs brew with the strict probe and folds a missing tool and a failed run into the same empty
// result; a caller that must tell them apart has to call find_brew itself, as
// run_brew_service_action does.
std::optional<std::string> run_brew_ok(const SystemRoots& roots, std::vector<std::string> args, std::uint32_t secs)
{
    const auto brew = find_brew(roots, BrewProbe::RegularFile);
    if (!brew)
        return std::nullopt;
    return core::run_capture_ok(core::Command{.program = brew->string(), .args = std::move(args)}, secs);
}

}  // namespace

std::optional<fs::path> find_brew(const SystemRoots& roots, BrewProbe probe)
{
    return first_tool(roots, "brew", probe);
}

std::optional<fs::path> find_mas(const SystemRoots& roots)
{
    return first_tool(roots, "mas", BrewProbe::RegularFile);
}

std::vector<std::string> cask_app_names(const core::Json& cask)
{
    std::vector<std::string> apps;
    const auto artifacts = cask.find("artifacts");
    if (artifacts == cask.end() || !artifacts->is_array())
        return apps;
    // Each artifact is an object keyed by its type, so [{"app": ["Tool.app"]}, {"pkg":
    // ["Tool.pkg"]}] gives just "Tool.app". Entries of an "app" array that are not text, such as
    // an object with options, are passed over.
    for (const core::Json& artifact : *artifacts) {
        if (!artifact.is_object())
            continue;
        const auto app = artifact.find("app");
        if (app == artifact.end() || !app->is_array())
            continue;
        for (const core::Json& entry : *app)
            if (entry.is_string())
                apps.push_back(entry.get<std::string>());
    }
    return apps;
}

// The JSON library finds this function by the argument's namespace, so it must stay in the same
// namespace as HomebrewPackage.
void to_json(core::Json& out, const HomebrewPackage& package)
{
    // A braced list in which each element is a pair starting with a text becomes a JSON object
    // rather than an array.
    out = {{"name", package.name}, {"versions", package.versions}, {"kind", package.kind}};
}

void to_json(core::Json& out, const HomebrewService& service)
{
    out = {{"name", service.name}, {"status", service.status}};
}

std::vector<std::string> read_homebrew_packages(const SystemRoots& roots)
{
    std::vector<std::string> names;
    for (const PackageFolder& folder : package_folders(roots))
        for (std::string& name : sub_folders(folder.dir))
            names.push_back(std::move(name));
    // std::unique removes only neighbouring repeats, so the sort has to come first. A name that is
    // both a formula and a cask, or sits under two prefixes, ends up once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<HomebrewPackage> read_homebrew_details(const SystemRoots& roots)
{
    std::vector<HomebrewPackage> packages;
    for (const PackageFolder& folder : package_folders(roots)) {
        for (std::string& name : sub_folders(folder.dir)) {
            // The version folders are read before name is moved into the package below; after the
            // move the path could no longer be built from it.
            std::vector<std::string> versions = sub_folders(folder.dir / name);
            // This is text order, not version order: "1.10" comes before "1.9".
            std::sort(versions.begin(), versions.end());
            packages.push_back({std::move(name), std::move(versions), std::string(folder.kind)});
        }
    }
    // Entries equal in name and kind come from different prefixes, and the stable sort keeps them
    // in prefix order.
    std::stable_sort(packages.begin(), packages.end(), [](const HomebrewPackage& a, const HomebrewPackage& b) {
        return std::tie(a.name, a.kind) < std::tie(b.name, b.kind);
    });
    return packages;
}

std::optional<std::vector<HomebrewService>> parse_brew_services(std::string_view json)
{
    const core::Json document = core::Json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return std::nullopt;
    // An empty array gives an empty list, which tells the caller that brew answered but has no
    // services; an unusable text gives nothing instead.
    std::vector<HomebrewService> services;
    for (const core::Json& element : document) {
        if (!element.is_object())
            continue;
        const auto name = element.find("name");
        const auto status = element.find("status");
        // Both fields must be text, so a service whose "status" is null is left out of the list.
        if (name == element.end() || !name->is_string() || status == element.end() || !status->is_string())
            continue;
        services.push_back({name->get<std::string>(), status->get<std::string>()});
    }
    return services;
}

std::optional<std::vector<HomebrewService>> read_brew_services(const SystemRoots& roots)
{
    auto output = run_brew_ok(roots, {"services", "list", "--json"}, kServicesListSecs);
    if (!output)
        return std::nullopt;
    return parse_brew_services(*output);
}

// "postgresql@16" passes, while "--all" is refused for its leading dash and "a b" for its space.
// The explicit ranges keep the test independent of the locale.
bool is_valid_service_name(std::string_view name)
{
    if (name.empty() || name.size() > kMaxServiceNameBytes || name.starts_with('-'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("+-.@_").find(c) != std::string_view::npos;
    });
}

std::expected<void, std::string> run_brew_service_action(const SystemRoots& roots, std::string_view name, bool start)
{
    // The name is tested before any process is started. The listing and the action have their own
    // limits, so a call can take about 45 seconds, 15 for the first and 30 for the second.
    if (!is_valid_service_name(name))
        return std::unexpected(std::string("Invalid service name."));
    const auto services = read_brew_services(roots);
    if (!services)
        return std::unexpected(std::string("Homebrew services are unavailable."));
    if (std::none_of(services->begin(), services->end(), [name](const HomebrewService& s) { return s.name == name; }))
        return std::unexpected(std::string("The service is no longer available."));
    // A tool missing from the start has already ended the call at the listing, with the message
    // about services. This test is reached only after a successful listing, so its message means
    // that brew went away in between.
    if (!find_brew(roots, BrewProbe::RegularFile))
        return std::unexpected(std::string("Homebrew is unavailable."));
    if (!run_brew_ok(roots, {"services", start ? "start" : "stop", std::string(name)}, kServiceActionSecs))
        return std::unexpected(std::string("Could not change the service."));
    return {};
}

std::optional<std::string> cleanup_estimate_line(std::string_view output)
{
    for (const std::string_view line : core::split_lines(output)) {
        if (line.find("would free") == std::string_view::npos && line.find("would be freed") == std::string_view::npos)
            continue;
        // Trimming comes before the cut, so leading blanks do not use up the limit. Counting code
        // points rather than bytes keeps the cut from splitting a character: a line of 400 gives
        // its first 300.
        const std::u32string chars = core::utf8_code_points(core::trim_white_space(line));
        std::string kept;
        for (std::size_t i = 0; i < std::min(chars.size(), kMaxEstimateChars); ++i)
            core::append_utf8(kept, chars[i]);
        return kept;
    }
    return std::nullopt;
}

std::optional<std::string> estimate_brew_cleanup(const SystemRoots& roots)
{
    // An empty result does not tell a failed run from one whose output has no estimate line.
    auto output = run_brew_ok(roots, {"cleanup", "--dry-run"}, kCleanupDryRunSecs);
    if (!output)
        return std::nullopt;
    return cleanup_estimate_line(*output);
}

std::vector<BrewCask> parse_brew_casks(std::string_view json)
{
    const core::Json document = core::Json::parse(json, nullptr, false);
    std::vector<BrewCask> casks;
    // Unlike parse_brew_services, a bad document and one without casks both give an empty list, so
    // the caller cannot tell them apart.
    if (document.is_discarded() || !document.is_object())
        return casks;
    const auto list = document.find("casks");
    if (list == document.end() || !list->is_array())
        return casks;
    for (const core::Json& cask : *list) {
        if (!cask.is_object())
            continue;
        const auto token = cask.find("token");
        if (token == cask.end() || !token->is_string())
            continue;
        BrewCask out{.token = token->get<std::string>(), .apps = cask_app_names(cask)};
        // Only the token is required. A missing version, or one that is not text, leaves the field
        // empty, and "outdated" stays false unless it is a real boolean.
        if (const auto version = cask.find("version"); version != cask.end() && version->is_string())
            out.version = version->get<std::string>();
        if (const auto outdated = cask.find("outdated"); outdated != cask.end() && outdated->is_boolean())
            out.outdated = outdated->get<bool>();
        casks.push_back(std::move(out));
    }
    return casks;
}

std::vector<BrewCask> read_brew_casks(const SystemRoots& roots)
{
    // The default probe applies here, AnyEntry, which is looser than the one in run_brew_ok.
    const auto brew = find_brew(roots);
    if (!brew)
        return {};
    const core::Command command{.program = brew->string(),
        .args = {"info", "--cask", "--json=v2", "--installed"},
        .env = {{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ANALYTICS", "1"}}};
    // This does not go through run_brew_ok, because the output is wanted even when brew ends with
    // an error status; only a run that gives no result at all returns early.
    const auto output = core::run_with_timeout(command, kCaskInfoSecs);
    if (!output)
        return {};
    return parse_brew_casks(core::lossy_utf8(output->stdout_bytes));
}

}  // namespace brisklane::apps
