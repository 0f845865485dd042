/*
 * Fills in update information for rows whose source is still Unknown, by finding the GitHub
 * repository behind a bundle name and asking for its latest release. apply_github_releases drives
 * the work: it opens the cache folder, loads the map from bundle name to repository, looks up the
 * matched rows in parallel and then writes the results back one by one. The map and the release
 * answers are kept as files, and what is read back is validated again before use. A failed step
 * ends as an empty value, so the rows it concerns stay as they were.
 */
#include "apps/github_releases.h"

#include <algorithm>
#include <chrono>

#include <tbb/parallel_for.h>

#include "apps/homebrew.h"
#include "apps/update_sources.h"
#include "core/app_paths.h"
#include "core/durable_write.h"
#include "core/file_read.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_case.h"

namespace brisklane::apps {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kCatalogueSecs = 45;
constexpr std::uint64_t kCatalogueMaxBytes = 60'000'000;
constexpr std::uint32_t kReleaseFetchSecs = 8;
constexpr std::size_t kMaxRepositoryPartBytes = 100;

constexpr std::string_view kMapFileName = "github-repos.json";

bool is_repository_part(std::string_view part)
{
    if (part.empty() || part.size() > kMaxRepositoryPartBytes || part == "." || part == "..")
        return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_';
    });
}

// Works on code points rather than bytes, so that a character of several bytes reaches is_blank
// whole; each one is encoded again because is_blank takes text.
bool has_white_space(std::string_view text)
{
    for (const char32_t c : core::utf8_code_points(text)) {
        std::string one;
        core::append_utf8(one, c);
        if (core::is_blank(one))
            return true;
    }
    return false;
}

// The slash has to go, or the name would point into a sub-folder that nothing here creates:
// "owner/tool" becomes "release-owner__tool.json".
std::string release_file_name(std::string_view repository)
{
    std::string name = "release-";
    for (const char c : repository)
        name += c == '/' ? std::string("__") : std::string(1, c);
    return name + ".json";
}

// The repository of a release download address, or nothing.
std::optional<std::string> repository_of_download(std::string_view url, std::string_view web_prefix)
{
    if (url.find("/releases/download/") == std::string_view::npos || !url.starts_with(web_prefix))
        return std::nullopt;
    const std::string_view rest = url.substr(web_prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view owner = rest.substr(0, slash);
    const std::string_view after = rest.substr(slash + 1);
    const std::string_view name = after.substr(0, after.find('/'));
    std::string repository = std::string(owner) + "/" + std::string(name);
    if (!is_valid_repository(repository))
        return std::nullopt;
    return repository;
}

std::optional<RepositoryMap> read_stored_map(const fs::path& file)
{
    auto text = core::read_outside_file(file);
    if (!text)
        return std::nullopt;
    return parse_repository_map(*text);
}

void store(const fs::path& file, std::string_view bytes)
{
    (void)core::write_atomic_private(file, bytes);  // a cache that cannot be written is only slower
}

// Drops everything before the first digit, so "v1.4.2" gives "1.4.2" and "release-3.0" gives
// "3.0"; a tag without a digit, such as "nightly", is returned whole.
std::string latest_version_of_tag(const std::string& tag)
{
    const std::size_t digit = tag.find_first_of("0123456789");
    return digit == std::string::npos ? tag : tag.substr(digit);
}

// The last path component is the key into the RepositoryMap: "/Applications/Tool.app" gives
// "Tool.app". A path ending in a slash has an empty last component.
std::string bundle_file_name(const std::string& path)
{
    return fs::path(path).filename().string();
}

}  // namespace

std::optional<fs::path> update_cache_dir()
{
    const auto home = core::home_dir();
    if (!home)
        return std::nullopt;
    fs::path dir = core::own_places(*home).cache / "updates";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec))
        return std::nullopt;
    return dir;
}

bool is_file_fresh(const fs::path& path, std::int64_t max_age_secs)
{
    std::error_code ec;
    const auto modified = fs::last_write_time(path, ec);
    if (ec)
        return false;
    const auto now = fs::file_time_type::clock::now();
    // A time ahead of the clock counts as stale. Its age would be negative, below any positive
    // limit, and the file would pass as fresh until the clock caught up.
    if (modified > now)
        return false;
    // The cast drops the fraction: with a limit of 86400, a file aged 86399.9 seconds is still
    // fresh and one aged 86400 is not.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - modified).count();
    return age < max_age_secs;
}

bool is_github_release_url(std::string_view text, std::string_view web_prefix)
{
    if (!text.starts_with(web_prefix))
        return false;
    const std::string_view rest = text.substr(web_prefix.size());
    return rest.find("/releases") != std::string_view::npos && rest.find("..") == std::string_view::npos
        && !has_white_space(rest);
}

bool is_valid_repository(std::string_view text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    // The split is at the first slash and a part may not hold one, so "owner/name/extra" fails on
    // its second part, "name/extra".
    return is_repository_part(text.substr(0, slash)) && is_repository_part(text.substr(slash + 1));
}

std::optional<GithubRelease> parse_github_release(std::string_view body, std::string_view web_prefix)
{
    // With these arguments the parser reports bad input as a discarded value instead of throwing.
    const core::Json document = core::Json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    // Only a flag that is present and true refuses the release; a missing flag or one of another
    // type counts as not set.
    for (const char* flag : {"draft", "prerelease"})
        if (const auto it = document.find(flag); it != document.end() && it->is_boolean() && it->get<bool>())
            return std::nullopt;
    const auto tag = document.find("tag_name");
    const auto page = document.find("html_url");
    if (tag == document.end() || !tag->is_string() || page == document.end() || !page->is_string())
        return std::nullopt;
    // The page address ends up as a row's target, so one that fails the check drops the whole
    // release, tag included.
    if (!is_github_release_url(page->get_ref<const std::string&>(), web_prefix))
        return std::nullopt;
    return GithubRelease{tag->get<std::string>(), page->get<std::string>()};
}

RepositoryMap parse_cask_catalogue(std::string_view body, std::string_view web_prefix)
{
    // An unusable document gives the same empty map as a catalogue without GitHub downloads;
    // load_repository_map turns to its stored file in both cases.
    RepositoryMap map;
    const core::Json document = core::Json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return map;
    for (const core::Json& cask : document) {
        if (!cask.is_object())
            continue;
        const auto url = cask.find("url");
        if (url == cask.end() || !url->is_string())
            continue;
        const auto repository = repository_of_download(url->get_ref<const std::string&>(), web_prefix);
        if (!repository)
            continue;
        // Each bundle of a cask gets the same repository. try_emplace leaves an existing entry
        // alone, so array order decides between casks that name the same bundle.
        for (std::string& app : cask_app_names(cask))
            map.try_emplace(std::move(app), *repository);
    }
    return map;
}

std::optional<RepositoryMap> parse_repository_map(std::string_view text)
{
    const core::Json document = core::Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    RepositoryMap map;
    for (const auto& [key, value] : document.items()) {
        // A value that is not text refuses the file as a whole, whereas a text that is no valid
        // repository only loses its own entry.
        if (!value.is_string())
            return std::nullopt;
        if (is_valid_repository(value.get_ref<const std::string&>()))
            map.emplace(key, value.get<std::string>());
    }
    return map;
}

RepositoryMap load_repository_map(const fs::path& cache_dir, const UpdateSettings& settings)
{
    const fs::path file = cache_dir / kMapFileName;
    if (is_file_fresh(file, kRepositoryMapFreshSecs))
        if (auto stored = read_stored_map(file))
            return *stored;
    const std::string url = settings.endpoints.cask_catalogue + "/api/cask.json";
    const auto body = core::https_get(url, {.timeout = std::chrono::seconds(kCatalogueSecs), .max_bytes = kCatalogueMaxBytes}, settings.trust);
    if (body) {
        RepositoryMap map = parse_cask_catalogue(core::lossy_utf8(*body), settings.endpoints.github_web);
        // Only a map with entries replaces the file, so an error page or a changed format cannot
        // wipe out a good copy.
        if (!map.empty()) {
            core::Json out = core::Json::object();
            for (const auto& [app, repository] : map)
                out[app] = repository;
            store(file, core::dump_compact(out));
            return map;
        }
    }
    return read_stored_map(file).value_or(RepositoryMap{});
}

std::optional<GithubRelease> fetch_github_latest_release(const fs::path& cache_dir, std::string_view repository,
                                                         const UpdateSettings& settings)
{
    const std::string_view prefix = settings.endpoints.github_web;
    const fs::path file = cache_dir / release_file_name(repository);
    // The file holds the raw answer, so it goes through the same parser again with the prefix now
    // in force; a copy that does not pass leads to a new request.
    if (is_file_fresh(file, kReleaseFreshSecs))
        if (auto stored = core::read_outside_file(file))
            if (auto release = parse_github_release(*stored, prefix))
                return release;
    const std::string url = settings.endpoints.github_api + "/repos/" + std::string(repository) + "/releases/latest";
    const auto body = fetch_update_text(url, kReleaseFetchSecs, settings);
    // Unlike the map, an expired copy is not used when the request fails: the result is then
    // nothing.
    if (!body)
        return std::nullopt;
    auto release = parse_github_release(*body, prefix);
    if (release)
        store(file, *body);
    return release;
}

void apply_github_releases(std::vector<AppUpdate>& rows, const UpdateSettings& settings)
{
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].source == UpdateSource::Unknown)
            candidates.push_back(i);
    if (candidates.empty())
        return;
    const auto cache_dir = update_cache_dir();
    // Without a cache folder the whole step is skipped, network requests included.
    if (!cache_dir)
        return;
    const RepositoryMap map = load_repository_map(*cache_dir, settings);

    struct Lookup {
        std::size_t row = 0;
        std::string repository;
        std::optional<GithubRelease> release;
    };
    std::vector<Lookup> lookups;
    for (const std::size_t i : candidates) {
        // The limit counts rows that the map knows, not candidates, so apps missing from the map
        // use up none of it.
        if (lookups.size() == kMaxReleaseLookups)
            break;
        if (const auto it = map.find(bundle_file_name(rows[i].path)); it != map.end())
            lookups.push_back({i, it->second, std::nullopt});
    }
    // No lock is needed for the results: lookups has its final size by now and each task writes
    // only the release of its own element. parallel_for returns when all tasks have ended, so rows
    // is changed only after that.
    tbb::parallel_for(std::size_t{0}, lookups.size(), [&](std::size_t i) {
        lookups[i].release = fetch_github_latest_release(*cache_dir, lookups[i].repository, settings);
    });
    for (const Lookup& lookup : lookups) {
        if (!lookup.release)
            continue;
        AppUpdate& row = rows[lookup.row];
        row.source = UpdateSource::Github;
        row.latest_version = latest_version_of_tag(lookup.release->tag_name);
        // status_against reads the version stored just above, so these two assignments must keep
        // their order.
        row.status = status_against(row.installed_version, *row.latest_version);
        row.target = lookup.release->html_url;
    }
}

}  // namespace brisklane::apps
