#include "media/similar_images.h"

#include <bit>
#include <cmath>
#include <cstdlib>

namespace brisklane::media {

void to_json(nlohmann::ordered_json& out, const SimilarImageFile& file)
{
    out = {{"path", file.path}, {"name", file.name}, {"size", file.size}, {"modified", nullptr}};
    if (file.modified)
        out["modified"] = *file.modified;
}

namespace {

constexpr std::uint32_t min_side_pixels = 256;

// The source span and normalised weights of one output sample of one pass.
struct Taps {
    std::uint32_t left = 0;
    std::vector<float> weights;
};

std::vector<Taps> triangle_taps(std::uint32_t n, std::uint32_t m)
{
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    const float scale = std::max(ratio, 1.0F);
    const float support = scale;
    std::vector<Taps> taps(m);
    for (std::uint32_t o = 0; o < m; ++o) {
        const float centre = (static_cast<float>(o) + 0.5F) * ratio;
        const auto left = static_cast<std::uint32_t>(std::clamp(std::floor(centre - support), 0.0F, static_cast<float>(n - 1)));
        const auto right = static_cast<std::uint32_t>(
            std::clamp(std::ceil(centre + support), static_cast<float>(left + 1), static_cast<float>(n)));
        Taps& t = taps[o];
        t.left = left;
        float sum = 0;
        for (std::uint32_t i = left; i < right; ++i) {
            const float x = std::abs((static_cast<float>(i) - (centre - 0.5F)) / scale);
            const float weight = x < 1.0F ? 1.0F - x : 0.0F;
            t.weights.push_back(weight);
            sum += weight;
        }
        if (sum > 0)
            for (float& w : t.weights)
                w /= sum;
    }
    return taps;
}

// Sample range of a raster's depth, and how one such sample maps to 8 bits.
template <class Sample>
constexpr float sample_max()
{
    if constexpr (std::is_same_v<Sample, std::uint8_t>)
        return 255.0F;
    else if constexpr (std::is_same_v<Sample, std::uint16_t>)
        return 65535.0F;
    else
        return 1.0F;
}

template <class Sample>
std::uint8_t to_byte(float value)
{
    constexpr float top = sample_max<Sample>();
    if constexpr (!std::is_same_v<Sample, float>)
        value = std::round(value);  // halves away from zero, as the integer depths require
    value = std::clamp(value, 0.0F, top);
    return static_cast<std::uint8_t>(std::lround(value * 255.0F / top));
}

template <class Sample>
std::vector<std::uint8_t> reduce_to_bytes(const std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t out_width, std::uint32_t out_height)
{
    const auto reduced = resample(plane, width, height, out_width, out_height);
    std::vector<std::uint8_t> bytes(reduced.size());
    std::transform(reduced.begin(), reduced.end(), bytes.begin(), to_byte<Sample>);
    return bytes;
}

// The grey plane at the picture's own depth: integer weights for integer samples, double
// precision for floating-point ones, applied to the stored values (no gamma decoding).
template <class Sample>
std::vector<float> grey_plane(const std::vector<Sample>& samples, std::uint32_t channels, std::size_t pixels)
{
    std::vector<float> grey(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        const Sample* px = samples.data() + p * channels;
        if (channels < 3) {
            grey[p] = static_cast<float>(px[0]);
        } else if constexpr (std::is_same_v<Sample, float>) {
            grey[p] = static_cast<float>(0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]);
        } else {
            const std::uint64_t sum = 2126ULL * px[0] + 7152ULL * px[1] + 722ULL * px[2];
            grey[p] = static_cast<float>(sum / 10000);
        }
    }
    return grey;
}

template <class Sample>
std::vector<float> channel_plane(const std::vector<Sample>& samples, std::uint32_t channels, std::uint32_t channel,
                                 std::size_t pixels)
{
    std::vector<float> plane(pixels);
    for (std::size_t p = 0; p < pixels; ++p)
        plane[p] = static_cast<float>(samples[p * channels + channel]);
    return plane;
}

// Bit i set when `left` is brighter than its right neighbour, over rows of `width` + 1 samples.
template <std::size_t Words>
std::array<std::uint64_t, Words> difference_bits(const std::vector<std::uint8_t>& q, std::uint32_t width)
{
    std::array<std::uint64_t, Words> bits{};
    const std::uint32_t rows = static_cast<std::uint32_t>(q.size()) / (width + 1);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < width; ++c)
            if (q[r * (width + 1) + c] > q[r * (width + 1) + c + 1]) {
                const std::uint32_t k = r * width + c;
                bits[k / 64] |= std::uint64_t{1} << (k % 64);
            }
    return bits;
}

template <class Sample>
ImageFingerprint fingerprint_samples(const Raster& picture, const std::vector<Sample>& samples)
{
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    const std::size_t pixels = std::size_t{w} * h;
    ImageFingerprint print;
    print.aspect = static_cast<float>(w) / static_cast<float>(h);

    const auto grey = grey_plane(samples, picture.channels, pixels);
    const auto a = reduce_to_bytes<Sample>(grey, w, h, 8, 8);
    unsigned total = 0;
    for (const auto p : a)
        total += p;
    const unsigned mean = total / 64;
    for (std::size_t i = 0; i < 64; ++i)
        if (a[i] >= mean)
            print.ahash |= std::uint64_t{1} << i;
    print.dhash = difference_bits<1>(reduce_to_bytes<Sample>(grey, w, h, 9, 8), 8)[0];
    print.dhash256 = difference_bits<4>(reduce_to_bytes<Sample>(grey, w, h, 17, 16), 16);

    for (std::uint32_t c = 0; c < 3; ++c) {
        const std::uint32_t source = picture.channels < 3 ? 0 : c;
        const auto reduced = reduce_to_bytes<Sample>(channel_plane(samples, picture.channels, source, pixels), w, h, 8, 8);
        for (std::size_t p = 0; p < 64; ++p)
            print.colour[p * 3 + c] = reduced[p];
    }
    return print;
}

unsigned hamming(std::uint64_t a, std::uint64_t b) noexcept { return static_cast<unsigned>(std::popcount(a ^ b)); }

bool has_detail(std::uint64_t dhash) noexcept
{
    const int ones = std::popcount(dhash);
    return std::min(ones, 64 - ones) >= 8;
}

}  // namespace

std::vector<float> resample(const std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                            std::uint32_t out_width, std::uint32_t out_height)
{
    const auto rows = triangle_taps(height, out_height);
    std::vector<float> column_pass(std::size_t{width} * out_height, 0.0F);
    for (std::uint32_t o = 0; o < out_height; ++o) {
        float* out = column_pass.data() + std::size_t{o} * width;
        for (std::size_t k = 0; k < rows[o].weights.size(); ++k) {
            const float weight = rows[o].weights[k];
            const float* in = plane.data() + (std::size_t{rows[o].left} + k) * width;
            for (std::uint32_t x = 0; x < width; ++x)
                out[x] += weight * in[x];
        }
    }
    const auto columns = triangle_taps(width, out_width);
    std::vector<float> result(std::size_t{out_width} * out_height, 0.0F);
    for (std::uint32_t y = 0; y < out_height; ++y)
        for (std::uint32_t o = 0; o < out_width; ++o) {
            float sum = 0;
            for (std::size_t k = 0; k < columns[o].weights.size(); ++k)
                sum += columns[o].weights[k] * column_pass[std::size_t{y} * width + columns[o].left + k];
            result[std::size_t{y} * out_width + o] = sum;
        }
    return result;
}

std::optional<ImageFingerprint> image_fingerprint(const Raster& picture)
{
    const std::uint32_t w = std::max(picture.width, 1U);
    const std::uint32_t h = std::max(picture.height, 1U);
    if (std::min(w, h) < min_side_pixels || picture.channels < 1 || picture.channels > 4)
        return std::nullopt;
    const std::size_t expected = std::size_t{w} * h * picture.channels;
    return std::visit(
        [&](const auto& samples) -> std::optional<ImageFingerprint> {
            if (samples.size() != expected)
                return std::nullopt;
            return fingerprint_samples(picture, samples);
        },
        picture.samples);
}

bool fingerprints_match(const ImageFingerprint& a, const ImageFingerprint& b, std::uint32_t t) noexcept
{
    const float ra = std::max(a.aspect, 0.0001F);
    const float rb = std::max(b.aspect, 0.0001F);
    if (std::max(ra, rb) / std::min(ra, rb) > 1.12F)
        return false;
    if (!has_detail(a.dhash) || !has_detail(b.dhash))
        return false;
    if (hamming(a.dhash, b.dhash) > t || hamming(a.ahash, b.ahash) > t + 2)
        return false;
    unsigned wide = 0;
    for (std::size_t i = 0; i < a.dhash256.size(); ++i)
        wide += hamming(a.dhash256[i], b.dhash256[i]);
    if (wide > 4 * t + 8)
        return false;
    unsigned colour = 0;
    for (std::size_t i = 0; i < a.colour.size(); ++i)
        colour += static_cast<unsigned>(std::abs(int{a.colour[i]} - int{b.colour[i]}));
    return colour / 192 <= t + 10;
}

std::uint32_t similarity_threshold(std::optional<std::uint32_t> requested) noexcept
{
    return std::clamp(requested.value_or(5U), 2U, 12U);
}

std::vector<SimilarGroup> group_similar_images(std::vector<SimilarImageEntry> entries, std::uint32_t t)
{
    return group_greedy(std::move(entries), [t](const SimilarImageEntry& head, const SimilarImageEntry& candidate) {
        return fingerprints_match(head.fingerprint, candidate.fingerprint, t);
    });
}

}  // namespace brisklane::media
