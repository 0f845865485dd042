#pragma once  // tests/support/deep_chain.h: a chain of nested folders deeper than any path can name

#include <filesystem>

namespace brisklane::testing_support {

// Makes `depth` nested folders named "d" below `root`, each level also holding an empty folder
// ("e0" to "e7") and a file "f" of one byte, through descriptors (the deeper paths exceed
// PATH_MAX), and takes the chain apart again on destruction, which a removal by path could not.
// The empty folder's name and whether it is made before "d" change from level to level, so that
// in whatever order a file system lists names, "d" comes last at some levels and first at others.
class DeepChain {
public:
    DeepChain(std::filesystem::path root, int depth);
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;
    ~DeepChain();

    // Whether every level was made.
    bool complete() const noexcept { return complete_; }

private:
    std::filesystem::path root_;
    bool complete_ = false;
};

}  // namespace brisklane::testing_support
