#pragma once  // tests/duplicates/duplicate_fixtures.h: files with chosen bytes, and BLAKE3 digests from b3sum

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "duplicates/duplicate_records.h"

namespace brisklane::duplicates::fixtures {

// `size` bytes of a pattern that repeats only every 251 bytes, so a window read at the wrong
// offset hashes other bytes. `seed` shifts the pattern: other seeds give other contents.
[[nodiscard]] std::string pattern_bytes(std::uint64_t size, unsigned seed = 0);

// Writes `bytes` to `path` (parents created) and returns the path.
std::filesystem::path write_bytes(const std::filesystem::path& path, std::string_view bytes);

// The digest b3sum prints for `bytes`, an independent implementation of BLAKE3.
[[nodiscard]] std::string b3sum_of(std::string_view bytes);

// A candidate record for `path` as the crawl makes it (size, time and identity from its status).
[[nodiscard]] DuplicateFile candidate_for(const std::filesystem::path& path);

}  // namespace brisklane::duplicates::fixtures
