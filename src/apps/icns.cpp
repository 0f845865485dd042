/*
 * Picks one square picture out of an icon family held in memory. The bytes are first cut into
 * members whose payloads are views into the caller's buffer, so pixel data is produced only when a
 * member is decoded. PNG members are offered first, then the run-length ones in table order, and
 * an offer replaces the best so far only when it suits the wanted side strictly better. A member
 * that fails to decode is dropped and the search goes on.
 */
#include "apps/icns.h"

#include <array>
#include <map>
#include <vector>

namespace brisklane::apps {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Most significant byte first: 00 00 01 08 gives 264. Nothing is checked here, so the caller must
// make sure that at + 4 lies within the view.
std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A run-length coded member and its mask, by side.
struct RleKind {
    std::string_view type;
    std::string_view mask_type;
    std::uint32_t side;
    std::size_t skip;  // bytes before the runs: it32 starts with four zero bytes
};
constexpr std::array<RleKind, 4> kRleKinds{{
    {"is32", "s8mk", 16, 0},
    {"il32", "l8mk", 32, 0},
    {"ih32", "h8mk", 48, 0},
    {"it32", "t8mk", 128, 4},
}};

// Unpacks the three colour planes, one after the other: a byte below 0x80 copies the next
// byte+1 bytes, any other repeats the next byte (byte - 0x80 + 3) times.
std::optional<std::vector<std::uint8_t>> unpack_rgb_planes(std::string_view data, std::uint32_t side)
{
    const std::size_t plane = std::size_t{side} * side;
    std::vector<std::uint8_t> planes;
    planes.reserve(plane * 3);
    std::size_t at = 0;
    while (planes.size() < plane * 3) {
        if (at >= data.size())
            return std::nullopt;
        const auto control = static_cast<unsigned char>(data[at++]);
        // Counted over all three planes together, so a run may cross from one plane into the next
        // but not past the end of the last.
        const std::size_t remaining = plane * 3 - planes.size();
        if (control < 0x80) {
            const std::size_t count = std::size_t{control} + 1;
            if (count > remaining || at + count > data.size())
                return std::nullopt;
            planes.insert(planes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
        } else {
            // 0x80 repeats the next byte 3 times, 0xFF repeats it 130 times.
            const std::size_t count = std::size_t{control} - 0x80 + 3;
            if (count > remaining || at >= data.size())
                return std::nullopt;
            planes.insert(planes.end(), count, static_cast<std::uint8_t>(data[at++]));
        }
    }
    return planes;
}

std::optional<RgbaImage> decode_rle_member(std::string_view data, std::string_view mask, const RleKind& kind)
{
    if (data.size() < kind.skip)
        return std::nullopt;
    auto planes = unpack_rgb_planes(data.substr(kind.skip), kind.side);
    if (!planes)
        return std::nullopt;
    const std::size_t plane = std::size_t{kind.side} * kind.side;
    RgbaImage image;
    image.width = image.height = kind.side;
    image.pixels.resize(plane * 4);
    // Turns planes into interleaved pixels: pixel i takes its colours from index i of each of the
    // three planes.
    for (std::size_t i = 0; i < plane; ++i) {
        image.pixels[i * 4] = (*planes)[i];
        image.pixels[i * 4 + 1] = (*planes)[plane + i];
        image.pixels[i * 4 + 2] = (*planes)[plane * 2 + i];
        // Without a mask of the right size the picture is opaque.
        image.pixels[i * 4 + 3] = mask.size() == plane ? static_cast<std::uint8_t>(mask[i]) : 0xFF;
    }
    return image;
}

// The members by type, in file order; a length that runs past the end ends the reading.
std::multimap<std::string, std::string_view> read_members(std::string_view bytes)
{
    std::multimap<std::string, std::string_view> members;
    if (bytes.size() < 8 || bytes.substr(0, 4) != "icns")
        return members;
    // The length in the header can shorten the reading but not carry it past the buffer.
    const std::size_t end = std::min<std::size_t>(bytes.size(), big_endian_u32(bytes, 4));
    for (std::size_t at = 8; at + 8 <= end;) {
        const std::uint32_t length = big_endian_u32(bytes, at + 4);
        // The length counts the member's own eight header bytes. A smaller value would make length
        // - 8 wrap around, and 0 would keep the loop at the same place for ever.
        if (length < 8 || length > end - at)
            break;
        members.emplace(std::string(bytes.substr(at, 4)), bytes.substr(at + 8, length - 8));
        at += length;
    }
    return members;
}

// Strict both ways, so of two equally wide pictures the one offered first stays. For side 64, 128
// beats 512 because both fit, 128 beats 32 because only it fits, and 48 beats 32 because neither
// does.
bool better_for(const RgbaImage& candidate, const RgbaImage& current, std::uint32_t side)
{
    const bool candidate_fits = candidate.width >= side;
    const bool current_fits = current.width >= side;
    if (candidate_fits != current_fits)
        return candidate_fits;
    return candidate_fits ? candidate.width < current.width : candidate.width > current.width;
}

}  // namespace

std::optional<RgbaImage> best_icns_picture(std::string_view bytes, std::uint32_t side)
{
    const auto members = read_members(bytes);
    std::optional<RgbaImage> best;
    const auto offer = [&](std::optional<RgbaImage> picture) {
        if (picture && picture->width == picture->height && (!best || better_for(*picture, *best, side)))
            best = std::move(picture);
    };
    // The map is ordered by type, so among equally wide PNG members the one whose type sorts first
    // is kept.
    for (const auto& [type, data] : members)
        if (data.starts_with(kPngSignature))
            offer(decode_png(data));
    for (const RleKind& kind : kRleKinds) {
        const auto member = members.find(std::string(kind.type));
        if (member == members.end())
            continue;
        // A missing mask becomes an empty view, whose size can't equal the plane's, and the
        // picture comes out opaque.
        const auto mask = members.find(std::string(kind.mask_type));
        offer(decode_rle_member(member->second, mask == members.end() ? std::string_view() : mask->second, kind));
    }
    return best;
}

}  // namespace brisklane::apps
