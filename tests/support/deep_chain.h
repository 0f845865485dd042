#pragma once  // tests/support/deep_chain.h: a chain of nested folders deeper than any path can name

#include <filesystem>

namespace brisklane::testing_support {

// Makes `depth` nested folders named "d" below `root`, each level also holding an empty folder
// "e" and a file "f" of one byte, through descriptors (the deeper paths exceed PATH_MAX), and
// takes the chain apart again on destruction, which a removal by path could not.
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
