#pragma once  // src/media/photos_duplicates.h: byte-identical originals in a Photos library, and the hand-off album

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brisklane::media {

struct PhotosAsset {
    std::string uuid;
    std::string path;
    std::string filename;
    std::uint64_t size = 0;
};

struct PhotosDuplicateGroup {
    std::string hash;  // SHA-256, lower-case hex
    std::uint64_t size = 0;
    std::uint64_t reclaimable = 0;  // (assets - 1) x size, saturating
    std::vector<PhotosAsset> assets;  // the first is the keeper
};

struct PhotosDuplicatesReport {
    bool supported = true;
    std::optional<std::string> message;
    std::optional<std::string> reason;  // "no_library", "access" or "layout"
    std::vector<PhotosDuplicateGroup> groups;
    std::uint64_t total_reclaimable = 0;
};
void to_json(nlohmann::ordered_json& out, const PhotosAsset& asset);
void to_json(nlohmann::ordered_json& out, const PhotosDuplicateGroup& group);
void to_json(nlohmann::ordered_json& out, const PhotosDuplicatesReport& report);

struct PhotosScanPlaces {
    std::optional<std::filesystem::path> home;  // none: HOME is not set
    std::filesystem::path temp_dir;  // where private copies of the database go
    std::string system_name;  // named in the "layout" report: "macOS 14.5", "Debian GNU/Linux 12 (bookworm)"
};

// The library the system names, else the preferred "*.photoslibrary" in ~/Pictures, scanned;
// or the report of why none could be. Blocks on the database and on hashing every original
// whose size another original shares.
[[nodiscard]] std::expected<PhotosDuplicatesReport, std::string> find_photos_duplicates(const PhotosScanPlaces& places);

// One library folder: its database is cloned into a private folder (0700, only while the rows
// are read) or, when no stable clone can be made, read in place as an immutable read-only
// database; the library is never written. Rows whose folder or file name is absolute or holds
// a ".." component are skipped, so no file outside the originals is ever read.
[[nodiscard]] std::expected<PhotosDuplicatesReport, std::string> scan_photos_library(const std::filesystem::path& library,
                                                                                    const PhotosScanPlaces& places);

// Removes the caller's own "brisklane-photos-" folders in `temp_dir` older than an hour; links
// and other users' entries are left alone.
void remove_stale_photos_copies(const std::filesystem::path& temp_dir);

struct PhotosHandoffResult {
    std::string album = "Brisklane Duplicates";
    std::uint64_t added = 0;
    std::vector<std::string> skipped;
};
void to_json(nlohmann::ordered_json& out, const PhotosHandoffResult& result);

// Whether a text is a Photos asset identifier: hex digits and dashes, optionally "/L<n>/<n>".
[[nodiscard]] bool is_photos_uuid(std::string_view text);

// The fixed script the hand-off runs; the album name and the identifiers reach it as arguments.
[[nodiscard]] std::string_view photos_handoff_script();

// The script's answer "{added}|{uuid},{uuid}…" read as a result.
[[nodiscard]] PhotosHandoffResult parse_handoff_answer(std::string_view answer);

// Adds the assets to the album "Brisklane Duplicates" through osascript (60 s limit). Identifiers
// that are not asset identifiers never reach the script and come back as skipped. Fails with
// "Could not hand off to Photos: {}". Blocks for the script.
[[nodiscard]] std::expected<PhotosHandoffResult, std::string> handoff_to_photos_album(const std::vector<std::string>& uuids);

}  // namespace brisklane::media
