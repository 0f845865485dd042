#pragma once  // src/duplicates/private_folder.h: a fresh folder only this user can enter

#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace brisklane::duplicates {

// Made with mkdtemp (0700, a name nobody could have planted) inside `parent`, named `prefix`
// plus six random characters; removed with everything in it when the owner goes or releases it.
// An empty path means the folder could not be made (errno says why).
class PrivateFolder {
public:
    PrivateFolder(const std::filesystem::path& parent, const std::string& prefix)
    {
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() { release(); }

    const std::filesystem::path& path() const noexcept { return path_; }
    void release() noexcept
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);  // removes links inside, never their targets
        path_.clear();
    }

private:
    std::filesystem::path path_;
};

}  // namespace brisklane::duplicates
