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

// Makes `folder` the current folder for its lifetime and goes back to the previous one after.
// Not for use while other threads resolve relative paths.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    ~ScopedCurrentFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

}  // namespace brisklane::testing_support
