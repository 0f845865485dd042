#pragma once  // src/apps/github_releases.h: the latest GitHub release of apps the other sources do not know

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/update_records.h"
#include "apps/update_settings.h"

namespace brisklane::apps {

struct GithubRelease {
    std::string tag_name;
    std::string html_url;
};

// Bundle name ("Tool.app") -> repository ("owner/name").
using RepositoryMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::int64_t kRepositoryMapFreshSecs = 86400;
inline constexpr std::int64_t kReleaseFreshSecs = 21600;
inline constexpr std::size_t kMaxReleaseLookups = 30;

// "updates" in the program's cache folder of the home folder (core::own_places: on Linux
// $XDG_CACHE_HOME/brisklane, on macOS HOME/Library/Caches/com.brisklane.app), created with its missing parents on every
// call; nothing without a home folder or when it cannot be created. Blocking.
[[nodiscard]] std::optional<std::filesystem::path> update_cache_dir();

// Whether the file's modification time lies in the past and its age in whole seconds is below
// `max_age_secs`; false when it cannot be examined. Blocking.
[[nodiscard]] bool is_file_fresh(const std::filesystem::path& path, std::int64_t max_age_secs);

// Whether `text` is a release page: it begins with `web_prefix` ("https://github.com/") and the
// rest holds "/releases", no "..", and no white space.
[[nodiscard]] bool is_github_release_url(std::string_view text, std::string_view web_prefix);

// Whether `text` is "owner/name" with each part 1 to 100 bytes of ASCII letters, digits, "-",
// "." and "_", and neither part "." or "..": such a text is put into an API path and a cache
// file name, where a dot segment would lead elsewhere.
[[nodiscard]] bool is_valid_repository(std::string_view text);

// The release in a releases-API answer: a JSON object that is neither a draft nor a prerelease,
// with a text "tag_name" and a release-page "html_url". Nothing otherwise.
[[nodiscard]] std::optional<GithubRelease> parse_github_release(std::string_view body, std::string_view web_prefix);

// The repositories the public cask catalogue (a JSON array of casks) names: for each cask whose
// "url" is a GitHub release download, every bundle name it installs maps to owner/name taken
// from that URL; invalid repositories are skipped and the first cask naming a bundle wins.
[[nodiscard]] RepositoryMap parse_cask_catalogue(std::string_view body, std::string_view web_prefix);

// A stored map read back: a JSON object of texts (nothing else may follow it). Entries whose
// value is not a valid repository are dropped, since the file may have been changed since it was
// written. Nothing when the text is not such an object.
[[nodiscard]] std::optional<RepositoryMap> parse_repository_map(std::string_view text);

// The map: the stored file while it is a day old at most, else the catalogue (stored again when
// it names any repository), else the stored file at any age, else empty. Blocking.
[[nodiscard]] RepositoryMap load_repository_map(const std::filesystem::path& cache_dir, const UpdateSettings& settings);

// The latest release of `repository`, which must be valid (is_valid_repository; the maps hold
// only such values): the stored answer while it is six hours old at most and
// still parses, else the releases API (8 seconds), whose usable answer replaces the stored one.
// Blocking.
[[nodiscard]] std::optional<GithubRelease> fetch_github_latest_release(const std::filesystem::path& cache_dir,
                                                                       std::string_view repository,
                                                                       const UpdateSettings& settings);

// The check's last source: the rows with source Unknown whose bundle name the map knows (the
// first 30 of them) are looked up in parallel and become GitHub rows when a release exists.
// Blocking.
void apply_github_releases(std::vector<AppUpdate>& rows, const UpdateSettings& settings);

}  // namespace brisklane::apps
