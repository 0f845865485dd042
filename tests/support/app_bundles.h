#pragma once  // tests/support/app_bundles.h: application bundles, launch jobs and icons in their real formats, for tests
//
// The XML property lists are written here by hand in Apple's format. The binary ones were made
// once with Python's plistlib (FMT_BINARY) and are kept as bytes, so that a writer other than the
// library that reads them made them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisklane::testing_support {

// A property list whose top level is a dictionary. Values are written as given: a text becomes
// <string>, and a value beginning with "<" is taken as the element itself ("<true/>",
// "<integer>3</integer>", "<array>...</array>").
[[nodiscard]] std::string plist_xml(const std::map<std::string, std::string>& entries);

// Binary form of {CFBundleIdentifier: com.vendor.alpha, CFBundleName: Alpha,
// CFBundleShortVersionString: 2.1, CFBundleIconFile: AlphaIcon}.
[[nodiscard]] std::string_view binary_alpha_info_plist();

// Binary form of {Label: com.example.binary, ProgramArguments: [/tmp/a, -x], RunAtLoad: true}.
[[nodiscard]] std::string_view binary_launch_job();

// Writes `bundle`/Contents/Info.plist with `info_plist` (when given) and creates
// Contents/Resources; returns `bundle`. Throws on failure.
std::filesystem::path write_bundle(const std::filesystem::path& bundle, const std::optional<std::string>& info_plist);

// What can stand where a program expects a small file of another program's.
enum class HostileFile {
    Fifo,       // a named pipe nobody writes to: opening it for reading waits for ever
    DevZero,    // a symbolic link to /dev/zero: reading it never ends
    Oversized,  // a sparse regular file of 4 GiB: reading it whole fills memory
};

// The row name of `kind` ("fifo", "dev_zero", "oversized").
[[nodiscard]] const char* hostile_file_name(HostileFile kind);

// Puts `kind` at `path`, replacing what was there and creating the parents. Throws on failure.
void plant_hostile_file(const std::filesystem::path& path, HostileFile kind);

// Appends the low `width` bytes of `value`, least significant first, as the zip archives, icon
// families and pictures the tests write hold their numbers.
void put_le(std::string& out, std::uint64_t value, int width);

// A zip archive in its real format (entries stored, Unix modes), written here so that a test can
// hold what the zip tool will not make: names that climb out of the folder, links anywhere.
class ZipBuilder {
public:
    void add_file(const std::string& name, std::string_view content, std::uint32_t mode = 0644);
    void add_folder(const std::string& name);  // "/" is appended when missing
    void add_link(const std::string& name, std::string_view target);
    // Every entry below `folder`, named `prefix` + its relative path, links kept as links.
    void add_tree(const std::filesystem::path& folder, const std::string& prefix = {});
    [[nodiscard]] std::string bytes() const;

private:
    struct Entry {
        std::string name;
        std::string data;
        std::uint32_t mode = 0;  // file type and permissions, as st_mode
    };
    std::vector<Entry> entries_;
};

// An icon family with one 16 x 16 run-length coded member (is32) of a single colour and its
// 8-bit mask (s8mk) of a single alpha.
[[nodiscard]] std::string solid_icns(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

// An icon family holding the given members, each as (type, payload), in order.
[[nodiscard]] std::string icns_family(const std::multimap<std::string, std::string>& members);

}  // namespace brisklane::testing_support
