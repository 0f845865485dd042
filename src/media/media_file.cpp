/*
 * Builds the record of a media file from its path and a single stat call.
 */
#include "media/media_file.h"

#include <sys/stat.h>


namespace brisklane::media {

std::optional<SimilarImageFile> media_file_record(const std::filesystem::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    SimilarImageFile file;
    file.path = path.native();
    file.name = path.filename().native();
    file.size = static_cast<std::uint64_t>(st.st_size);
    // A time before 1970 leaves the field at its default.
    if (st.st_mtim.tv_sec >= 0)
        file.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return file;
}

}  // namespace brisklane::media
