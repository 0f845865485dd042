#pragma once  // tests/support/link_flipper.h: a program that keeps swapping a folder for a link while a walk runs

#include <atomic>
#include <filesystem>
#include <thread>

namespace brisklane::testing_support {

// From construction to destruction a thread swaps the folder `folder` for a symbolic link to
// `target` and back, each time in one atomic exchange, as fast as it can: a walk that tests an
// entry and then opens it by path sooner or later opens the link. On destruction the real
// folder is back at its place.
// `flips()` counts completed swaps, so a test can run its walk until enough swaps happened.
class LinkFlipper {
public:
    LinkFlipper(std::filesystem::path folder, std::filesystem::path target);
    LinkFlipper(const LinkFlipper&) = delete;
    LinkFlipper& operator=(const LinkFlipper&) = delete;
    ~LinkFlipper();

    [[nodiscard]] long flips() const noexcept { return flips_.load(); }

private:
    std::filesystem::path folder_;
    std::filesystem::path target_;
    std::atomic<bool> stop_{false};
    std::atomic<long> flips_{0};
    std::jthread thread_;
};

}  // namespace brisklane::testing_support
