#pragma once  // src/apps/download_contents.h: what an update download holds, and whether it all stays inside it

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisklane::apps {

// One entry of a zip archive as its central directory lists it.
struct ZipEntry {
    std::string name;      // as stored: "/"-separated, folders ending in "/"
    bool is_link = false;  // a symbolic link (the Unix file type of an archive made on Unix or macOS)
};

// The most a central directory may hold before an archive is refused unread: some hundred
// thousand entries, far beyond any application's download.
inline constexpr std::uint64_t kMaxZipDirectoryBytes = 64 * 1024 * 1024;

// The entries of the zip archive at `archive` (ZIP64 included, data before the archive allowed),
// in directory order, read from its central directory without expanding anything. Fails with
// "Not a zip archive" when no end record is found, "Damaged zip archive" when the directory does
// not fit the file or its records, "Zip archives split over several files are not supported",
// or the system's error text. Blocking.
[[nodiscard]] std::expected<std::vector<ZipEntry>, std::string> read_zip_entries(const std::filesystem::path& archive);

// The first entry whose expansion would write outside the folder it is expanded into: a name
// beginning with "/", a name with a ".." part ("\" counts as a separator too, as archives made
// on Windows use it), or a name at or below an entry that is a link (case ignored, as on macOS),
// which an expander could write through. Nothing when every entry stays inside.
[[nodiscard]] std::optional<std::string> first_escaping_entry(const std::vector<ZipEntry>& entries);

// The first symbolic link at or below `root` whose target leads out of `root`: an absolute
// target, or a relative one that climbs above `root` from the folder the link lies in once every
// link on its way is resolved against the entries below `root` (so links that each stay inside
// as written, but lead out together, are found), or one that passes more than 40 links; `root`
// itself when it is a link. Nothing outside `root` is read. Blocking.
[[nodiscard]] std::optional<std::filesystem::path> first_link_leading_out(const std::filesystem::path& root);

// Whether `path` is a folder itself, not a link to one.
[[nodiscard]] bool is_plain_folder(const std::filesystem::path& path);

}  // namespace brisklane::apps
