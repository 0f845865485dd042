/*
 * Caps the memory of concurrent decodes by making each one block until its share of a common byte
 * count is free. allocate_raster checks the size first, so an oversized picture fails without
 * waiting, then takes a lease that travels with the raster and gives its bytes back on
 * destruction.
 */
#include "media/decode_budget.h"

#include <algorithm>

namespace brisklane::media {

// The clamp lets an oversized request be met at all: with a total of 100, a request for 150 counts
// as 100 and passes once held_ is 0.
DecodeBudget::Lease::Lease(DecodeBudget& budget, std::uint64_t bytes)
    : budget_(budget), bytes_(std::min(bytes, budget.total_))
{
    std::unique_lock lock(budget_.mutex_);
    budget_.freed_.wait(lock, [this] { return budget_.held_ + bytes_ <= budget_.total_; });
    budget_.held_ += bytes_;
}

DecodeBudget::Lease::~Lease()
{
    {
        const std::lock_guard lock(budget_.mutex_);
        budget_.held_ -= bytes_;
    }
    // Waiters want different amounts, so waking just one could pick a request that still does not
    // fit while a smaller one sleeps on.
    budget_.freed_.notify_all();
}

std::uint64_t DecodeBudget::held() const
{
    const std::lock_guard lock(mutex_);
    return held_;
}

std::expected<void, std::string> check_picture_size(std::uint64_t limit_bytes, std::uint64_t width, std::uint64_t height,
                                                    std::uint32_t channels)
{
    if (width == 0 || height == 0)
        return std::unexpected(std::string("could not decode image"));
    if (width * height * channels > limit_bytes)  // both sides come from 32-bit fields
        return std::unexpected("Picture too large to decode: " + std::to_string(width) + " x " + std::to_string(height));
    return {};
}

std::expected<Raster, std::string> allocate_raster(std::uint64_t limit_bytes, std::uint64_t width, std::uint64_t height,
                                                   std::uint32_t channels, std::uint64_t input_bytes)
{
    if (auto fits = check_picture_size(limit_bytes, width, height, channels); !fits)
        return std::unexpected(fits.error());
    const std::uint64_t pixels = width * height;
    Raster raster;
    raster.width = static_cast<std::uint32_t>(width);
    raster.height = static_cast<std::uint32_t>(height);
    raster.channels = channels;
    // For 100 x 50 RGB this takes 5000 * (3 + 4) = 35000 bytes plus the input. If the allocation
    // below throws, destroying the raster releases them.
    raster.memory_lease = std::make_shared<DecodeBudget::Lease>(decode_budget(), pixels * (channels + 4) + input_bytes);
    raster.samples = std::vector<std::uint8_t>(pixels * channels);
    return raster;
}

DecodeBudget& decode_budget()
{
    static DecodeBudget budget(2ULL * 512 * 1024 * 1024);
    return budget;
}

}  // namespace brisklane::media
