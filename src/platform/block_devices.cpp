#include "platform/block_devices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace brisklane::platform {
namespace {

namespace fs = std::filesystem;

// Device mapper over device mapper over a partition is already rare; more levels mean a loop.
constexpr int kMostStackedLevels = 8;

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A bus node in a device's sysfs path: "usb2" (a USB host's root hub) or "fw0" (a FireWire node).
bool is_external_bus_node(std::string_view name)
{
    for (std::string_view prefix : {std::string_view("usb"), std::string_view("fw")})
        if (name.starts_with(prefix) && all_digits(name.substr(prefix.size())))
            return true;
    return false;
}

bool has_component(const fs::path& path, auto&& predicate)
{
    return std::any_of(path.begin(), path.end(), [&](const fs::path& part) { return predicate(part.native()); });
}

// Devices without hardware live below <sys>/devices/virtual; `dir` is relative to <sys>.
bool is_virtual_device(const fs::path& dir)
{
    auto part = dir.begin();
    return part != dir.end() && *part == "devices" && ++part != dir.end() && *part == "virtual";
}

// The whole disk of a device folder: a partition's folder sits inside its disk's.
fs::path disk_of(const fs::path& device_dir)
{
    std::error_code ec;
    return fs::exists(device_dir / "partition", ec) ? device_dir.parent_path() : device_dir;
}

// The one device a stacked device is built on, or nothing when it has none or several.
std::optional<fs::path> single_lower_device(const fs::path& disk)
{
    std::error_code ec;
    std::optional<fs::path> only;
    for (fs::directory_iterator it(disk / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
        if (only)
            return std::nullopt;
        std::error_code link_ec;
        only = fs::canonical(it->path(), link_ec);
        if (link_ec)
            return std::nullopt;
    }
    return ec ? std::nullopt : only;
}

bool reads_one(const fs::path& file)
{
    std::ifstream in(file);
    std::string word;
    return static_cast<bool>(in >> word) && word == "1";
}

}  // namespace

std::optional<BlockDeviceFacts> block_device_facts(const fs::path& sys_root, std::string_view device)
{
    if (device.empty() || device.find('/') != std::string_view::npos)
        return std::nullopt;
    std::error_code ec;
    const fs::path sys = fs::canonical(sys_root, ec);
    fs::path disk = ec ? fs::path() : fs::canonical(sys_root / "dev" / "block" / std::string(device), ec);
    if (ec)
        return std::nullopt;
    disk = disk_of(disk);
    for (int level = 0; level < kMostStackedLevels && is_virtual_device(disk.lexically_relative(sys)); ++level) {
        auto lower = single_lower_device(disk);
        if (!lower)
            break;
        disk = disk_of(*lower);
    }
    // Only the part below the sysfs root names buses: the root's own path could hold anything.
    const fs::path inside = disk.lexically_relative(sys);
    BlockDeviceFacts facts;
    facts.is_virtual = is_virtual_device(inside);
    facts.is_loop = facts.is_virtual && inside.filename().native().starts_with("loop");
    facts.on_external_bus = has_component(inside, is_external_bus_node);
    facts.removable_media
        = reads_one(disk / "removable") || has_component(inside, [](std::string_view name) { return name == "mmc_host"; });
    return facts;
}

std::optional<std::string> block_device_number(const fs::path& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

}  // namespace brisklane::platform
