#include "support/app_bundles.h"

#include <algorithm>

#include "support/fake_home.h"

namespace brisklane::testing_support {
namespace {

constexpr char kBinaryAlpha[] =
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd4\x01\x02\x03\x04\x05\x06\x07\x08\x5f\x10\x10\x43\x46\x42\x75"
    "\x6e\x64\x6c\x65\x49\x63\x6f\x6e\x46\x69\x6c\x65\x5f\x10\x12\x43\x46\x42\x75\x6e\x64\x6c\x65\x49"
    "\x64\x65\x6e\x74\x69\x66\x69\x65\x72\x5c\x43\x46\x42\x75\x6e\x64\x6c\x65\x4e\x61\x6d\x65\x5f\x10"
    "\x1a\x43\x46\x42\x75\x6e\x64\x6c\x65\x53\x68\x6f\x72\x74\x56\x65\x72\x73\x69\x6f\x6e\x53\x74\x72"
    "\x69\x6e\x67\x59\x41\x6c\x70\x68\x61\x49\x63\x6f\x6e\x5f\x10\x10\x63\x6f\x6d\x2e\x76\x65\x6e\x64"
    "\x6f\x72\x2e\x61\x6c\x70\x68\x61\x55\x41\x6c\x70\x68\x61\x53\x32\x2e\x31\x08\x11\x24\x39\x46\x63"
    "\x6d\x80\x86\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x8a";

constexpr char kBinaryJob[] =
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x08\x55\x4c\x61\x62\x65\x6c\x5f\x10\x10"
    "\x50\x72\x6f\x67\x72\x61\x6d\x41\x72\x67\x75\x6d\x65\x6e\x74\x73\x59\x52\x75\x6e\x41\x74\x4c\x6f"
    "\x61\x64\x5f\x10\x12\x63\x6f\x6d\x2e\x65\x78\x61\x6d\x70\x6c\x65\x2e\x62\x69\x6e\x61\x72\x79\xa2"
    "\x06\x07\x56\x2f\x74\x6d\x70\x2f\x61\x52\x2d\x78\x09\x08\x0f\x15\x28\x32\x47\x4a\x51\x54\x00\x00"
    "\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x55";

std::string big_endian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
        static_cast<char>(value)};
}

// Run-length code of `count` equal bytes: runs of at most 130.
std::string repeated(std::uint8_t value, std::size_t count)
{
    std::string out;
    while (count > 0) {
        const std::size_t run = std::min<std::size_t>(count, 130);
        out.push_back(static_cast<char>(0x80 + run - 3));
        out.push_back(static_cast<char>(value));
        count -= run;
    }
    return out;
}

}  // namespace

std::string plist_xml(const std::map<std::string, std::string>& entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) {
        xml += "\t<key>" + key + "</key>\n\t";
        xml += value.starts_with('<') ? value : "<string>" + value + "</string>";
        xml += "\n";
    }
    return xml + "</dict>\n</plist>\n";
}

std::string_view binary_alpha_info_plist()
{
    return {kBinaryAlpha, sizeof kBinaryAlpha - 1};
}

std::string_view binary_launch_job()
{
    return {kBinaryJob, sizeof kBinaryJob - 1};
}

std::filesystem::path write_bundle(const std::filesystem::path& bundle, const std::optional<std::string>& info_plist)
{
    std::filesystem::create_directories(bundle / "Contents/Resources");
    if (info_plist)
        write_text_file(bundle / "Contents/Info.plist", *info_plist);
    return bundle;
}

std::string icns_family(const std::multimap<std::string, std::string>& members)
{
    std::string body;
    for (const auto& [type, payload] : members)
        body += type + big_endian(static_cast<std::uint32_t>(payload.size() + 8)) + payload;
    return "icns" + big_endian(static_cast<std::uint32_t>(body.size() + 8)) + body;
}

std::string solid_icns(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    constexpr std::size_t kPlane = 16 * 16;
    const std::string rgb = repeated(red, kPlane) + repeated(green, kPlane) + repeated(blue, kPlane);
    return icns_family({{"is32", rgb}, {"s8mk", std::string(kPlane, static_cast<char>(alpha))}});
}

}  // namespace brisklane::testing_support
