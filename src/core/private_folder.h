#pragma once  // src/core/private_folder.h: a fresh folder only this user can enter

#include <filesystem>
#include <string>

namespace brisklane::core {

// Made with mkdtemp (0700, a name nobody could have planted) inside `parent`, named `prefix`
// plus six random characters; removed with everything in it when the owner goes or releases it.
// An empty path means the folder could not be made; error() is the errno that said why.
class PrivateFolder {
public:
    PrivateFolder(const std::filesystem::path& parent, const std::string& prefix);
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() { release(); }

    const std::filesystem::path& path() const noexcept { return path_; }
    int error() const noexcept { return error_; }
    // Removes links inside, never their targets.
    void release() noexcept;

private:
    std::filesystem::path path_;
    int error_ = 0;
};

}  // namespace brisklane::core
