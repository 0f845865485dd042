#include "media/similar_images.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/wire_path.h"

namespace brisklane::media {

void to_json(nlohmann::ordered_json& out, const SimilarImageFile& file)
{
    out = {{"path", core::wire_path(file.path)}, {"name", core::wire_path(file.name)}, {"size", file.size}, {"modified", nullptr}};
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
std::vector<std::uint8_t> to_bytes(const std::vector<float>& reduced)
{
    std::vector<std::uint8_t> bytes(reduced.size());
    std::transform(reduced.begin(), reduced.end(), bytes.begin(), to_byte<Sample>);
    return bytes;
}

// The first pass of the separable filter (heights), fed one source row at a time from the top:
// each row adds its weight to the output rows whose taps cover it. Every output sample sums its
// taps in the order of its rows, so the result is the same, bit for bit, as a pass over the
// whole plane, while a picture is read once for every reduction it feeds and no plane of the
// whole picture is ever made.
class RowReducer {
public:
    RowReducer(std::uint32_t width, std::uint32_t height, std::uint32_t out_height)
        : width_(width), taps_(triangle_taps(height, out_height)), sums_(std::size_t{width} * out_height, 0.0F)
    {
    }

    // Rows come in increasing `y`. The taps' windows move down with the output row, so the
    // output rows that take row `y` are a run starting at `first_`.
    void add(std::uint32_t y, const float* in)
    {
        while (first_ < taps_.size() && taps_[first_].left + taps_[first_].weights.size() <= y)
            ++first_;
        for (std::size_t o = first_; o < taps_.size() && taps_[o].left <= y; ++o) {
            const float weight = taps_[o].weights[y - taps_[o].left];
            float* out = sums_.data() + o * width_;
            for (std::uint32_t x = 0; x < width_; ++x)
                out[x] += weight * in[x];
        }
    }

    // The second pass (widths) over the rows summed so far.
    std::vector<float> reduce_to(std::uint32_t out_width) const
    {
        const auto columns = triangle_taps(width_, out_width);
        const std::size_t out_height = taps_.size();
        std::vector<float> result(out_width * out_height, 0.0F);
        for (std::size_t y = 0; y < out_height; ++y)
            for (std::uint32_t o = 0; o < out_width; ++o) {
                float sum = 0;
                for (std::size_t k = 0; k < columns[o].weights.size(); ++k)
                    sum += columns[o].weights[k] * sums_[y * width_ + columns[o].left + k];
                result[y * out_width + o] = sum;
            }
        return result;
    }

private:
    std::uint32_t width_;
    std::vector<Taps> taps_;
    std::vector<float> sums_;
    std::size_t first_ = 0;
};

// One source row as the fingerprint reads it: the grey value at the picture's own depth
// (integer weights for integer samples, double precision for floating-point ones, applied to the
// stored values, no gamma decoding) and, for a colour picture, its red, green and blue samples.
// One loop reads every pixel once; the integer weights fit 32 bits for 8- and 16-bit samples.
template <class Sample>
void split_row(const Sample* row, std::uint32_t channels, std::uint32_t width, const std::array<float*, 4>& out)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        const Sample* px = row + std::size_t{x} * channels;
        if (channels < 3) {
            out[0][x] = static_cast<float>(px[0]);
            continue;
        }
        if constexpr (std::is_same_v<Sample, float>) {
            out[0][x] = static_cast<float>(0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]);
        } else {
            const std::uint32_t sum = 2126U * px[0] + 7152U * px[1] + 722U * px[2];
            out[0][x] = static_cast<float>(sum / 10000);
        }
        for (std::uint32_t c = 0; c < 3; ++c)
            out[c + 1][x] = static_cast<float>(px[c]);
    }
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

// Every reduction the fingerprint needs, made in one pass over the picture's rows: the grey
// plane to 8 rows (the average and difference hashes) and to 16 (the wide one), and each colour
// channel to 8.
template <class Sample>
ImageFingerprint fingerprint_samples(const Raster& picture, const std::vector<Sample>& samples)
{
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    ImageFingerprint print;
    print.aspect = static_cast<float>(w) / static_cast<float>(h);

    RowReducer grey8(w, h, 8), grey16(w, h, 16);
    std::array<RowReducer, 3> colours{RowReducer(w, h, 8), RowReducer(w, h, 8), RowReducer(w, h, 8)};
    // A grey picture's colour channels are its grey samples.
    const bool grey_only = picture.channels < 3;
    std::vector<float> rows(std::size_t{w} * (grey_only ? 1 : 4));
    const std::array<float*, 4> row_of{rows.data(), rows.data() + w * std::size_t{!grey_only},
                                       rows.data() + 2 * w * std::size_t{!grey_only}, rows.data() + 3 * w * std::size_t{!grey_only}};
    for (std::uint32_t y = 0; y < h; ++y) {
        split_row(samples.data() + std::size_t{y} * w * picture.channels, picture.channels, w, row_of);
        grey8.add(y, row_of[0]);
        grey16.add(y, row_of[0]);
        for (std::uint32_t c = 0; c < 3; ++c)
            colours[c].add(y, row_of[c + 1]);
    }

    const auto a = to_bytes<Sample>(grey8.reduce_to(8));
    unsigned total = 0;
    for (const auto p : a)
        total += p;
    const unsigned mean = total / 64;
    for (std::size_t i = 0; i < 64; ++i)
        if (a[i] >= mean)
            print.ahash |= std::uint64_t{1} << i;
    print.dhash = difference_bits<1>(to_bytes<Sample>(grey8.reduce_to(9)), 8)[0];
    print.dhash256 = difference_bits<4>(to_bytes<Sample>(grey16.reduce_to(17)), 16);
    for (std::uint32_t c = 0; c < 3; ++c) {
        const auto reduced = to_bytes<Sample>(colours[c].reduce_to(8));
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
    RowReducer rows(width, height, out_height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows.add(y, plane.data() + std::size_t{y} * width);
    return rows.reduce_to(out_width);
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
