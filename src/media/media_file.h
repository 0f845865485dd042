#pragma once  // src/media/media_file.h: the record of one picture or video file in a reply

#include <filesystem>
#include <optional>

#include "media/similar_images.h"

namespace brisklane::media {

// Path, last component ("" when there is none), both as bytes, length and modification time of a
// file, links followed; none when its metadata cannot be read.
[[nodiscard]] std::optional<SimilarImageFile> media_file_record(const std::filesystem::path& path);

}  // namespace brisklane::media
