#pragma once  // src/platform/unique_dir.h: one owner for one open directory stream

#include <dirent.h>

#include <memory>

namespace brisklane::platform {

struct CloseDir {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Closes the stream, and the descriptor it was opened on, exactly once.
using UniqueDir = std::unique_ptr<DIR, CloseDir>;

}  // namespace brisklane::platform
