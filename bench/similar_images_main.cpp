// Driver of bench/similar_images_vs_findimagedupes.sh.
//   similar_images_main make <folder>   writes 150 families of four pictures and 150 unrelated ones
//   similar_images_main scan <folder> [groups file]
//                                       runs the similar-image scan and prints precision and recall;
//                                       the groups file gets one line per group, in the scan's order,
//                                       so that two builds' groups can be compared byte for byte
// A family is an original, a half-size copy, a quality-40 JPEG re-save and a copy 10 levels
// brighter with a small watermark (the colour test allows t + 10 levels on average); file names
// start with the family ("f0007-half.png"), unrelated ones with "u".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include <tbb/parallel_for.h>
#include <turbojpeg.h>

#include "media/media_preview.h"
#include "media/similar_scan.h"

namespace {

using brisklane::media::Raster;

constexpr int families = 150;
constexpr int unrelated = 150;
constexpr std::uint32_t width = 1024, height = 768;

// Smooth shapes of one seed plus fine grain: grain keeps the files above the scan's 100 KiB floor
// as a camera's noise does, while the shapes carry what the fingerprint sees.
Raster picture(std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double fx[3], fy[3], phase[3];
    for (int c = 0; c < 3; ++c) {
        fx[c] = 0.5 + 3.0 * unit(random);
        fy[c] = 0.5 + 3.0 * unit(random);
        phase[c] = 6.283 * unit(random);
    }
    struct Box {
        double x, y, w, h, shade;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back({unit(random), unit(random), 0.05 + 0.2 * unit(random), 0.05 + 0.2 * unit(random), 255 * unit(random)});
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 3);
    std::mt19937 grain(seed * 7919U + 1);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            for (int c = 0; c < 3; ++c) {
                double value = 128 + 100 * std::sin(6.283 * fx[c] * u + phase[c]) * std::cos(6.283 * fy[c] * v);
                for (const auto& b : boxes)
                    if (u > b.x && u < b.x + b.w && v > b.y && v < b.y + b.h)
                        value = (value + b.shade) / 2;
                bytes[(std::size_t{y} * width + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(value + noise(grain), 0.0, 255.0));
            }
        }
    return {width, height, 3, std::move(bytes), nullptr};
}

Raster brightened(const Raster& in)
{
    Raster out = in;
    auto& bytes = std::get<std::vector<std::uint8_t>>(out.samples);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(std::min(255, b + 10));
    for (std::uint32_t y = in.height - 40; y < in.height - 10; ++y)
        for (std::uint32_t x = in.width - 160; x < in.width - 10; ++x)
            for (int c = 0; c < 3; ++c)
                bytes[(std::size_t{y} * in.width + x) * 3 + c] = 250;
    return out;
}

void write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Camera files carry tens of kilobytes of metadata and an embedded preview; a comment segment
// of that size stands in for them, so the re-save passes the scan's 100 KiB floor as a real
// photo of this quality would.
std::string with_metadata(std::string jpeg, std::size_t bytes)
{
    std::string segment("\xFF\xFE", 2);
    segment.push_back(static_cast<char>((bytes + 2) >> 8));
    segment.push_back(static_cast<char>((bytes + 2) & 0xFF));
    segment.append(bytes, ' ');
    jpeg.insert(2, segment);
    return jpeg;
}

std::string jpeg(const Raster& in, int quality)
{
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, std::get<std::vector<std::uint8_t>>(in.samples).data(), int(in.width), 0, int(in.height), TJPF_RGB, &out, &size,
                TJSAMP_420, quality, 0);
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

int make(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    tbb::parallel_for(0, families + unrelated, [&](int i) {
        char stem[32];
        if (i >= families) {
            std::snprintf(stem, sizeof stem, "u%04d", i - families);
            write(folder / (std::string(stem) + ".png"), *brisklane::media::encode_png(picture(100000 + i)));
            return;
        }
        std::snprintf(stem, sizeof stem, "f%04d", i);
        const Raster original = picture(i + 1);
        write(folder / (std::string(stem) + "-orig.png"), *brisklane::media::encode_png(original));
        write(folder / (std::string(stem) + "-half.png"),
              *brisklane::media::encode_png(brisklane::media::fit_within(original, width / 2)));
        std::string resaved = jpeg(original, 40);
        while (resaved.size() < 110000)
            resaved = with_metadata(std::move(resaved), 60000);
        write(folder / (std::string(stem) + "-q40.jpg"), resaved);
        write(folder / (std::string(stem) + "-bright.png"), *brisklane::media::encode_png(brightened(original)));
    });
    return 0;
}

std::string family_of(const std::string& name) { return name.substr(0, name.find('-')); }

// One line per group: the kept file's name, then the others', tab-separated.
void write_groups(const std::vector<brisklane::media::SimilarGroup>& groups, const std::filesystem::path& path)
{
    std::ofstream out(path);
    for (const auto& group : groups) {
        out << group.original.name;
        for (const auto& f : group.similar)
            out << '\t' << f.name;
        out << '\n';
    }
}

int scan(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& groups_file)
{
    std::map<std::string, int> members;  // family -> files that pass the size floor
    std::uint64_t small = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.file_size() < 102400) {
            ++small;
            continue;
        }
        const auto name = entry.path().filename().string();
        if (name.starts_with('f'))
            ++members[family_of(name)];
    }
    const auto start = std::chrono::steady_clock::now();
    const auto groups = brisklane::media::scan_similar_images({{folder.string()}, std::nullopt, std::nullopt, {}});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!groups) {
        std::fprintf(stderr, "%s\n", groups.error().c_str());
        return 1;
    }
    if (groups_file)
        write_groups(*groups, *groups_file);
    std::uint64_t predicted = 0, correct = 0, expected = 0;
    for (const auto& [family, count] : members)
        expected += std::uint64_t(count) * (count - 1) / 2;
    for (const auto& group : *groups) {
        std::vector<std::string> names{group.original.name};
        for (const auto& f : group.similar)
            names.push_back(f.name);
        for (std::size_t a = 0; a < names.size(); ++a)
            for (std::size_t b = a + 1; b < names.size(); ++b) {
                ++predicted;
                if (names[a].starts_with('f') && family_of(names[a]) == family_of(names[b]))
                    ++correct;
            }
    }
    std::printf("files under 100 KiB (never scanned): %llu\n", static_cast<unsigned long long>(small));
    std::printf("groups %zu, pairs predicted %llu, correct %llu, expected %llu\n", groups->size(),
                static_cast<unsigned long long>(predicted), static_cast<unsigned long long>(correct), static_cast<unsigned long long>(expected));
    std::printf("precision %.4f recall %.4f wall %.2f s\n", predicted ? double(correct) / predicted : 1.0,
                expected ? double(correct) / expected : 1.0, secs);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "make")
        return make(argv[2]);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "scan")
        return scan(argv[2], argc == 4 ? std::optional<std::filesystem::path>(argv[3]) : std::nullopt);
    std::fprintf(stderr, "usage: similar_images_main make <folder> | scan <folder> [groups file]\n");
    return 2;
}
