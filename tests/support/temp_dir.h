#pragma once  // tests/support/temp_dir.h: a fresh folder per test, removed with everything in it

#include <filesystem>

namespace brisklane::testing_support {

class TempDir {
public:
    TempDir();  // under $TMPDIR (or /tmp), named after the running test
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace brisklane::testing_support
