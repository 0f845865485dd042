#pragma once  // src/media/decode_budget.h: a bound on the bytes of pictures decoded at once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

#include "media/similar_images.h"

namespace brisklane::media {

// Bytes shared by every decode in flight. A request waits until it fits; one larger than the
// whole budget waits until nothing else is held, then runs alone, so no request waits forever.
class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t total_bytes) : total_(total_bytes) {}

    // Holds its bytes from construction until destruction.
    class Lease {
    public:
        Lease(DecodeBudget& budget, std::uint64_t bytes);
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

    private:
        DecodeBudget& budget_;
        std::uint64_t bytes_;
    };

    std::uint64_t held() const;

private:
    std::uint64_t total_;
    std::uint64_t held_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
};

// The process's budget: two pictures of the largest size the decoders accept.
[[nodiscard]] DecodeBudget& decode_budget();

// Whether a picture of `width` x `height` x `channels` 8-bit samples fits in `limit_bytes`.
// Fails with "Picture too large to decode: {w} x {h}" over the limit and "could not decode image"
// for an empty picture.
[[nodiscard]] std::expected<void, std::string> check_picture_size(std::uint64_t limit_bytes, std::uint64_t width,
                                                                  std::uint64_t height, std::uint32_t channels);

// An 8-bit raster of `width` x `height` x `channels` zeroed samples, its size checked as
// check_picture_size does and taken from the process budget before the samples are allocated.
// The lease also covers one float plane of the same pixel count, which a thumbnail's reduction
// adds (the fingerprint reads the picture a row at a time and adds none), and `input_bytes`:
// the encoded picture, or the part of it, that the decoder holds in memory while it decodes. One lease for both, taken at once, so that two decodes can never each hold
// a part of the budget while waiting for the rest.
[[nodiscard]] std::expected<Raster, std::string> allocate_raster(std::uint64_t limit_bytes, std::uint64_t width,
                                                                 std::uint64_t height, std::uint32_t channels,
                                                                 std::uint64_t input_bytes = 0);

}  // namespace brisklane::media
